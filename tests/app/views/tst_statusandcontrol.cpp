/*
 * Feeds the session strip hand-made scores, beats, button states and clicks, and checks the tones,
 * texts, images and signals that come out. Each test opens its own window through StripWindow, and
 * a failed opening leaves a null strip, which the tests check first. Session times are passed as
 * millisecond arguments, so long sessions are played through without waiting; the clock test and
 * the sensor runs do wait for real time. The players that init() installs write the paths they are
 * told to play into m_log, and toneName() turns those paths into the words used in the data
 * tables. Preferences and the sensor manager outlive a single test, so init() resets the former
 * and the sensor tests stop the latter before they end.
 */
#include "documentfixture.h"
#include "livebus.h"
#include "recordingplayer.h"
#include "streamclient.h"

#include "coherencebar.h"
#include "document.h"
#include "documentui.h"
#include "inspectormodel.h"
#include "kysound.h"
#include "messagecapture.h"
#include "paintspy.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "sensormanager.h"
#include "signalwait.h"
#include "statusandcontrol.h"
#include "tcpxml.h"
#include "ui_assess.h"
#include "ui_statusandcontrol.h"
#include "userclass.h"
#include "virtualsensorfixture.h"

#include <QDir>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSqlQuery>
#include <QtTest>

// The session strip of a real document window over a scratch database: the
// tones it plays, its figures from scores and beats, its clock and buttons,
// stored sessions, the sound mute and the assessment panel, and a run of the
// virtual sensor through the sensor manager's signals.
class TstStatusAndControl : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order of declaration. A slot ending in _data fills the table
    // for the slot of the same name, and init() and cleanup() run around each row of it, not just
    // around each test.
    void initTestCase();
    void init();
    void cleanup();
    void tones_data();
    void tones();
    void shares_data();
    void shares();
    void coherenceAndAchievement();
    void heartRate_data();
    void heartRate();
    void clock();
    void figuresDrawOnlyWhatChanged();
    void handleButtons();
    void buttonStates_data();
    void buttonStates();
    void replayStart();
    void soundtrackConditions_data();
    void soundtrackConditions();
    void storedSession();
    void mute();
    void panelAfterSetup();
    void panelControls();
    void panelCallback();
    void panelMinutes_data();
    void panelMinutes();
    void virtualSensorRun();

private:
    // The installed player factory holds a pointer to this log. Tests therefore empty it by
    // assigning {} to it, which keeps the address valid for players that exist already.
    RecordingPlayer::Log m_log;
};

namespace {

// Receives the panel's button clicks as an assessment page does.
struct ButtonHandler : QObject
{
    // Types in the order of the clicks. A button without a "type" property would be listed as 0,
    // the same number as the play button carries.
    QList<int> types;
    // The function captures this, so it may be called only while the handler lives.
    std::function<void(QPushButton *)> callback()
    {
        return [this](QPushButton *button) { types << button->property("type").toInt(); };
    }
};

// A document window with its strip and a sound player of recording players.
struct StripWindow
{
    // The sound player is set up and handed to the application before the window opens, so that it
    // is already there when the window builds its strip. The null checks let a failed opening end
    // in the test's QVERIFY(w.strip) rather than in a crash here.
    StripWindow()
    {
        sound.setup();
        fixture.app.sound = &sound;
        window = fixture.open(fixture.databaseWithOneUser());
        strip = window ? window->statusAndControl : nullptr;
        form = strip ? strip->form() : nullptr;
    }

    // Members are destroyed from the last to the first, so the fixture goes after the sound
    // player. The three pointers below are borrowed and not deleted here.
    DocumentFixture fixture;
    KySound sound;
    Document *window = nullptr;
    StatusAndControl *strip = nullptr;
    Ui_StatusAndControlClass *form = nullptr;
};

// A path that matches none of the defaults is returned as it is, so a failed comparison names the
// unexpected file.
QString toneName(const QString &path)
{
    if (path == KySound::defaultLoPath())
        return QStringLiteral("low");
    if (path == KySound::defaultMedPath())
        return QStringLiteral("medium");
    if (path == KySound::defaultHiPath())
        return QStringLiteral("high");
    if (path == KySound::default100Path())
        return QStringLiteral("hundred");
    if (path == KySound::defaultTrackPath())
        return QStringLiteral("soundtrack");
    return path;
}

// Tones are short: each has ended before the next score comes.
void endTones()
{
    // Counts through the enum's values from Lo to Pt100 and skips types that have no player. The
    // static_cast holds because init() installs the recording players; with another factory in
    // place it would be undefined.
    for (int t = KySound::Lo; t <= KySound::Pt100; ++t)
        if (auto *player = static_cast<RecordingPlayer *>(KySound::player(KySound::Type(t))))
            player->playing = false;
}

// A failing QVERIFY in a helper marks the test as failed but returns from the helper alone, so the
// calling test goes on.
void saveImage(QWidget *widget, const char *name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    QVERIFY(widget->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/") + QLatin1String(name)));
}

// QSettings can be neither copied nor moved; returning it by value works because C++17 builds the
// object directly in the caller.
QSettings settingsFile()
{
    return QSettings(PreferencesModel().fileName(), QSettings::IniFormat);
}

} // namespace

// The check for an isolated home comes first because the next lines write preferences; if it
// fails, the function returns before touching them, and Qt Test skips the tests. The TCP
// preference is stored and synced before the server is asked for, and mute() later connects to
// that server.
void TstStatusAndControl::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    qputenv("KYRONA_DATA_DIR", KY_DATA_DIR);
    PreferencesModel prefs;
    prefs.set(PrefStrings::ENABLE_TCP, true);
    prefs.sync();
    QVERIFY(Tcpxml::getInstance(nullptr, false, 0)->isListening());
}

