// The developer commands of the document window, reached by hidden
// shortcuts only.

#include "developercommands.h"

#include "applicationwindow.h"
#include "debugwin.h"
#include "document.h"
#include "inspector.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "mactoolbarfunctions.h"
#include "nubo.h"
#include "testsuite.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "usermodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

// The source name that dumpJSON and performance give to the debug log.
const char kSource[] = "sources/document";

ApplicationWindow *app()
{
    return ApplicationWindow::instance();
}

// False as well when no application window is installed.
bool internalTesting()
{
    return app() && app()->internalTesting();
}

// The measurement's state is one for the whole program: every chain, in any
// window, counts into it.
struct Performance
{
    // Empty until setClock installs one; nowSeconds then reads the system time.
    DeveloperCommands::Clock clock;
    bool started = false;
    qint64 windowStart = 0;
    // Turns null by itself if the label is destroyed elsewhere, so performance and deleteLabel
    // never touch a freed one.
    QPointer<QLabel> label;
    // Whether the current window of the measurement also paints the label; it flips each time a
    // window closes.
    bool labelMode = false;
    int shown = 0;
    int passes = 0;
};

Performance &performanceState()
{
    static Performance state;
    return state;
}

qint64 nowSeconds()
{
    const Performance &state = performanceState();
    return state.clock ? state.clock() : QDateTime::currentSecsSinceEpoch();
}

void logOverride(const char *level)
{
    if (internalTesting())
        Ky::info() << "coherenceOverride" << level;
}

// Runs as a post routine while the application object is being destroyed, since a widget may not
// outlive it. Deleting a null pointer does nothing.
void deleteLabel()
{
    delete performanceState().label.data();
}

// A cloud record as it may be logged: the password and every token masked,
// and any other occurrence of the secrets themselves as well.
QString maskedRecord(QString record, const QStringList &secrets)
{
    // Group 1 keeps the key and its colon; the rest matches a quoted value, stepping over escaped
    // characters so that an inner \" does not end it. "CloudToken":"a\"b" becomes
    // "CloudToken":"********".
    static const QRegularExpression member(
        QStringLiteral("(\"(?:Password|Token|[A-Za-z]*Token)\":)\"(?:[^\"\\\\]|\\\\.)*\""));
    record.replace(member, QStringLiteral("\\1\"********\""));
    for (const QString &secret : secrets) {
        // Replacing an empty string would insert the mask between all the characters of the
        // record.
        if (!secret.isEmpty())
            record.replace(secret, QStringLiteral("********"));
    }
    return record;
}

} // namespace

namespace DeveloperCommands {

void setClock(Clock clock)
{
    performanceState().clock = std::move(clock);
}

} // namespace DeveloperCommands

void Document::setInternalTesting()
{
    if (app())
        app()->setInternalTesting(true);
    KyMsgBox::information(nullptr, QString(), tr("Internal Testing enabled."), KyMsgBox::Ok);
    Ky::info() << "internalTestingAllowed";
}

void Document::enableVFuture()
{
    KyMsgBox::warning(nullptr, QString(),
                      tr("Kyrona Pro future features are now enabled.  While undocumented and "
                         "unsupported, we would appreciate your feedback."),
                      KyMsgBox::Ok);
    Ky::info() << "Enable future features";
}

void Document::overrideCoherenceLow()
{
    logOverride("LOW");
}

void Document::overrideCoherenceMed()
{
    logOverride("MEDIUM");
}

void Document::overrideCoherenceHigh()
{
    logOverride("HIGH");
}

void Document::overrideCoherenceOff()
{
    logOverride("OFF");
}

void Document::testSuite()
{
    if (internalTesting())
        new Testsuite(this, *controller.database());
}

void Document::testShowsInspector(bool shown)
{
    // The click toggles the pane, so it is sent only when the present state differs from the
    // wanted one.
    if (toolbarActions && toolbarActions->isInspectorShown() != shown)
        toolbarActions->onInspectorClicked();
}

