// The assessment panel of a real window's session strip as a running
// assessment sets it, state by state, for both kinds.
#include "assessmentview.h"
#include "document.h"
#include "documentfixture.h"
#include "onesession.h"
#include "preferencesmodel.h"
#include "statusandcontrol.h"
#include "usersettings.h"

#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace KyAssess;
using C = StatusAndControl;

// Makes a list of ids usable as a column type, since test data travels from the table to QFETCH
// through Qt's meta-type system.
Q_DECLARE_METATYPE(QList<int>)

class TstAssessmentPanel : public QObject
{
    Q_OBJECT
private slots:
    // Slot and table are paired by name: Qt Test runs panelByState once per row that
    // panelByState_data adds.
    void panelByState_data();
    void panelByState();
};

// The shown list of a row is complete, so an id missing from it must be hidden. The enabled and
// disabled lists may leave an id out, and its enabled state then goes unchecked, as for Minutes in
// the HRV measuring row.
void TstAssessmentPanel::panelByState_data()
{
    QTest::addColumn<bool>("hrv");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QList<int>>("enabled");
    QTest::addColumn<QList<int>>("disabled");

    // States are entered in list order, so a later state is reached through the earlier ones. Rows
    // that need one more append it to a copy of these constants.
    const QList<int> calibrating{OneSession::Calibrating};
    const QList<int> measuring{OneSession::Calibrating, OneSession::Measuring};
    QTest::newRow("HRV idle") << true << QList<int>{} << QList<int>{C::Start, C::Stop, C::Minutes}
                              << QList<int>{C::Start, C::Minutes} << QList<int>{C::Stop};
    QTest::newRow("HRV calibrating")
        << true << calibrating << QList<int>{C::Start, C::Stop, C::Minutes} << QList<int>{}
        << QList<int>{C::Start, C::Stop, C::Minutes};
    QTest::newRow("HRV measuring") << true << measuring << QList<int>{C::Start, C::Stop, C::Minutes}
                                   << QList<int>{C::Stop} << QList<int>{C::Start};
    QTest::newRow("HRV reviewing")
        << true << (QList<int>(measuring) << OneSession::Reviewing)
        << QList<int>{C::Edit, C::Report, C::Done} << QList<int>{C::Edit} << QList<int>{};
    QTest::newRow("HRV done") << true << (QList<int>(measuring) << OneSession::Done)
                              << QList<int>{C::Start, C::Stop} << QList<int>{}
                              << QList<int>{C::Start, C::Stop};
    QTest::newRow("deep breathing idle") << false << QList<int>{} << QList<int>{C::Start, C::Stop}
                                         << QList<int>{C::Start} << QList<int>{C::Stop};
    // The deep breathing kind shows Cancel instead of Stop while calibrating, and its rows go from
    // Calibrating straight to Done.
    QTest::newRow("deep breathing calibrating")
        << false << calibrating << QList<int>{C::Start, C::Cancel} << QList<int>{}
        << QList<int>{C::Start, C::Cancel};
    QTest::newRow("deep breathing done")
        << false << (QList<int>(calibrating) << OneSession::Done) << QList<int>{C::Start, C::Stop}
        << QList<int>{} << QList<int>{C::Start, C::Stop};
}

void TstAssessmentPanel::panelByState()
{
    QFETCH(bool, hrv);
    QFETCH(QList<int>, states);
    QFETCH(QList<int>, shown);
    QFETCH(QList<int>, enabled);
    QFETCH(QList<int>, disabled);

    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    StatusAndControl *strip = window->statusAndControl;
    QVERIFY(strip);
    // Set before the session's setup, so that the idle HRV row can find 3 in the minutes box.
    if (PreferencesModel *prefs = UserSettings::store())
        prefs->set(QStringLiteral("HrvAssessmentDuration"), 3);

    AssessmentView view;
    view.pageSize = QSize(1100, 700);
    view.statusStrip = strip;
    OneSession *session =
        hrv ? static_cast<OneSession *>(new HRVSession(&view)) : new OneMinuteDeepSession(&view);
    QVERIFY(session->setup());
    // The idle rows have no states, so they test what setup alone leaves on the panel.
    for (int state : states)
        session->enterState(OneSession::State(state));

    C::AssessData *panel = strip->assessData();
    // The ids from Start to Minutes are walked as one unbroken range. Minutes is a spin box with
    // an accessor of its own.
    for (int id = C::Start; id <= C::Minutes; ++id) {
        QWidget *control = id == C::Minutes ? static_cast<QWidget *>(panel->minutesBox())
                                            : panel->button(C::Controller(id));
        QVERIFY(control);
        QWidget *container = nullptr;
        for (QWidget *candidate : panel->controls())
            if (!container && candidate->property("type").toInt() == id)
                container = candidate;
        QVERIFY(container);
        // isHidden asks for the container's own flag, whereas isVisible would also depend on its
        // parent windows being shown.
        QVERIFY2(!container->isHidden() == shown.contains(id), qPrintable(QString::number(id)));
        if (enabled.contains(id))
            QVERIFY2(control->isEnabled(), qPrintable(QString::number(id)));
        if (disabled.contains(id))
            QVERIFY2(!control->isEnabled(), qPrintable(QString::number(id)));
    }
    if (hrv && states.isEmpty())
        QCOMPARE(panel->minutesBox()->value(), 3);
    // An HRV session that goes away must take the minutes control off the strip with it.
    delete session;
    if (hrv) {
        // The loop above has already proved that a control of this type exists, so this one cannot
        // pass by finding nothing.
        for (QWidget *candidate : panel->controls()) {
            if (candidate->property("type").toInt() == C::Minutes) {
                QVERIFY(candidate->isHidden());
                break;
            }
        }
    }
}

QTEST_MAIN(TstAssessmentPanel)
#include "tst_assessmentpanel.moc"