// Takes back what an earlier test may have stored: mute() ends with "Mute" set to true, which
// would silence the tone tests, and panelMinutes() stores a duration that would replace the
// default panelAfterSetup() expects. The fixed window size gives the drawing tests the same
// starting layout each time.
void TstStatusAndControl::init()
{
    PreferencesModel prefs;
    prefs.remove(QStringLiteral("Mute"));
    prefs.remove(PrefStrings::HRV_ASSESS_DURATION);
    prefs.set(PrefStrings::MAIN_WINDOW_SIZE, QSize(1105, 690));
    prefs.sync();
    m_log = {};
    RecordingPlayer::install(&m_log);
}

// Runs after a failed row as well. The empty factory takes away the one that init() installed, and
// the next init() puts it back.
void TstStatusAndControl::cleanup()
{
    KySound(nullptr);
    SoundPlayer::setFactory({});
}

void TstStatusAndControl::tones_data()
{
    // Scores as "level,accumulated,time ms" separated by ";".
    QTest::addColumn<bool>("onChangeOnly");
    QTest::addColumn<QString>("scores");
    QTest::addColumn<QStringList>("tones");
    QTest::newRow("first score medium") << true << "1,10,1000" << QStringList{"medium"};
    QTest::newRow("first score low") << true << "0,10,1000" << QStringList{};
    QTest::newRow("level changes every 5 s")
        << true << "0,0,1000;1,0,6000;2,0,11000;0,0,16000" << QStringList{"medium", "high", "low"};
    // Counted from the first score, the scores come at 0, 1000, 2500, 4000 and 4100 ms. The tone
    // at 0 does not hold back the high one at 1000, but that one holds back the next two: 2500 is
    // 1500 ms later and 4000 is exactly 3000 ms later, which is still too close. At 4100 the gap
    // is 3100 ms and the high tone plays again.
    QTest::newRow("due tones within 3000 ms give one")
        << true << "1,0,1000;2,0,2000;0,0,3500;1,0,5000;2,0,5100"
        << QStringList{"medium", "high", "high"};
    // Without the flag a first low score is heard and an unchanged level repeats, but the 3000 ms
    // gap still holds: counted from the first score, 5000 plays, 7000 is dropped and 8100 plays.
    QTest::newRow("every score without the flag")
        << false << "0,0,1000;0,0,6000;0,0,8000;0,0,9100" << QStringList{"low", "low", "low"};
    // Reaching 100 points sounds although the level stays at 1. At 120 points nothing plays, as
    // the hundred has been announced and the level is unchanged; the rise to level 2 then gives an
    // ordinary high tone.
    QTest::newRow("hundred points once") << true << "1,90,1000;1,100,6000;1,120,11000;2,130,16000"
                                         << QStringList{"medium", "hundred", "high"};
    // Timed from the first score, the medium tone is at 1000 ms, so the
    // high one 2500 ms later is too close.
    QTest::newRow("no level sets the first time")
        << true << "-1,0,1000;1,0,2000;2,0,4500" << QStringList{"medium"};
    QTest::newRow("level above 3 is no level") << false << "5,0,1000;7,0,9000" << QStringList{};
}

// Splits the row's text into scores and passes them on one by one, then compares everything the
// players were told to play since init(). The order counts, and so does the number of tones.
void TstStatusAndControl::tones()
{
    QFETCH(bool, onChangeOnly);
    QFETCH(QString, scores);
    QFETCH(QStringList, tones);
    StripWindow w;
    QVERIFY(w.strip);
    w.sound.setPlayTonesOnChangeOnlyFlag(onChangeOnly);
    for (const QString &score : scores.split(QLatin1Char(';'))) {
        const QStringList f = score.split(QLatin1Char(','));
        w.strip->onScore(f[0].toInt(), f[1].toInt(), 1.0f, 60.0f, nullptr, f[2].toInt());
        // The times are mere arguments and no real time passes between the scores, so the players
        // have to be told that their tones are over.
        endTones();
    }
    QStringList played;
    for (const QString &path : m_log.played)
        played << toneName(path);
    QCOMPARE(played, tones);
}

// The three texts are the low, medium and high shares, and in each row they add up to 100. Three
// equal thirds show as 34, 33 and 33; 3 and 5 out of 8, which are 37.5 and 62.5 percent, show as
// 37 and 63.
void TstStatusAndControl::shares_data()
{
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("one of each") << QList<int>{0, 1, 2} << QStringList{"34%", "33%", "33%"};
    QTest::newRow("3 medium 5 high")
        << QList<int>{1, 1, 1, 2, 2, 2, 2, 2} << QStringList{"0%", "37%", "63%"};
    QTest::newRow("all high") << QList<int>{2, 2} << QStringList{"0%", "0%", "100%"};
    // The score of level 3 is part of the total, so one medium score out of two is 50%. It shows
    // up in the low share, not in the high one.
    QTest::newRow("level 3 counts") << QList<int>{3, 1} << QStringList{"50%", "50%", "0%"};
}

void TstStatusAndControl::shares()
{
    QFETCH(QList<int>, levels);
    QFETCH(QStringList, texts);
    StripWindow w;
    QVERIFY(w.strip);
    int time = 1000;
    for (int level : levels) {
        w.strip->onScore(level, 0, 1.0f, 60.0f, nullptr, time);
        // Keeps the scores 5 s apart, in rising order.
        time += 5000;
    }
    QCOMPARE((QStringList{w.form->loCoherence->text(), w.form->medCoherence->text(),
                          w.form->hiCoherence->text()}),
             texts);
    // The bar has a brush while there are shares to show and loses it on reset, so the brush
    // serves here as the sign of a filled bar.
    QVERIFY(w.form->coherenceBar->brush);

    // A new session starts from no counts at all.
    w.strip->reset();
    QVERIFY(!w.form->coherenceBar->brush);
    for (int level = 0; level < 4; ++level)
        QCOMPARE(w.strip->levelCount(level), 0);
    w.strip->onScore(1, 0, 1.0f, 60.0f, nullptr, 1000);
    // One medium score gives 100% only if the counts from before the reset are gone; after the
    // first row's three scores it would otherwise be two out of four, or 50%.
    QCOMPARE(w.form->medCoherence->text(), QStringLiteral("100%"));
}

