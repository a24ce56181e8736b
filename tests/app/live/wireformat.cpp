/*
 * Builds the expected text of stream messages by plain concatenation, so tests can compare them
 * byte for byte with what the server sends. Values go in as given, without XML escaping.
 */
#include "wireformat.h"

namespace Wire {

const QByteArray kGreeting = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");

QByteArray cmd(int id, const QByteArray &from)
{
    return "<CMD ID=\"" + QByteArray::number(id) + "\" FROM=\"" + from + ":APP\" />";
}

QByteArray d01(const QByteArray &name, int lvl, int sstat, int stime, int s, int as, int ep,
               int ibi, const char *art, int hr)
{
    return "<D01 NAME=\"" + name + "\" LVL=\"" + QByteArray::number(lvl) + "\" SSTAT=\"" +
           QByteArray::number(sstat) + "\" STIME=\"" + QByteArray::number(stime) + "\" S=\"" +
           QByteArray::number(s) + "\" AS=\"" + QByteArray::number(as) + "\" EP=\"" +
           QByteArray::number(ep) + "\" IBI=\"" + QByteArray::number(ibi) + "\" ART=\"" + art +
           "\" HR=\"" + QByteArray::number(hr) + "\" />";
}

QByteArray idleLine(const QByteArray &name)
{
    // Idle means SSTAT 1, ART FALSE and zero elsewhere.
    return d01(name, 0, 1, 0, 0, 0, 0, 0, "FALSE", 0);
}

QByteArray liveBeat(int interval)
{
    return "<IBI> " + QByteArray::number(interval) + " </IBI>";
}

QByteArray pulse(int value)
{
    return "<PPG>" + QByteArray::number(value) + "</PPG>";
}

} // namespace Wire
