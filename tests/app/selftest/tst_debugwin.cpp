// The developer window: its beat and score lines and labels, its place
// beside the document window, and its registration for live sessions.

#include "debugwin.h"
#include "recordingfixture.h"
#include "virtualsensorfixture.h"

#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

// These are the indexes handed to valueLabel(). They have to keep the order of the window's own
// labels: a row inserted here but not there would make the tests read the wrong label.
enum Row
{
    HR = 0,
    IBI = 1,
    Score = 2,
    CP = 3,
    CS = 4
};

// QImage::save() does not create missing folders, so the folder is made first; mkpath() also
// succeeds when it already exists. KY_SCREENSHOT_DIR has to be a string literal, because it is
// joined to the slash at compile time.
QString screenshotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

// Empty parts are kept. A log of "\n857/70" gives an empty string and then "857/70", and an empty
// log still gives one empty string, so the number of written lines is size() - 1.
QStringList lines(const DebugWin &window)
{
    return window.logBox()->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

class TestDebugWin : public QObject
{
    Q_OBJECT
private slots:
    void beatLine_data();
    void beatLine();
    void scoreLine_data();
    void scoreLine();
    void linesFollowOneAnother();
    void onlyBeatsScrollToTheEnd();
    void standsLeftOfTheDocumentWindow();
    void newerWindowGetsTheNextSession();
};

// The second number of a line is the heart rate, 60000 / interval in beats per minute: 60000 / 857
// = 70.01 shows as 70. An interval of 0 has no quotient and is expected as 0.
void TestDebugWin::beatLine_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("artifact");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("heartRate");
    QTest::newRow("no beat") << 0 << 0 << "0/0"
                             << "0";
    // Any artifact value used here other than 0 brings the mark: 1 in this row, 2 in the 750 ms
    // row. The mark goes to the log line only, never to the labels.
    QTest::newRow("no beat, marked") << 0 << 1 << "0/0 (Art)"
                                     << "0";
    QTest::newRow("857 ms") << 857 << 0 << "857/70"
                            << "70";
    QTest::newRow("750 ms marked") << 750 << 2 << "750/80 (Art)"
                                   << "80";
    // 60000 / 800 is 75 exactly; 60000 / 923 = 65.005 rounds down.
    QTest::newRow("800 ms") << 800 << 0 << "800/75"
                            << "75";
    QTest::newRow("923 ms") << 923 << 0 << "923/65"
                            << "65";
    // The interval is shown as it came, but the rate is held at 0; the plain division would give
    // -12000.
    QTest::newRow("negative") << -5 << 0 << "-5/0"
                              << "0";
}

void TestDebugWin::beatLine()
{
    QFETCH(int, interval);
    QFETCH(int, artifact);
    QFETCH(QString, line);
    QFETCH(QString, heartRate);
    QWidget document;
    DebugWin window(&document);
    // The third argument, 1234, shows up in neither the line nor the labels.
    window.onRealIbi(interval, artifact, 1234);
    // Every line is written after a line break: the first line stays empty.
    QCOMPARE(window.logBox()->toPlainText(), QStringLiteral("\n") + line);
    QCOMPARE(window.valueLabel(HR)->text(), heartRate);
    QCOMPARE(window.valueLabel(IBI)->text(), QString::number(interval));
    // A beat leaves the score label untouched, and it is still empty because no score has come
    // yet.
    QCOMPARE(window.valueLabel(Score)->text(), QString());
}

