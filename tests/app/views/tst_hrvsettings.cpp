// The "HRV Scale" window on the real settings file of the test's home.
#include "hrvfixture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "testenvironment.h"
#include "usersettings.h"
#include "viewgraphtool.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// Each test gets a PreferencesModel of its own, installed by init() and taken out by cleanup().
// The tests then build an HrvWindow and a ViewGraphTool on it and compare three places: the form,
// the graph and the settings file.
class TstHrvSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstUse();
    void checkingAppliesTheShownSpans();
    void sixtyMinutes();
    void uncheckingReturnsToAutomatic();
    void storedValues_data();
    void storedValues();

private:
    // What the settings file holds now, read past the store.
    QVariant stored(const QString &key);

    PreferencesModel *m_prefs = nullptr;
};

void TstHrvSettings::initTestCase()
{
    // The tests remove and write keys in the settings file, so a home that is not isolated must
    // stop the run here. Qt Test runs no test function once initTestCase() has failed.
    QVERIFY(KyTest::isIsolatedHome());
}

void TstHrvSettings::init()
{
    m_prefs = new PreferencesModel;
    // The file outlives each test, so the keys an earlier test stored are removed before the next
    // window reads them.
    for (const QString &key : {PrefStrings::HRV_MANUAL_OVERRIDE, PrefStrings::HRV_BPM_RANGE,
                               PrefStrings::HRV_RANGE_MINUTES})
        m_prefs->remove(key);
    m_prefs->sync();
    UserSettings::install(m_prefs);
}

void TstHrvSettings::cleanup()
{
    // Uninstalled before the delete, so that UserSettings does not keep a pointer to a deleted
    // model.
    UserSettings::install(nullptr);
    delete m_prefs;
    m_prefs = nullptr;
}

QVariant TstHrvSettings::stored(const QString &key)
{
    // Pending changes must reach the file before a second QSettings object reads it. A key that is
    // absent gives an invalid QVariant, which the tests use to show that nothing was written.
    m_prefs->sync();
    QSettings file(m_prefs->fileName(), QSettings::IniFormat);
    return file.value(key);
}

void TstHrvSettings::firstUse()
{
    HrvWindow w;
    ViewGraphTool tool(&w.window, &w.host);
    Ui_GraphTool &ui = tool.form();
    QVERIFY(!tool.isVisible());
    QVERIFY(!ui.overrideCheckBox->isChecked());
    QVERIFY(!ui.controls->isEnabled());
    QCOMPARE(ui.timeTickSetting->currentText(), QStringLiteral("2"));
    QCOMPARE(ui.hrvTickSetting->currentText(), QStringLiteral("30"));
    QCOMPARE(ui.timeTickSetting->count(), 8);
    // Index 7 is the eighth entry. An index past the end would give an empty string, so this also
    // shows that the list is long enough.
    QCOMPARE(ui.hrvTickSetting->itemText(7), QStringLiteral("200"));
    QCOMPARE(tool.windowTitle(), QStringLiteral("HRV Scale"));
    QCOMPARE(tool.objectName(), QStringLiteral("GraphTool"));
    QCOMPARE(tool.size(), QSize(184, 182));
    // In 8 bits 0.9 becomes 229/255 = 0.898 or 230/255 = 0.902, and both lie within the 0.005
    // allowed.
    QVERIFY(std::abs(tool.windowOpacity() - 0.9) < 0.005); // kept in 8 bits
    QVERIFY(tool.windowFlags().testFlag(Qt::Tool));
    QVERIFY(tool.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!tool.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(ui.overrideCheckBox->geometry(), QRect(10, 150, 151, 16));
    QCOMPARE(ui.controls->geometry(), QRect(10, 20, 161, 111));
    QCOMPARE(ui.overrideCheckBox->font().pixelSize(), 11);
    QCOMPARE(ui.label->font().pixelSize(), 11);
    QCOMPARE(ui.label_4->font().pixelSize(), 8);
    QCOMPARE(ui.hrvTickSetting->font().pixelSize(), 10);
    // Every label's text fits its width.
    for (QLabel *label : tool.findChildren<QLabel *>())
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));

    // The window is moved away from the top of the screen, so that a tool left at y 0 cannot pass
    // for one lined up with the window.
    w.window.move(0, 120);
    tool.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tool));
    QCOMPARE(tool.pos(), QPoint(0, w.window.geometry().top()));
    ui.overrideCheckBox->setChecked(true);
    saveScreenshot(tool.grab().toImage(), QStringLiteral("hrv-scale-window.png"));
    QVERIFY(!stored(PrefStrings::HRV_RANGE_MINUTES).isValid());
}