void Document::testOpensProgress()
{
    ToolbarUI *toolbar = toolbarActions ? toolbarActions->toolbarUI : nullptr;
    if (!toolbar)
        return;
    // The tab is found by its tooltip, whatever its position, and the search stops at the first
    // match.
    for (int type = ToolbarUI::SessionTab; type <= ToolbarUI::AssessmentTab; ++type) {
        TabButton *button = toolbar->tab(type);
        if (!button || button->toolTip() != QLatin1String("Review Progress"))
            continue;
        // The toolbar model hears of the tab before the button itself is clicked.
        if (button->macToolbar)
            button->macToolbar->tabClicked(ToolbarUI::ButtonTypes(button->info.buttonId));
        button->click();
        return;
    }
}

void Document::testOpensDatabase(const QString &path)
{
    if (ApplicationWindow *application = app())
        application->openDatabase(path);
}

void Document::debugWindow()
{
    // The window joins the live data when the sensor next runs. A second
    // press brings back the one the window has, which stays registered.
    if (!internalTesting())
        return;
    if (debugWin) {
        debugWin->show();
        debugWin->raise();
        return;
    }
    // The destructor of this window deletes it.
    debugWin = new DebugWin(this);
}

void Document::dumpJSON()
{
    const QByteArray window = objectName().toLatin1();
    Nubo *cloud = controller.cloud();
    UserModel &users = controller.userModel();
    const UserClass *user = users.userAt(users.currentIdx());
    QString record;
    // Without a cloud client the record stays empty and an empty line is logged.
    if (cloud)
        record = cloud->userToJSON(user->userId(), Nubo::ReqUserWrite);
    // These values are masked wherever they turn up in the record, also outside the members that
    // the pattern knows.
    const QStringList secrets{user->getCloudToken(nullptr), user->localPassword(),
                              QString::fromUtf8(user->identity().password)};
    Ky::debug(kSource, __LINE__, "dumpJSON", window.constData()) << maskedRecord(record, secrets);
    if (cloud && toolbarActions && toolbarActions->inspector)
        cloud->dumpSessionInJSON(toolbarActions->inspector->selectedSession());
}

// Measures how often the event loop comes round. Each pass queues the next with a zero timer and
// every two seconds or more the count is logged, in turn without and with a label repaint. Nothing
// ends a chain but the deletion of its window, and calling the command again adds another chain to
// the same count.
void Document::performance()
{
    Performance &state = performanceState();
    if (!state.started) {
        state.started = true;
        state.windowStart = nowSeconds();
        auto *label = new QLabel;
        label->setGeometry(20, 20, 300, 25);
        label->show();
        // Put behind the other windows, so that it does not cover the work.
        label->lower();
        state.label = label;
        qAddPostRoutine(deleteLabel);
    }
    // The label may be gone while the chains still run.
    if (state.labelMode && state.label) {
        state.label->setText(QString::number(state.shown % 10));
        // Paints at once; setText alone would only schedule a paint, and the cost of painting is
        // what this mode adds.
        state.label->repaint();
    }
    const qint64 now = nowSeconds();
    // A pass that comes late still closes the window.
    if (now >= state.windowStart + 2) {
        // The new window starts at the present second, not at the old start plus two: with a start
        // of 100 and a pass at 105, the next one closes at 107 or later.
        state.windowStart = now;
        const QByteArray window = objectName().toLatin1();
        Ky::debug(kSource, __LINE__, "performance", window.constData())
            << "performance" << state.shown
            << (state.labelMode ? " with UI write" : " no UI write");
        state.labelMode = !state.labelMode;
        state.shown = 0;
        state.passes = 0;
    }
    // After one, two and three passes shown is 1, 3 and 5 while passes is 2, 4 and 6, so the
    // logged figure is twice the passes less one. The pass that closes a window counts as the
    // first of the next.
    state.shown = state.passes + 1;
    state.passes += 2;
    // Bound to this window, so a queued pass is dropped when the window is deleted.
    QTimer::singleShot(0, this, &Document::performance);
}

void Document::onLogType()
{
    if (ApplicationWindow *application = app())
        application->chooseLogType(this);
}

void Document::onSetLogLevel()
{
    passOn(ApplicationWindow::Command::SetLogLevel);
}

void Document::on_library_triggered()
{
    passOn(ApplicationWindow::Command::Library);
}