void TstStatusAndControl::coherenceAndAchievement()
{
    StripWindow w;
    QVERIFY(w.strip);
    w.strip->onScore(1, 0, 3.0f, 60.0f, nullptr, 1000);
    QCOMPARE(w.form->coherenceValue->text(), QStringLiteral("1.4"));
    QCOMPARE(w.form->achievement->text(), QStringLiteral("1"));
    w.strip->onScore(1, 0, 3.0f, 60.0f, nullptr, 6000);
    QCOMPARE(w.form->achievement->text(), QStringLiteral("3")); // 2.8
    // No level: no figure changes.
    w.strip->onScore(-1, 0, 50.0f, 60.0f, nullptr, 11000);
    QCOMPARE(w.form->coherenceValue->text(), QStringLiteral("1.4"));
    QCOMPARE(w.form->achievement->text(), QStringLiteral("3"));
}

// The rate is the mean of the single beats' rates and not the rate of the mean interval. In the
// second row 1000 ms and 500 ms are 60 and 120 beats a minute, which gives 90, whereas their mean
// interval of 750 ms would give 80.
void TstStatusAndControl::heartRate_data()
{
    // Beats as "interval,time ms" separated by ";"; the shown rate after the
    // last one.
    QTest::addColumn<QString>("beats");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1000 ms beats") << "1000,1000;1000,2000;1000,3000"
                                   << "60";
    QTest::newRow("250 ms beat left out") << "1000,1000;500,2000;250,3000"
                                          << "90";
    QTest::newRow("2100 ms beat left out") << "800,1000;2100,2000"
                                           << "75";
    // Both limits belong to the accepted range: 333 ms is about 180 beats a minute and 2000 ms is
    // 30, and their mean is 105.
    QTest::newRow("bounds count") << "333,1000;2000,1500"
                                  << "105";
    QTest::newRow("older than 5 s leaves") << "500,1000;1000,7000"
                                           << "60";
    // The 250 ms beat is not counted itself, but its time still moves the 5 s window on. The beat
    // at 1000 ms drops out, nothing is left to average, and the rate shows as 0.
    QTest::newRow("dropped after silence") << "1000,1000;250,7000"
                                           << "0";
}

void TstStatusAndControl::heartRate()
{
    QFETCH(QString, beats);
    QFETCH(QString, shown);
    StripWindow w;
    QVERIFY(w.strip);
    for (const QString &beat : beats.split(QLatin1Char(';'))) {
        const QStringList f = beat.split(QLatin1Char(','));
        w.strip->onIbi(f[0].toInt(), 0, f[1].toInt());
    }
    QCOMPARE(w.form->averageHRT->text(), shown);
    // Live beats label the figure "Current HR"; storedSession() expects "Average HR" for the same
    // label.
    QCOMPARE(w.form->label_Avg_HR->text(), QStringLiteral("Current HR"));
}

void TstStatusAndControl::clock()
{
    StripWindow w;
    QVERIFY(w.strip);
    QSignalSpy ticks(&w.strip->clock(), &Clock::currentTime);
    // The first beat sets the clock to its own time. 3200 ms shows as three whole seconds, while
    // the signal carries the full 3200.
    w.strip->onIbi(1000, 0, 3200);
    QCOMPARE(w.form->sessionTime->text(), QStringLiteral("00:00:03"));
    QCOMPARE(ticks.size(), 1);
    QCOMPARE(ticks.first().first().toInt(), 3200);
    // Here the real timer has to move the clock on; the long limit leaves room for a slow machine
    // and the wait ends as soon as the text fits.
    QTRY_COMPARE_WITH_TIMEOUT(w.form->sessionTime->text(), QStringLiteral("00:00:04"), 10000);

    // The clock catches up with the beats.
    w.strip->clock().counter = 7000;
    w.strip->onIbi(1000, 0, 9000);
    QCOMPARE(w.strip->clock().counter, 9000);
    // Not while replaying.
    w.window->getViewmode()->setRecording(Viewmode::ReplayingSessionView);
    w.strip->onIbi(1000, 0, 20000);
    QCOMPARE(w.strip->clock().counter, 9000);
    QCOMPARE(StatusAndControl::clockText(3725000), QStringLiteral("01:02:05"));
    // Hours neither wrap at 24 nor stop at two digits.
    QCOMPARE(StatusAndControl::clockText(100 * 3600000LL + 59000), QStringLiteral("100:00:59"));

    // The end of the session stops the clock.
    w.strip->onStop();
    QVERIFY(!w.strip->clock().timer.isActive());
    QCOMPARE(w.strip->clock().counter, 0);
}