void TstHrvSettings::checkingAppliesTheShownSpans()
{
    HrvWindow w;
    HRV &g = w.graph();
    ViewGraphTool tool(&w.window, &w.host);
    QSignalSpy changed(&tool, &ViewGraphTool::manualOverrideSig);
    tool.form().overrideCheckBox->setChecked(true);
    // One check must give one signal, although it changes the controls, both spans and the stored
    // flag.
    QCOMPARE(changed.size(), 1);
    QVERIFY(tool.form().controls->isEnabled());
    QCOMPARE(g.manualBpmSpan(), 30);
    QCOMPARE(g.manualTimeSpan().count(), 120.0);
    // The 2 minutes shown are 120 s spread over 760 pixels, about 6.33 pixels for each second.
    QCOMPARE(g.pixelsPerSecond(), 760.0 / 120);
    QCOMPARE(g.tickSeconds(), 15.0);
    QCOMPARE(g.topBpm() - g.bottomBpm() <= 40, true);
    // 2 is Qt::Checked: the file holds the check state and not a boolean, so unchecking stores 0.
    QCOMPARE(stored(PrefStrings::HRV_MANUAL_OVERRIDE).toInt(), 2);
    // Checking applies the shown spans without storing them.
    QVERIFY(!stored(PrefStrings::HRV_RANGE_MINUTES).isValid());
    QVERIFY(!stored(PrefStrings::HRV_BPM_RANGE).isValid());
}

void TstHrvSettings::sixtyMinutes()
{
    HrvWindow w;
    HRV &g = w.graph();
    ViewGraphTool tool(&w.window, &w.host);
    tool.form().overrideCheckBox->setChecked(true);
    // With the override checked, a new choice goes to the graph and to the file at once. The box
    // counts minutes and the graph seconds: 60 becomes 3600, with a tick every 300 s.
    tool.form().timeTickSetting->setCurrentText(QStringLiteral("60"));
    QCOMPARE(g.manualTimeSpan().count(), 3600.0);
    QCOMPARE(g.tickSeconds(), 300.0);
    QCOMPARE(stored(PrefStrings::HRV_RANGE_MINUTES).toInt(), 60);
    tool.form().hrvTickSetting->setCurrentText(QStringLiteral("75"));
    QCOMPARE(g.manualBpmSpan(), 75);
    QCOMPARE(stored(PrefStrings::HRV_BPM_RANGE).toInt(), 75);
}

void TstHrvSettings::uncheckingReturnsToAutomatic()
{
    HrvWindow w;
    HRV &g = w.graph();
    ViewGraphTool tool(&w.window, &w.host);
    tool.form().overrideCheckBox->setChecked(true);
    tool.form().timeTickSetting->setCurrentText(QStringLiteral("10"));
    tool.form().overrideCheckBox->setChecked(false);
    QVERIFY(!tool.form().controls->isEnabled());
    // A span of zero means automatic scaling on the graph. The stored minutes and the shown choice
    // stay at 10, so checking the box again can start from them.
    QCOMPARE(g.manualBpmSpan(), 0);
    QCOMPARE(g.manualTimeSpan().count(), 0.0);
    QCOMPARE(stored(PrefStrings::HRV_MANUAL_OVERRIDE).toInt(), 0);
    QCOMPARE(stored(PrefStrings::HRV_RANGE_MINUTES).toInt(), 10);
    QCOMPARE(tool.form().timeTickSetting->currentText(), QStringLiteral("10"));
}

void TstHrvSettings::storedValues_data()
{
    QTest::addColumn<QVariant>("bpm");
    QTest::addColumn<QVariant>("minutes");
    QTest::addColumn<QString>("bpmShown");
    QTest::addColumn<QString>("minutesShown");
    // 35 is not among the choices, so the box falls back to 30, while 5 is found and shown.
    QTest::newRow("35 matches nothing") << QVariant(35) << QVariant(5) << "30"
                                        << "5";
    QTest::newRow("both match") << QVariant(100) << QVariant(20) << "100"
                                << "20";
}

void TstHrvSettings::storedValues()
{
    QFETCH(QVariant, bpm);
    QFETCH(QVariant, minutes);
    // Stored before the window and the tool are made, because both take their first values from
    // the settings.
    m_prefs->set(PrefStrings::HRV_MANUAL_OVERRIDE, 2);
    m_prefs->set(PrefStrings::HRV_BPM_RANGE, bpm);
    m_prefs->set(PrefStrings::HRV_RANGE_MINUTES, minutes);
    HrvWindow w;
    ViewGraphTool tool(&w.window, &w.host);
    QVERIFY(tool.form().overrideCheckBox->isChecked());
    QVERIFY(tool.form().controls->isEnabled());
    QTEST(tool.form().hrvTickSetting->currentText(), "bpmShown");
    QTEST(tool.form().timeTickSetting->currentText(), "minutesShown");
    // A new graph starts with the stored spans.
    QCOMPARE(w.graph().manualBpmSpan(), bpm.toInt());
    // Minutes become seconds, so 5 gives 300. In the row with 35 the graph keeps 35 while the box
    // shows 30: filling the form does not push its fallback into the graph.
    QCOMPARE(w.graph().manualTimeSpan().count(), minutes.toInt() * 60.0);
}

QTEST_MAIN(TstHrvSettings)
#include "tst_hrvsettings.moc"
