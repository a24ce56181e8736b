#pragma once

// Golden outputs: results stored under a test's golden/ folder and compared
// with what the code under test computes now. With KY_WRITE_GOLDEN set, the
// files are written instead (done once, with the code whose results they
// keep).

#include <QFile>
#include <QList>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KyTest {

inline bool writingGolden()
{
    return qEnvironmentVariableIsSet("KY_WRITE_GOLDEN");
}

inline QByteArray hexDouble(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return QByteArray(text);
}

// FNV-1a over the bytes of the values: equal only when every value is
// bit-identical.
template <typename T>
uint64_t digest(const T *values, size_t count)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &values[i], sizeof bytes);
        for (unsigned char b : bytes) {
            h ^= b;
            h *= 1099511628211ull;
        }
    }
    return h;
}

inline bool closeEnough(double a, double b)
{
    if (a == b)
        return true;
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// Compares `lines` with the stored file, or stores them when writing. The
// fields of a line from `firstNear` on are numbers compared to 1e-9
// relative; all others must be equal.
inline void compareWithGolden(const QString &dir, const QString &name,
                              const QList<QByteArray> &lines, int firstNear = -1)
{
    QFile file(dir + QLatin1Char('/') + name);
    if (writingGolden()) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QByteArray &line : lines)
            file.write(line + '\n');
        return;
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QList<QByteArray> stored = file.readAll().split('\n');
    QCOMPARE(stored.size(), lines.size() + 1); // the last line ends with a newline
    for (int i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> want = stored[i].split(' ');
        const QList<QByteArray> got = lines[i].split(' ');
        QCOMPARE(got.size(), want.size());
        for (int f = 0; f < got.size(); ++f) {
            const bool same = firstNear >= 0 && f >= firstNear
                                  ? closeEnough(std::strtod(got[f].constData(), nullptr),
                                                std::strtod(want[f].constData(), nullptr))
                                  : got[f] == want[f];
            QVERIFY2(same, qPrintable(QStringLiteral("%1 line %2 field %3: %4 instead of %5")
                                          .arg(name)
                                          .arg(i)
                                          .arg(f)
                                          .arg(QString(got[f]), QString(want[f]))));
        }
    }
}

} // namespace KyTest