// Beats, scores and the clock's ticks repaint the figures that changed, not
// the whole strip; the window shows what the strip drawn afresh shows.
void TstStatusAndControl::figuresDrawOnlyWhatChanged()
{
    StripWindow w;
    QVERIFY(w.strip);
    QVERIFY(QTest::qWaitForWindowExposed(w.window));
    QWidget *strip = w.form->widget;
    // Lets the first painting finish before the spies start to count.
    QApplication::processEvents();
    KyTest::PaintSpy background(strip);
    KyTest::PaintSpy heartRate(w.form->averageHRT);
    KyTest::PaintSpy time(w.form->sessionTime);
    // Beats at 60 bpm, a score every 5 s, the clock each second.
    for (int s = 1; s <= 10; ++s) {
        w.strip->onIbi(1000, 0, s * 1000);
        if (s % 5 == 0)
            w.strip->onScore(2, 10 * s, 6.0f, 60.0f, nullptr, s * 1000);
        // Calls the tick by hand instead of waiting for the timer. The first beat sets 1000 ms and
        // the tick makes it 2000, which is just the time of the second beat, so after ten rounds
        // the clock stands at 11000 ms.
        w.strip->clock().onTimer();
        // Paints the changes of this second now; otherwise Qt would merge the repaints of several
        // rounds into one and the counts would mean nothing.
        QApplication::processEvents();
    }
    QCOMPARE(w.form->sessionTime->text(), QStringLiteral("00:00:11"));
    const qint64 area = qint64(strip->width()) * strip->height();
    // Each tick repaints the clock's frame; the heart rate stays at 60, so
    // its frame is drawn once.
    QVERIFY(time.paints >= 10);
    QVERIFY2(heartRate.paints <= 2, qPrintable(QString::number(heartRate.paints)));
    // Allows 2.5 full strips in ten rounds, which is a quarter of the strip for each second on
    // average.
    QVERIFY2(background.pixels < area * 10 / 4,
             qPrintable(QStringLiteral("%1 pixels of the %2-pixel strip in 10 s")
                            .arg(background.pixels)
                            .arg(area)));

    // What the window shows, and then what it shows with the whole strip
    // drawn again.
    const QRect onWindow(strip->mapTo(w.window, QPoint()), strip->size());
    // Grabs the pixels from the screen. QWidget::grab() would draw the strip again for the picture
    // and so hide stale pixels, which are what this test looks for. The format without alpha
    // leaves only colours to compare.
    const auto onScreen = [&] {
        return w.window->screen()
            ->grabWindow(w.window->winId(), onWindow.x(), onWindow.y(), onWindow.width(),
                         onWindow.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage shown = onScreen();
    // repaint() draws at once, whereas update() would wait for the event loop and the second
    // picture could equal the first without proof.
    strip->repaint();
    const QImage fresh = onScreen();
    if (shown != fresh) {
        shown.save(QStringLiteral(KY_SCREENSHOT_DIR "/strip-shown.png"));
        fresh.save(QStringLiteral(KY_SCREENSHOT_DIR "/strip-fresh.png"));
    }
    // Must come before the loop, which reads both images with the first one's width and height.
    QCOMPARE(shown.size(), fresh.size());
    // Grows to the smallest rectangle around all differing pixels, so that the failure message
    // tells where to look in the two saved images.
    QRect apart;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != fresh.pixel(x, y))
                apart |= QRect(x, y, 1, 1);
    QVERIFY2(apart.isEmpty(), qPrintable(QStringLiteral("pixels apart in (%1, %2) %3 x %4")
                                             .arg(apart.x())
                                             .arg(apart.y())
                                             .arg(apart.width())
                                             .arg(apart.height())));
}

void TstStatusAndControl::handleButtons()
{
    StripWindow w;
    QVERIFY(w.strip);
    QPushButton *record = w.form->recordSessionButton;
    QPushButton *stop = w.form->stopButton;
    QCOMPARE(record->objectName(), QStringLiteral("play"));
    QCOMPARE(stop->objectName(), QStringLiteral("stop"));
    QVERIFY(record->isEnabled());
    QVERIFY(!stop->isEnabled());

    w.strip->handleButtons(StatusAndControl::ButtonsRunning);
    QVERIFY(!record->isEnabled());
    QVERIFY(stop->isEnabled());
    // Leaves the state at ButtonsRunning, so the stop button is still enabled.
    w.strip->handleButtons(StatusAndControl::ButtonState(7)); // unchanged
    QVERIFY(stop->isEnabled());
    w.strip->handleButtons(StatusAndControl::ButtonsDisabled);
    QVERIFY(!record->isEnabled() && !stop->isEnabled());

    // A read-only user may not record.
    UserModel &users = w.window->controller.userModel();
    // The index must be valid before userAt() is called with it; the scratch database holds one
    // user.
    QVERIFY(users.currentIdx() >= 0);
    UserClass *user = users.userAt(users.currentIdx());
    user->setCloudToken(QStringLiteral("token"), true);
    w.strip->handleButtons(StatusAndControl::ButtonsIdle);
    QVERIFY(!record->isEnabled());
    // With the user's own restriction lifted, the next two calls test the strip's readOnly()
    // switch alone: it disables the record button and enables it again.
    user->setCloudToken(QString(), false);
    w.strip->readOnly(true);
    QVERIFY(!record->isEnabled());
    w.strip->readOnly(false);
    QVERIFY(record->isEnabled());

    // While the sensor manager starts a device nothing is clickable, and
    // the start command shows no click.
    KyTest::VirtualSensorPlug plug;
    SensorManager *sensor = SensorManager::getInstance();
    sensor->start(Merivo::kChallengeLow, w.window->windowId());
    // Checked straight after the start, before events are waited for, so the manager is still busy
    // during the checks that follow.
    QVERIFY(sensor->busy());
    // The same call enabled the record button a few lines above; now the busy manager overrides
    // it. In the same way the recording mode below would enable the stop button, as
    // buttonStates_data() lists.
    w.strip->readOnly(false);
    QVERIFY(!record->isEnabled() && !stop->isEnabled());
    w.strip->setButtonStates(
        Viewmode(Viewmode::SessionView, Viewmode::RecordingSessionView, SessionId()));
    QVERIFY(!record->isEnabled() && !stop->isEnabled());
    // The start must be over before the device is told to stop, and the stop must be over before
    // the test returns, or the shared manager would still be running in the next tests.
    QVERIFY(KyTest::waitUntil([&] { return !sensor->busy(); }, 20000));
    sensor->doStopDevice(SensorManager::StopAndWait);
    QVERIFY(KyTest::waitUntil([&] { return !sensor->isRunning(); }, 20000));
}

// Each row's name begins with the number that the test casts to Viewmode::Recording. The figures
// are cleared only when a recording starts, in rows 1 and 2, and the soundtrack plays only in the
// replaying rows 4 and 5.
void TstStatusAndControl::buttonStates_data()
{
    QTest::addColumn<int>("recording");
    QTest::addColumn<bool>("recordEnabled");
    QTest::addColumn<bool>("stopEnabled");
    QTest::addColumn<bool>("figuresReset");
    QTest::addColumn<QStringList>("sounds");
    QTest::newRow("0 idle") << 0 << true << false << false << QStringList{};
    QTest::newRow("1 recording") << 1 << false << true << true << QStringList{};
    QTest::newRow("2 recording applet") << 2 << false << true << true << QStringList{};
    QTest::newRow("3 assessment") << 3 << false << true << false << QStringList{};
    QTest::newRow("4 replaying") << 4 << false << true << false << QStringList{"soundtrack"};
    QTest::newRow("5 replaying other") << 5 << false << true << false << QStringList{"soundtrack"};
}

void TstStatusAndControl::buttonStates()
{
    QFETCH(int, recording);
    QFETCH(bool, recordEnabled);
    QFETCH(bool, stopEnabled);
    QFETCH(bool, figuresReset);
    QFETCH(QStringList, sounds);
    StripWindow w;
    QVERIFY(w.strip);
    // This and the next line meet the conditions of soundtrackConditions(); without them the
    // replaying rows would stay silent.
    w.sound.setMute(KySound::Soundtrack, false);
    w.window->setSessionInView(SessionId::kSessionRecordingInProgressId());
    // From a running state, so that "unchanged" shows.
    w.strip->handleButtons(StatusAndControl::ButtonsRunning);
    // Fills the coherence figure, so that an empty text later proves a reset. The score may also
    // play a tone, which is why the log is emptied afterwards.
    w.strip->onScore(1, 0, 3.0f, 60.0f, nullptr, 1000);
    m_log = {};
    QSignalSpy changed(w.strip, &StatusAndControl::statusAndControlButtonStateChanged);

    const Viewmode mode(Viewmode::ProgressView, Viewmode::Recording(recording), SessionId());
    w.strip->setButtonStates(mode);
    QCOMPARE(w.form->recordSessionButton->isEnabled(), recordEnabled);
    QCOMPARE(w.form->stopButton->isEnabled(), stopEnabled);
    QCOMPARE(w.form->coherenceValue->text().isEmpty(), figuresReset);
    // Of the six modes only the recording applet marks the embedded page as showing.
    QCOMPARE(w.window->controller.webKitState().embeddedShowing, recording == 2);
    QStringList played;
    for (const QString &path : m_log.played)
        played << toneName(path);
    QCOMPARE(played, sounds);
    // One call announces one change, carrying the mode that was passed in.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().value<Viewmode>().recording(), mode.recording());

    if (recording >= 4) {
        // Back to idle stops the soundtrack.
        auto *track = static_cast<RecordingPlayer *>(KySound::player(KySound::Soundtrack));
        QVERIFY(track && track->isPlaying());
        w.strip->setButtonStates(Viewmode());
        QVERIFY(!track->isPlaying());
    }
}

// The first press starts the replay and announces it. The second comes while the window is
// replaying already and must not announce it again, so the signal count stays at 1.
void TstStatusAndControl::replayStart()
{
    StripWindow w;
    QVERIFY(w.strip);
    QSignalSpy pressed(w.strip, &StatusAndControl::playButtonPressed);
    w.strip->onPlayButtonClicked();
    QVERIFY(w.window->getViewmode()->isReplaying());
    QVERIFY(w.form->stopButton->isEnabled());
    QVERIFY(!w.form->recordSessionButton->isEnabled());
    w.strip->onPlayButtonClicked();
    QCOMPARE(pressed.size(), 1);
}

// The first row lets the soundtrack play, and each of the next four changes one condition that
// alone keeps it silent. The last row shows that a page on view is no obstacle once it allows the
// soundtrack.
void TstStatusAndControl::soundtrackConditions_data()
{
    QTest::addColumn<bool>("trackMuted");
    QTest::addColumn<bool>("stripMuted");
    QTest::addColumn<bool>("recordingInView");
    QTest::addColumn<int>("webPage"); // 0 none, 1 shown, 2 shown and allowing
    QTest::addColumn<bool>("plays");
    QTest::newRow("all clear") << false << false << true << 0 << true;
    QTest::newRow("muted in the settings") << true << false << true << 0 << false;
    QTest::newRow("strip muted") << false << true << true << 0 << false;
    QTest::newRow("stored session in view") << false << false << false << 0 << false;
    QTest::newRow("web page shown") << false << false << true << 1 << false;
    QTest::newRow("web page allows it") << false << false << true << 2 << true;
}

void TstStatusAndControl::soundtrackConditions()
{
    QFETCH(bool, trackMuted);
    QFETCH(bool, stripMuted);
    QFETCH(bool, recordingInView);
    QFETCH(int, webPage);
    QFETCH(bool, plays);
    StripWindow w;
    QVERIFY(w.strip);
    // The soundtrack's own mute and the strip's mute button are separate switches, and either one
    // is enough for silence.
    w.sound.setMute(KySound::Soundtrack, trackMuted);
    // One press mutes, because init() removed the stored mute and the window opened with sound.
    if (stripMuted)
        w.strip->onMuteButton();
    w.window->setSessionInView(recordingInView
                                   ? SessionId(SessionId::kSessionRecordingInProgressId())
                                   : SessionId::create());
    w.window->controller.webKitState().embeddedShowing = webPage > 0;
    w.window->controller.webKitState().soundtrackOK = webPage == 2;
    m_log = {};
    w.window->controller.startSoundtrack();
    QCOMPARE(m_log.played.size(), plays ? 1 : 0);
    // Also called in the rows where nothing was started, so stopping must cope with a soundtrack
    // that is not playing. There may be no player at all in those rows, hence the check for null.
    w.window->controller.stopSoundtrack();
    if (auto *track = static_cast<RecordingPlayer *>(KySound::player(KySound::Soundtrack)))
        QVERIFY(!track->isPlaying());
}

// The figures come from two places: the heart rate and the shares are in the table row, while
// duration, coherence and achievement are set on the inspector model's entry for the same id.
void TstStatusAndControl::storedSession()
{
    StripWindow w;
    QVERIFY(w.strip);
    const SessionId stored = SessionId::create();
    const SessionId invalid = SessionId::create();
    QSqlQuery insert(*w.window->controller.database());
    QVERIFY(insert.prepare(QStringLiteral(
        "INSERT INTO Session (SessionUuid, ValidStatus, avgHRWithoutArtifacts, PctMedium, PctHigh) "
        "VALUES (:id, :valid, 66, 33.4, 33.4)")));
    // The two rows differ only in id and ValidStatus, so the statement is prepared once and bound
    // anew for each.
    for (const auto &row : {std::make_pair(stored, 1), std::make_pair(invalid, -1)}) {
        insert.bindValue(QStringLiteral(":id"), row.first.toString());
        insert.bindValue(QStringLiteral(":valid"), row.second);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
    InspectorModel *model = w.window->controller.inspectorModel();
    model->entry(stored).durationSecs = InspectorModel::duration(3725.9);
    model->entry(stored).averageCoherence = 2.34f;
    model->entry(stored).achievementScore = 42;

    w.strip->sessionSelected(stored);
    // 3725.9 s is one hour, two minutes and five seconds; the fraction is dropped, not rounded up.
    QCOMPARE(w.form->sessionTime->text(), QStringLiteral("01:02:05"));
    QCOMPARE(w.form->averageHRT->text(), QStringLiteral("66"));
    QCOMPARE(w.form->coherenceValue->text(), QStringLiteral("2.3"));
    QCOMPARE(w.form->achievement->text(), QStringLiteral("42"));
    QCOMPARE(w.form->label_Avg_HR->text(), QStringLiteral("Average HR"));
    // The row inserted above sets no low share. The medium and high 33.4 show as 33 each, and low
    // takes what is left of 100, which is 34; 100 less 66.8 would have shown as 33.
    QCOMPARE((QStringList{w.form->loCoherence->text(), w.form->medCoherence->text(),
                          w.form->hiCoherence->text()}),
             (QStringList{"34%", "33%", "33%"}));
    QVERIFY(w.form->coherenceBar->brush);

    // An invalid row, and an id that is no stored session, change nothing.
    w.strip->setValuesForSession(invalid);
    w.strip->setValuesForSession(SessionId::kCurrentSessionId());
    // Both rows hold the same heart rate and shares, so those could not tell the sessions apart.
    // Duration and achievement were set for the valid session alone and would change if the
    // invalid one were taken.
    QCOMPARE(w.form->sessionTime->text(), QStringLiteral("01:02:05"));
    QCOMPARE(w.form->achievement->text(), QStringLiteral("42"));

    // The null id clears the figures but keeps the achievement.
    w.strip->setValuesForSession(SessionId());
    for (const QString &text :
         {w.form->sessionTime->text(), w.form->averageHRT->text(), w.form->coherenceValue->text(),
          w.form->loCoherence->text(), w.form->medCoherence->text(), w.form->hiCoherence->text()})
        QVERIFY(text.isEmpty());
    QCOMPARE(w.form->achievement->text(), QStringLiteral("42"));
    QVERIFY(!w.form->coherenceBar->brush);
}

void TstStatusAndControl::mute()
{
    StripWindow w;
    QVERIFY(w.strip);
    QVERIFY(!w.strip->isMuted());
    // Together with the session in view this clears the way for the soundtrack, so that the
    // silence checked after unmuting is owed to the idle mode and not to one of the other
    // conditions.
    w.sound.setMute(KySound::Soundtrack, false);
    w.window->setSessionInView(SessionId::kSessionRecordingInProgressId());
    Tcpxml *tcp = Tcpxml::getInstance(nullptr, false, 0);
    StreamClient client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, tcp->serverPort()));
    // The announcement, the greeting and its two commands.
    QCOMPARE(client.take(4).size(), 4);
    QSignalSpy changes(w.strip, &StatusAndControl::muteChange);

    QTest::mouseClick(w.form->muteButton, Qt::LeftButton);
    QVERIFY(w.strip->isMuted());
    // Each press is checked in four places: the strip's state, the settings file, the command sent
    // to the client, which is 5 for mute and 6 for unmute, and the muteChange signal.
    QCOMPARE(settingsFile().value(QStringLiteral("Mute")).toBool(), true);
    QList<QByteArray> got = client.take(1);
    QCOMPARE(got.size(), 1);
    QVERIFY2(got.first().contains("<CMD ID=\"5\""), got.first().constData());

    QTest::mouseClick(w.form->muteButton, Qt::LeftButton);
    QVERIFY(!w.strip->isMuted());
    QCOMPARE(settingsFile().value(QStringLiteral("Mute")).toBool(), false);
    got = client.take(1);
    QCOMPARE(got.size(), 1);
    QVERIFY2(got.first().contains("<CMD ID=\"6\""), got.first().constData());
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).first().toBool(), true);
    QCOMPARE(changes.at(1).first().toBool(), false);
    // Idle: unmuting starts no soundtrack.
    QVERIFY(m_log.played.isEmpty());

    // A new window reads the stored mute.
    PreferencesModel().set(QStringLiteral("Mute"), true);
    StripWindow second;
    QVERIFY(second.strip && second.strip->isMuted());
    // A first score of level 1 plays the medium tone in tones(), so an empty log shows that the
    // stored mute also covers tones. The mute stays stored at the end, and the next init() removes
    // it.
    second.strip->onScore(1, 0, 1.0f, 60.0f, nullptr, 1000);
    QVERIFY(m_log.played.isEmpty());
}

