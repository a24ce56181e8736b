#include "dialogresponder.h"
#include "highdpi.h"
#include "kyronaqt.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "shellfixture.h"
#include "testenvironment.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QtTest>

// The program started on a screen of two device pixels per pixel (the test
// runs with QT_SCALE_FACTOR=2): the application window's start-up switches
// the "@2x" images on.
class TstHighDensity : public QObject
{
    Q_OBJECT
private slots:
    void startUpSwitchesHighDensityOn();
};

void TstHighDensity::startUpSwitchesHighDensityOn()
{
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY(QGuiApplication::primaryScreen());
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    QVERIFY(!highDPIengine->isHighDensity());
    QDir().mkpath(kyronaQt::defaultDatabasePath());
    QVERIFY(ShellFixture::databaseWithUser(kyronaQt::defaultDatabasePath() + "/Kyrona.kydb"));

    KyTest::DialogResponder responder;
    QPointer<kyronaQt> app = new kyronaQt(nullptr, Qt::WindowFlags());
    QVERIFY(highDPIengine->isHighDensity());
    QCOMPARE(KyPixmap::getFileName(QStringLiteral(":/images/kyronaQt/logo")),
             QStringLiteral(":/images/kyrona2x/logo@2x.png"));
    QVERIFY(KyTest::waitUntil([&] { return app->documents().size() == 1; }));
    QCOMPARE(responder.unexpectedCount(), 0);
    // The program ends through its quit path.
    QCOMPARE(ShellFixture::quitThroughQuit(app), 0);
    QVERIFY(app.isNull());
}

QTEST_MAIN(TstHighDensity)
#include "tst_highdensity.moc"
