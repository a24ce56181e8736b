#pragma once

#include <QByteArray>

// The live-data stream's messages as a client expects them, written from the
// wire format (without the CR LF NUL that follows each).
namespace Wire {

QByteArray cmd(int id, const QByteArray &from = QByteArrayLiteral("127.0.0.1"));
QByteArray d01(const QByteArray &name, int lvl, int sstat, int stime, int s, int as, int ep,
               int ibi, const char *art, int hr);
QByteArray idleLine(const QByteArray &name);
QByteArray liveBeat(int interval);
QByteArray pulse(int value);

extern const QByteArray kGreeting;

} // namespace Wire