void TstStatusAndControl::panelAfterSetup()
{
    // Starts before the window is built, so that messages about style sheets set during
    // construction are caught too.
    KyTest::MessageCapture log;
    StripWindow w;
    QVERIFY(w.strip);
    // Shows the panel and one of its buttons because Qt may not parse a widget's style sheet until
    // the widget is about to be shown.
    w.strip->controller(StatusAndControl::Panel, __LINE__, true);
    w.strip->controller(StatusAndControl::Start, __LINE__, true);
    QCoreApplication::processEvents();
    // Every style sheet of the strip and the panel is one Qt accepts.
    QCOMPARE(log.count(QStringLiteral("Could not parse")), 0);
    // Undoes the showing, so that the checks below find the panel hidden as it is after setup.
    w.strip->controller(StatusAndControl::Start, __LINE__, false);
    w.strip->controller(StatusAndControl::Strip, __LINE__, true);
    StatusAndControl::AssessData *panel = w.strip->assessData();
    QVERIFY(panel->panel);
    QVERIFY(!panel->panel->isVisible());
    // Asks for isHidden(), which reports a widget's own state. With the panel itself hidden,
    // isVisible() would be false for every child and would prove nothing.
    for (QWidget *control : panel->controls())
        if (control != panel->minutesBox())
            QVERIFY2(control->isHidden(), qPrintable(control->objectName()));
    for (QPushButton *button : panel->buttonsList())
        QVERIFY(button->isEnabled());
    QCOMPARE(panel->minutesBox()->value(), 2);
    QCOMPARE(panel->minutesBox()->objectName(), QStringLiteral("Minutes"));
    // The 2 minutes are a default on display; setting up the panel must not store them as the
    // user's choice.
    QVERIFY(!settingsFile().contains(PrefStrings::HRV_ASSESS_DURATION));
    // Strip and panel replace each other in the window, so equal minimum heights keep the layout
    // from changing when they swap.
    QCOMPARE(panel->panel->minimumHeight(), w.strip->stripWidget()->minimumHeight());
    QStringList names;
    QList<int> types;
    for (QPushButton *button : panel->buttonsList()) {
        names << button->objectName();
        types << button->property("type").toInt();
    }
    // The two lists run in the same order, so "report" carries 7 and "play" carries 0. These
    // numbers are what a button handler reads from the "type" property.
    QCOMPARE(names,
             (QStringList{"report", "delete", "done", "edit", "play", "stop", "cancel", "save"}));
    QCOMPARE(types, (QList<int>{7, 3, 4, 6, 0, 1, 2, 5}));
    saveImage(w.strip->stripWidget(), "strip-idle.png");
}