// EP and CS are expected with two significant digits, padded with a zero to two characters: 0
// becomes 00, 5 becomes 05, 2.345 becomes 2.3 and 12 stays 12. Levels 0 and 1 read Low and Med;
// both 2 and -1 read High.
void TestDebugWin::scoreLine_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("accumulated");
    QTest::addColumn<float>("ep");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("cp");
    QTest::addColumn<QString>("cs");
    // cs = ln(1 + ep): ln 6 = 1.79, ln 3.345 = 1.21, ln 1.5 = 0.405.
    QTest::newRow("none yet, EP 0") << -1 << -1 << 0.0f << "S:Acc:Ep:CS:-1/-1/00/00"
                                    << "High"
                                    << "00"
                                    << "00";
    QTest::newRow("low, EP 5") << 0 << 3 << 5.0f << "S:Acc:Ep:CS:0/3/05/1.8"
                               << "Low"
                               << "05"
                               << "1.8";
    QTest::newRow("medium, EP 2.345") << 1 << 40 << 2.345f << "S:Acc:Ep:CS:1/40/2.3/1.2"
                                      << "Med"
                                      << "2.3"
                                      << "1.2";
    QTest::newRow("high, EP 0.5") << 2 << 1200 << 0.5f << "S:Acc:Ep:CS:2/1200/0.5/0.41"
                                  << "High"
                                  << "0.5"
                                  << "0.41";
    // ln(1 - 2) does not exist, so CS falls back to 00 while EP is still shown with its sign. "-2"
    // already fills two characters and gets no padding.
    QTest::newRow("negative EP") << 1 << 7 << -2.0f << "S:Acc:Ep:CS:1/7/-2/00"
                                 << "Med"
                                 << "-2"
                                 << "00";
    // ln 13 = 2.565, which two significant digits turn into 2.6.
    QTest::newRow("EP 12") << 2 << 9 << 12.0f << "S:Acc:Ep:CS:2/9/12/2.6"
                           << "High"
                           << "12"
                           << "2.6";
}

void TestDebugWin::scoreLine()
{
    QFETCH(int, level);
    QFETCH(int, accumulated);
    QFETCH(float, ep);
    QFETCH(QString, line);
    QFETCH(QString, score);
    QFETCH(QString, cp);
    QFETCH(QString, cs);
    QWidget document;
    DebugWin window(&document);
    // The array only fills the parameter: its values are not in the expected line, nor are 71.5
    // and 5000. Other tests here pass nullptr instead, so onScore() must cope without an array.
    int power[4] = {1, 2, 3, 4};
    window.onScore(level, accumulated, ep, 71.5f, power, 5000);
    QCOMPARE(window.logBox()->toPlainText(), QStringLiteral("\n") + line);
    QCOMPARE(window.valueLabel(Score)->text(), score);
    QCOMPARE(window.valueLabel(CP)->text(), cp);
    QCOMPARE(window.valueLabel(CS)->text(), cs);
    QCOMPARE(window.valueLabel(HR)->text(), QString());
}

// Beats and scores share one log but have separate labels. Three calls give four entries, the
// first one empty, and each label keeps the latest value of its own kind: 80 and 750 from the
// second beat, Med from the score between the beats.
void TestDebugWin::linesFollowOneAnother()
{
    QWidget document;
    DebugWin window(&document);
    window.onRealIbi(857, 0, 0);
    window.onScore(1, 2, 0.0f, 70.0f, nullptr, 0);
    window.onRealIbi(750, 1, 0);
    QCOMPARE(lines(window), QStringList({QString(), QStringLiteral("857/70"),
                                         QStringLiteral("S:Acc:Ep:CS:1/2/00/00"),
                                         QStringLiteral("750/80 (Art)")}));
    QCOMPARE(window.valueLabel(HR)->text(), QStringLiteral("80"));
    QCOMPARE(window.valueLabel(IBI)->text(), QStringLiteral("750"));
    QCOMPARE(window.valueLabel(Score)->text(), QStringLiteral("Med"));
}

