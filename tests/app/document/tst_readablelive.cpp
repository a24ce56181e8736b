// Every text of the document window can be read while a recording runs, at
// the window's minimum size, its default size and a maximized one on a
// 1600 x 1000 screen, whatever the lower panes show: the strip's figures,
// the inspector's pill and the live panes' titles, scales and curves as a
// user sees them during a session.

#include "document.h"
#include "documentfixture.h"
#include "fonts.h"
#include "paintrecord.h"
#include "recordingfixture.h"
#include "sensormanager.h"
#include "signalwait.h"
#include "splitters.h"
#include "testenvironment.h"
#include "textfit.h"
#include "virtualsensorfixture.h"

#include <QDir>
#include <QtTest>

#include <memory>

class TstReadableLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void walk_data();
    void walk();

private:
    std::unique_ptr<DocumentFixture> m_fixture;
    std::unique_ptr<RecordingWindow> m_rec;
    std::unique_ptr<KyTest::VirtualSensorPlug> m_plug;
    QSize m_defaultSize;
    int m_scores = 0;
};

using TextFit::kMaximized;

void TstReadableLive::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    // As the program does at start-up, and as X11 users see it.
    Fonts::installSubstitutes();
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    m_fixture = std::make_unique<DocumentFixture>();
    m_rec = std::make_unique<RecordingWindow>(*m_fixture, QStringLiteral("live.kydb"));
    QVERIFY(m_rec->window);
    m_defaultSize = m_rec->window->size();
    connect(SensorManager::getInstance(), &SensorManager::scoreChanged, this,
            [this] { ++m_scores; });
    m_plug = std::make_unique<KyTest::VirtualSensorPlug>(
        KyTest::VirtualSensorPlug::DirectOnly, CCoreSpace::VirtualPulseSensor::Config{}, true);
    // Run > Start, as the user starts a session.
    QAction *start = m_rec->window->MenuOptionToAction(Document::MenuStartSession);
    QVERIFY(start && start->isEnabled());
    start->trigger();
    QVERIFY(m_rec->waitForState(QStringLiteral("calibration_complete")));
    // Scores in every pane: the strip's shares, the ratio bars, the
    // accumulated score and the spectrum.
    QVERIFY(KyTest::waitUntil([this] { return m_scores >= 3; }, 120000));
    QVERIFY(m_rec->window->viewmode.isRecording());
}

void TstReadableLive::cleanupTestCase()
{
    if (m_rec && m_rec->window && m_rec->window->viewmode.isRecording()) {
        m_rec->controller->stopRecordingOrReplaying();
        QVERIFY(m_rec->waitForEnd());
    }
    m_rec.reset();
    m_plug.reset();
    m_fixture.reset();
}

void TstReadableLive::walk_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    const QList<QPair<QString, QString>> panes{
        {"Accumulated Coherence", "Coherence Ratio"},
        {"Power Spectrum", "Pulse"},
        {"Coherence Ratio", "Accumulated Coherence"},
        {"Pulse", "Power Spectrum"},
    };
    for (const char *size : {"minimum", "default", "maximized"})
        for (const auto &pair : panes)
            QTest::addRow("%s %s, %s", size, qPrintable(pair.first), qPrintable(pair.second))
                << QString::fromLatin1(size) << pair.first << pair.second;
}

void TstReadableLive::walk()
{
    QFETCH(QString, size);
    QFETCH(QString, left);
    QFETCH(QString, right);
    Document *window = m_rec->window;
    QVERIFY(window->viewmode.isRecording());
    window->splitters->populate(QStringLiteral("HRV"), left, right);
    const QSize wanted = size == QLatin1String("minimum")     ? window->minimumSize()
                         : size == QLatin1String("maximized") ? kMaximized
                                                              : m_defaultSize;
    window->resize(wanted);
    QApplication::processEvents();
    // Panes lay themselves out a millisecond after a resize; the next score
    // or beat fills them at their new size.
    const int scores = m_scores;
    QVERIFY(KyTest::waitUntil([&] { return m_scores > scores; }, 20000));
    if (size == QLatin1String("default") && left == QLatin1String("Accumulated Coherence")) {
        QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
        window->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/window-session-recording.png"));
    }
    QStringList cut = TextFit::overflows(window);
    cut << PaintRecord::problems(window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstReadableLive)
#include "tst_readablelive.moc"