// Goes through showing and enabling separately: controller() decides what is visible, and
// controllerEnable() what can be used. Panel and strip exclude each other, while controls within
// the panel can be shown side by side.
void TstStatusAndControl::panelControls()
{
    StripWindow w;
    QVERIFY(w.strip);
    StatusAndControl::AssessData *panel = w.strip->assessData();
    Ui_Assess *form = panel->form;
    w.strip->controller(StatusAndControl::Panel, __LINE__, true);
    QVERIFY(panel->panel->isVisible());
    QVERIFY(!w.strip->stripWidget()->isVisible());

    w.strip->controller(StatusAndControl::Minutes, __LINE__, true);
    QVERIFY(form->wMinutes->isVisible());
    QVERIFY(form->lMinutes->isVisible());
    w.strip->controller(StatusAndControl::Minutes, __LINE__, false);
    QVERIFY(!form->wMinutes->isVisible());
    QVERIFY(!form->lMinutes->isVisible());
    w.strip->controller(StatusAndControl::Minutes, __LINE__, true);
    // Disables the spin box alone; its label stays enabled and the group stays visible.
    w.strip->controllerEnable(StatusAndControl::Minutes, false);
    QVERIFY(!form->spinMinutes->isEnabled());
    QVERIFY(form->lMinutes->isEnabled());
    QVERIFY(form->wMinutes->isVisible());

    w.strip->controller(StatusAndControl::Start, __LINE__, true);
    w.strip->controller(StatusAndControl::Stop, __LINE__, true);
    w.strip->controller(StatusAndControl::Report, __LINE__, true);
    QVERIFY(form->wStart->isVisible() && form->wStop->isVisible() && form->wReport->isVisible());
    w.strip->controllerEnable(StatusAndControl::Stop, false);
    QVERIFY(!form->pbStop->isEnabled());
    QVERIFY(form->pbStart->isEnabled());
    saveImage(panel->panel, "strip-panel.png");

    {
        // Lives in its own block so that it counts the messages of these two calls only. Panel and
        // Strip can be shown but not enabled or disabled, and each attempt logs one error that
        // names the function.
        KyTest::MessageCapture log;
        w.strip->controllerEnable(StatusAndControl::Panel, false);
        w.strip->controllerEnable(StatusAndControl::Strip, false);
        QCOMPARE(log.count(QStringLiteral("Internal Error")), 2);
        QCOMPARE(log.count(QStringLiteral("controllerEnable")), 2);
    }
    QVERIFY(panel->panel->isVisible());
    // 11 selects no control. Both calls must leave the panel visible and the start button enabled.
    w.strip->controllerEnable(StatusAndControl::Controller(11), false);
    w.strip->controller(StatusAndControl::Controller(11), __LINE__, false);
    QVERIFY(form->pbStart->isEnabled());
    QVERIFY(panel->panel->isVisible());

    w.strip->controller(StatusAndControl::Strip, __LINE__, true);
    QVERIFY(!panel->panel->isVisible());
    QVERIFY(w.strip->stripWidget()->isVisible());

    // The window's end of an assessment brings the strip back.
    w.strip->controller(StatusAndControl::Panel, __LINE__, true);
    w.window->assessmentData.lockAssessment(Viewmode::NoAssessmentView);
    QVERIFY(!panel->panel->isVisible());
    QVERIFY(w.strip->stripWidget()->isVisible());
}