void TestDebugWin::onlyBeatsScrollToTheEnd()
{
    QWidget document;
    // The debug window takes its height from the document window, so 400 pixels leave the log box
    // about 250, far too little for the hundred lines written below.
    document.setGeometry(400, 40, 600, 400);
    document.show();
    DebugWin window(&document);
    // The scroll bar gets a dependable range only once the window is laid out and on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 100; ++i)
        window.onRealIbi(800 + i, 0, i);
    QScrollBar *bar = window.logBox()->verticalScrollBar();
    // Without this check the next one could pass for nothing, with value and maximum both 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // This stands for a user who has scrolled back to read. Twenty scores must leave the view
    // there, and the next beat takes it to the end again.
    bar->setValue(0);
    for (int i = 0; i < 20; ++i)
        window.onScore(2, i, 3.0f, 70.0f, nullptr, i);
    QCOMPARE(bar->value(), 0);
    window.onRealIbi(900, 0, 0);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestDebugWin::standsLeftOfTheDocumentWindow()
{
    QWidget document;
    document.setGeometry(450, 60, 700, 520);
    document.show();
    // The frame's position and size are settled only when the window system has shown the window,
    // and the debug window places itself by that frame as it is built.
    QVERIFY(QTest::qWaitForWindowExposed(&document));
    DebugWin window(&document);
    QVERIFY(window.isVisible());
    // The document window serves as a reference for the position and not as a parent, so it does
    // not delete the debug window.
    QVERIFY(!window.parentWidget());
    const QRect frame = document.frameGeometry();
    // The right edge touches the document's frame: a frame at x = 450 puts the window at 250. The
    // top is that of the frame, but the height is the document's inner height, without the title
    // bar.
    QCOMPARE(window.geometry(), QRect(frame.x() - 200, frame.y(), 200, document.height()));
    QCOMPARE(window.valuePanel()->geometry(), QRect(0, 0, 200, 150));
    QCOMPARE(window.logBox()->geometry(), QRect(0, 150, 200, document.height() - 150));

    window.onRealIbi(857, 0, 0);
    window.onRealIbi(750, 1, 0);
    window.onScore(1, 12, 2.345f, 70.0f, nullptr, 0);
    const QImage image = window.grab().toImage();
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(200, document.height()));
    // The log box's own background below its lines, the window's above it.
    QCOMPARE(QColor(image.pixel(100, 150 + 300)), window.logBox()->palette().color(QPalette::Base));
    QCOMPARE(QColor(image.pixel(190, 5)), window.palette().color(QPalette::Window));
    QVERIFY(image.save(screenshotPath(QStringLiteral("debugwin.png"))));

    // Closing only hides: the window lives on.
    QPointer<DebugWin> guard(&window);
    // The guard would turn null if close() deleted the window, which must not happen to an object
    // on the stack.
    window.close();
    QVERIFY(guard);
    QVERIFY(!window.isVisible());
}

void TestDebugWin::newerWindowGetsTheNextSession()
{
    // Declared first, the virtual sensor goes last, after the window and the fixture that use it.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // The window keeps the last one it opened; the earlier one stays open.
    auto *older = new DebugWin(rec.window);
    auto *newer = new DebugWin(rec.window);
    rec.window->debugWin = older;
    rec.window->debugWin = newer;
    // Both counters are connected before the session starts, so they see the same signals as the
    // debug window from the first one on.
    QSignalSpy beats(rec.manager, &SensorManager::realIbiEvent);
    int scores = 0;
    // With newer as the context object the connection ends when newer is deleted below, while the
    // counter it writes to still exists.
    QObject::connect(rec.manager, &SensorManager::scoreChanged, newer,
                     [&scores](int, int, float, float, int *, int) { ++scores; });

    QVERIFY(rec.startAndCalibrate());
    QVERIFY(KyTest::waitUntil([&] { return scores >= 2 && beats.count() >= 5; }, 60000));
    rec.controller->stopRecordingOrReplaying();
    QVERIFY(rec.waitForEnd());
    // Queued signals are delivered before the log is compared with the counts; otherwise one side
    // could be a signal ahead.
    QCoreApplication::processEvents();

    QCOMPARE(older->logBox()->toPlainText(), QString());
    const QStringList written = lines(*newer);
    QCOMPARE(written.first(), QString());
    // Score lines are known by their prefix, and what remains after the empty first entry must be
    // beats. With 2 scores and 5 beats the log has 8 entries, and 8 - 1 - 2 = 5.
    const int scoreLines =
        int(std::count_if(written.cbegin(), written.cend(), [](const QString &l) {
            return l.startsWith(QLatin1String("S:Acc:Ep:CS:"));
        }));
    QCOMPARE(written.size() - 1 - scoreLines, beats.count());
    QCOMPARE(scoreLines, scores);
    // The last beat line and the labels agree with the last signal.
    const QList<QVariant> last = beats.last();
    QCOMPARE(newer->valueLabel(IBI)->text(), QString::number(last.at(0).toInt()));
    // The window outlives both debug windows, so its pointer is cleared before they go. They have
    // no parent and must be deleted by hand.
    rec.window->debugWin = nullptr;
    delete older;
    delete newer;
}

QTEST_MAIN(TestDebugWin)
#include "tst_debugwin.moc"
