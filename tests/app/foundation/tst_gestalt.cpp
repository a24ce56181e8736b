// System facts of getGestalt on this computer. Run once at scale 1 and once
// under QT_SCALE_FACTOR=2, where the primary screen is high-density.
#include "gestalt.h"
#include "highdpi.h"
#include "messagecapture.h"
#include "systeminfo.h"

#include <QFile>
#include <QSysInfo>
#include <QtTest>

class TstGestalt : public QObject
{
    Q_OBJECT
private slots:
    // Has to stay the first slot. Qt Test runs slots in declaration order, and this one checks the
    // state before getGestalt() has been called as well as the lines logged by the first call.
    void firstCalls();
    void versionComparisonsTakeNewestPath();
};

void TstGestalt::firstCalls()
{
    const bool dense = qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2");
    // The engine starts out as not high-density even under a scale factor of 2; the first
    // getGestalt() call is what updates it.
    QVERIFY(!highDPIengine->isHighDensity());
    KyTest::MessageCapture capture;

    int major = -1;
    int minor = -1;
    QString text;
    // A leftover value shows that the model is cleared when it cannot be read.
    QString model = QStringLiteral("stale");
    getGestalt(&major, &minor, &text, &model);
    QCOMPARE(highDPIengine->isHighDensity(), dense);
    getGestalt(&major, &minor, &text, &model);
    // Null means the caller does not want that fact.
    getGestalt(nullptr, nullptr, nullptr, nullptr);
    QCOMPARE(highDPIengine->isHighDensity(), dense);

    QCOMPARE(major, kGestaltMajorVersion);
    QCOMPARE(minor, kGestaltMinorVersion);
    QCOMPARE(text, QSysInfo::prettyProductName());
    // The facts are logged once per run, however often they are asked for.
    QCOMPARE(capture.count(QLatin1Char('"') + text + QLatin1Char('"')), 1);

    QFile dmi(SystemInfo::hardwareModelFile());
    if (dmi.open(QIODevice::ReadOnly)) {
        QCOMPARE(model, QString::fromUtf8(dmi.readAll()).trimmed());
        QCOMPARE(capture.count(QtWarningMsg), 0);
    } else {
        QVERIFY(model.isEmpty());
        // One warning for three calls: the failure is logged once, too.
        QCOMPARE(capture.count(QtWarningMsg), 1);
        QCOMPARE(capture.count(SystemInfo::hardwareModelFile()), 1);
    }
}

void TstGestalt::versionComparisonsTakeNewestPath()
{
    QCOMPARE(osxVer(), kGestaltMinorVersion);
    QVERIFY(osxVerAtLeast(7));
    QVERIFY(osxVer() > 8);
    QVERIFY(osxVerAtLeast(10));
    // osxVer() is the minor version, so one above it is the first that must fail.
    QVERIFY(!osxVerAtLeast(kGestaltMinorVersion + 1));
}

QTEST_MAIN(TstGestalt)
#include "tst_gestalt.moc"