void TstStatusAndControl::panelCallback()
{
    StripWindow w;
    QVERIFY(w.strip);
    StatusAndControl::AssessData *panel = w.strip->assessData();
    ButtonHandler handler;
    panel->setCallback(&handler, handler.callback());
    // Set twice on purpose: the second call has to replace the first, or each click would be
    // listed twice in handler.types.
    panel->setCallback(&handler, handler.callback());
    w.strip->controller(StatusAndControl::Panel, __LINE__, true);
    for (int id : {StatusAndControl::Save, StatusAndControl::Start, StatusAndControl::Delete}) {
        // Shows each button before the click, as controls start hidden and a hidden widget is no
        // valid target for a simulated click.
        w.strip->controller(StatusAndControl::Controller(id), __LINE__, true);
        QTest::mouseClick(panel->button(StatusAndControl::Controller(id)), Qt::LeftButton);
    }
    QCOMPARE(handler.types, (QList<int>{5, 0, 3}));
    // Pressing shows the button's "down" image, releasing the "active" one.
    QPushButton *save = panel->button(StatusAndControl::Save);
    // The three pictures are taken at the same size, so that they differ only in the image shown.
    const QImage active = save->icon().pixmap(37, 40).toImage();
    QTest::mousePress(save, Qt::LeftButton);
    const QImage down = save->icon().pixmap(37, 40).toImage();
    QVERIFY(down != active);
    // The release completes another click and so calls the handler again, which is why the list of
    // types was compared before.
    QTest::mouseRelease(save, Qt::LeftButton);
    QCOMPARE(save->icon().pixmap(37, 40).toImage(), active);
}

