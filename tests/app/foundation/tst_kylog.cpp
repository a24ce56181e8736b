/*
 * Writes to the log streams and compares what reaches Qt's message handling: type, text and source
 * context. A MessageCapture collects the lines, so it has to exist before a stream is opened. The
 * message goes out when the QDebug object is destroyed, at the end of the statement or scope, and
 * the lines are read after that.
 */
#include "kylog.h"
#include "messagecapture.h"

#include <QtTest>

class TstKyLog : public QObject
{
    Q_OBJECT
private slots:
    void severities_data();
    void severities();
    void itemsSpacedAndTextsQuoted();
    void contextVariantsCarryTheirContext_data();
    void contextVariantsCarryTheirContext();
};

using StreamFn = QDebug (*)();
Q_DECLARE_METATYPE(StreamFn)

void TstKyLog::severities_data()
{
    QTest::addColumn<StreamFn>("stream");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    // The cast picks the overload without arguments, since debug and info also have one that takes
    // a source context.
    QTest::newRow("debug") << StreamFn(&Ky::debug) << int(QtDebugMsg) << "hello 3";
    // info is logged with Qt's debug type, not its info type, so a filter on the type can't tell
    // the two apart.
    QTest::newRow("info") << StreamFn(&Ky::info) << int(QtDebugMsg) << "hello 3";
    QTest::newRow("warn") << StreamFn(&Ky::warn) << int(QtWarningMsg) << "hello 3";
    QTest::newRow("error") << StreamFn(&Ky::error) << int(QtCriticalMsg) << "KyError hello 3";
}

void TstKyLog::severities()
{
    QFETCH(StreamFn, stream);
    QFETCH(int, type);
    QFETCH(QString, text);
    KyTest::MessageCapture capture;
    stream() << "hello" << 3;
    QCOMPARE(capture.lines().size(), 1);
    QCOMPARE(int(capture.lines().first().type), type);
    QCOMPARE(capture.lines().first().text, text);
}

void TstKyLog::itemsSpacedAndTextsQuoted()
{
    KyTest::MessageCapture capture;
    {
        QDebug line = Ky::error();
        // QDebug prints a plain character array as it is but puts a QString in quotes, so the
        // quotes mark the variable part of the line.
        line << "Update UserUuid failed" << QStringLiteral("no such table");
        // Nothing is emitted before the stream closes.
        QCOMPARE(capture.lines().size(), 0);
    }
    QCOMPARE(capture.lines().size(), 1);
    QCOMPARE(capture.lines().first().text,
             QStringLiteral("KyError Update UserUuid failed \"no such table\""));
}

void TstKyLog::contextVariantsCarryTheirContext_data()
{
    QTest::addColumn<bool>("info");
    QTest::newRow("debug") << false;
    QTest::newRow("info") << true;
}

void TstKyLog::contextVariantsCarryTheirContext()
{
    QFETCH(bool, info);
    KyTest::MessageCapture capture;
    const char *file = "nubo.cpp";
    if (info)
        Ky::info(file, 42, "Nubo::login", "Nubeta") << "sent";
    else
        Ky::debug(file, 42, "Nubo::login", "Nubeta") << "sent";
    QCOMPARE(capture.lines().size(), 1);
    const auto &line = capture.lines().first();
    QCOMPARE(int(line.type), int(QtDebugMsg));
    // The context travels beside the message, and the text stays free of it.
    QCOMPARE(line.text, QStringLiteral("sent"));
    QCOMPARE(line.category, QStringLiteral("Nubeta"));
    QCOMPARE(line.function, QStringLiteral("Nubo::login"));
    QCOMPARE(line.line, 42);
    QCOMPARE(line.file, QLatin1String(file));
}

QTEST_GUILESS_MAIN(TstKyLog)
#include "tst_kylog.moc"