// An empty "stored" value means that nothing may be written. That is so when 0 is passed, which
// only asks for the value, and when the box already shows the wanted minutes. Otherwise the stored
// number is the one the box ends up with: 150 is held at 99 and 7.9 becomes 7.
void TstStatusAndControl::panelMinutes_data()
{
    QTest::addColumn<int>("showing");
    QTest::addColumn<double>("argument");
    QTest::addColumn<double>("result");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("0 only reads") << 5 << 0.0 << 5.0 << QVariant();
    QTest::newRow("10 on 5") << 5 << 10.0 << 10.0 << QVariant(10);
    QTest::newRow("10 on 10") << 10 << 10.0 << 10.0 << QVariant();
    QTest::newRow("150 stays at 99") << 5 << 150.0 << 99.0 << QVariant(99);
    QTest::newRow("whole minutes") << 5 << 7.9 << 7.0 << QVariant(7);
}

void TstStatusAndControl::panelMinutes()
{
    QFETCH(int, showing);
    QFETCH(double, argument);
    QFETCH(double, result);
    QFETCH(QVariant, stored);
    StripWindow w;
    QVERIFY(w.strip);
    StatusAndControl::AssessData *panel = w.strip->assessData();
    {
        // Keeps the box from announcing the starting value, so that setting it up does not look
        // like a change by the user. The stored duration is then removed, and a value found later
        // must come from the call under test.
        const QSignalBlocker quiet(panel->minutesBox());
        panel->minutesBox()->setValue(showing);
    }
    PreferencesModel *prefs = w.fixture.app.preferences();
    prefs->remove(PrefStrings::HRV_ASSESS_DURATION);
    QCOMPARE(panel->getSetSessionDuration(StatusAndControl::minutes(argument)).count(), result);
    QCOMPARE(panel->minutesBox()->value(), int(result));
    const QVariant now = prefs->get(PrefStrings::HRV_ASSESS_DURATION);
    // Compared first, because a missing value would turn into the number 0 in toInt().
    QCOMPARE(now.isNull(), stored.isNull());
    if (!stored.isNull())
        QCOMPARE(now.toInt(), stored.toInt());
}

void TstStatusAndControl::virtualSensorRun()
{
    StripWindow w;
    QVERIFY(w.strip);
    // 65 beats a minute swinging with a slow breath, at the sensor's own
    // pace, so the beats keep their intervals under load.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    SensorManager *sensor = SensorManager::getInstance();
    // The strip is connected to scores and beats before the device starts, so that it misses none
    // of them.
    QVERIFY(LiveBus::setObserver(sensor, LiveBus::Score, w.strip));
    QVERIFY(LiveBus::setObserver(sensor, LiveBus::Beat, w.strip));
    w.strip->processRecordSessionButton();
    QCOMPARE(w.window->getViewmode()->recording(), Viewmode::RecordingSessionView);
    QVERIFY(w.form->stopButton->isEnabled());

    // Created before the start, as a spy records only signals sent during its life.
    QSignalSpy started(sensor, &SensorManager::startSessionDone);
    sensor->start(Merivo::kChallengeLow, w.window->windowId());
    QVERIFY(KyTest::waitForCount(started, 1, 20000));
    QCOMPARE(started.first().first().toInt(), 1);
    // Follows the finished start; the beats and scores awaited below come after it.
    sensor->startPPG();
    QVERIFY(KyTest::waitUntil([&] { return !w.form->averageHRT->text().isEmpty(); }, 30000));
    // Has a longer limit than the heart rate, as a rate needs only a beat, while the coherence
    // figure needs a score. Both waits end as soon as the text appears.
    QVERIFY(KyTest::waitUntil([&] { return !w.form->coherenceValue->text().isEmpty(); }, 120000));
    const int rate = w.form->averageHRT->text().toInt();
    // Leaves 10 beats a minute on either side of the sensor's 65, because the rate swings with the
    // breath and the strip averages only the last few seconds.
    QVERIFY2(rate >= 55 && rate <= 75, qPrintable(w.form->averageHRT->text()));
    QVERIFY(w.form->sessionTime->text().startsWith(QLatin1String("00:")));
    QVERIFY(w.form->medCoherence->text().endsWith(QLatin1Char('%')));
    QVERIFY(w.form->coherenceBar->brush);
    saveImage(w.strip->stripWidget(), "strip-recording.png");

    // The stop button ends the session through the controller.
    QSignalSpy stopped(&w.window->controller, &DocumentController::stopSignal);
    QTest::mouseClick(w.form->stopButton, Qt::LeftButton);
    // Checked without waiting: the click must have ended the session by the time mouseClick()
    // returns.
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(w.window->getViewmode()->recording(), Viewmode::NotRecording);
    QVERIFY(!w.strip->clock().timer.isActive());
    QVERIFY(!w.form->stopButton->isEnabled());
    // The strip is destroyed with w at the end of this function while the manager lives on, so it
    // is taken off the bus before that.
    LiveBus::removeObserver(sensor, LiveBus::Score, w.strip);
    LiveBus::removeObserver(sensor, LiveBus::Beat, w.strip);
    sensor->stopPPG();
    sensor->doStopDevice(SensorManager::StopAndWait);
    QVERIFY(KyTest::waitUntil([&] { return !sensor->isRunning(); }, 20000));
}

// Creates the application object that the widgets need and runs the slots. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TstStatusAndControl)
#include "tst_statusandcontrol.moc"
