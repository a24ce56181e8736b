// The window's menu items follow what it does: the view shown, a recording
// or replay, the session in view, a stop under way, the progress history's
// selection and the session clipboard. They are recomputed as a whole from
// a view mode; the view-mode change rearranges the central area first.

#include "document.h"

#include "applicationwindow.h"
#include "breathpacer.h"
#include "documentui.h"
#include "hrgraphcontainer.h"
#include "inspector.h"
#include "journal.h"
#include "kyassessment.h"
#include "kylog.h"
#include "kymenuaction.h"
#include "nativewidget.h"
#include "progress.h"
#include "progressitems.h"
#include "splitters.h"
#include "statusandcontrol.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "userclass.h"
#include "viewgraphtool.h"
#include "webkitapp.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QUrl>

namespace {

// The window's own copy of a shared item: every window has its own
// application menu, so "the active window only" is this window's.
QAction *shared(Document *window, ApplicationWindow::MenuOptions option)
{
    // Without an application object there are no shared items, and callers get null. setShared()
    // then does nothing and sharedEnabled() answers false.
    return ApplicationWindow::instance() ? ApplicationWindow::sharedAction(window, option)
                                         : nullptr;
}

void setShared(Document *window, ApplicationWindow::MenuOptions option, bool enabled)
{
    if (QAction *action = shared(window, option))
        action->setEnabled(enabled);
}

bool sharedEnabled(Document *window, ApplicationWindow::MenuOptions option)
{
    QAction *action = shared(window, option);
    return action && action->isEnabled();
}

} // namespace

void Document::setMenuEnabled(MenuOptions option, bool enabled)
{
    // An option without an action ends here, so its toolbar counterpart is left as it was too.
    QAction *action = MenuOptionToAction(option);
    if (!action)
        return;
    ToolbarUI *toolbar = toolbarActions ? toolbarActions->toolbarUI : nullptr;
    switch (option) {
    case MenuInspector:
        if (toolbar)
            toolbar->enableInspector(enabled);
        action->setEnabled(enabled);
        break;
    case MenuJournal:
        action->setEnabled(enabled);
        // Follows the window's recording state and not `enabled`: the journal's session view can
        // be off while the menu item is on.
        if (journal)
            journal->setViewSessionEnabled(!viewmode.isRecording());
        if (toolbar)
            toolbar->enableJournal(enabled);
        break;
    case MenuZidezuz:
        // The mandala cannot be opened over a games view that shows.
        if ((currentWebView && currentWebView->isVisible()) ||
            (separateGamesWindow && separateGamesWindow->isVisible()))
            enabled = false;
        // Uses the value after the games check, so menu, toolbar and application agree even when
        // the caller asked for true.
        action->setEnabled(enabled);
        if (toolbarActions)
            toolbarActions->setZidezuzEnabled(enabled);
        if (ApplicationWindow *application = ApplicationWindow::instance())
            application->setZidezuzAvailable(enabled);
        break;
    default:
        action->setEnabled(enabled);
        break;
    }
}

// Works by layers: general defaults first, then the block for recording, replay or neither, then
// the rules per view. Later lines overwrite earlier ones, so the order decides the result. `mode`
// is a copy that the caller may choose, while `own` is the window's current mode; some rules read
// one and some the other.
void Document::setMenuStates(Viewmode mode)
{
    using App = ApplicationWindow;
    const Viewmode &own = viewmode;
    // Items named one by one are set on the action; lists go through
    // setMenuEnabled, so the inspector, journal and mandala controls follow.
    const auto direct = [this](MenuOptions option, bool enabled) {
        if (QAction *action = MenuOptionToAction(option))
            action->setEnabled(enabled);
    };
    const auto list = [this](std::initializer_list<MenuOptions> options, bool enabled) {
        for (MenuOptions option : options)
            setMenuEnabled(option, enabled);
    };
    const auto selectedCount = [this] {
        // Without a progress history this counts as nothing selected.
        return m_progress ? m_progress->progressView()->getSelectedSessions().size() : 0;
    };
    DocumentController::WebKitState &web = controller.webKitState();
    QMenu *games = ui ? ui->viewMenu.actions.games : nullptr;

    Ky::debug() << "Document::setMenuStates";
    web.embeddedShowing = false;
    // Off by default; the progress view below is the one place that turns it on.
    direct(MenuSelectAll, false);

    const bool notAssessment = mode.widget() != Viewmode::AssessmentView;
    // These go off in the assessment view and on in the others, as a starting point that the
    // blocks below may change.
    list({MenuExportSessions, MenuHrvScale, MenuInspector, MenuJournal, MenuZidezuz,
          MenuHrvFullScreen, MenuCompressHRVTimeScale, MenuStartSession},
         notAssessment);

    // While a stop is requested the menus stay as in a recording, whatever mode.recording() says,
    // so a new session cannot be started before the stop has finished.
    const int run = mode.stoppingState == Viewmode::StopRequested
                        ? int(Viewmode::RecordingSessionView)
                        : int(mode.recording());
    if (run == Viewmode::RecordingSessionView || run == Viewmode::RecordingAppletView) {
        // Tests mode.recording() and not `run`, because a requested stop turns `run` into a
        // session recording and would hide that an applet or another view was running.
        if (mode.recording() == Viewmode::RecordingAppletView ||
            mode.recording() == Viewmode::ReplayingOtherView || mode.separateAppletWindow) {
            if (breathPacer)
                breathPacer->setShow(false);
            direct(MenuBreathPacer, false);
            web.embeddedShowing = true;
            if (!web.isSoundtrackOK()) {
                web.soundtrackOK = false;
                controller.stopSoundtrack();
            }
        }
        Ky::debug() << "Preferences disabled";
        setShared(this, App::Preferences, false);
        // Started after a delay on the event loop. The controller is the timer's context, so a
        // pending start is dropped if the controller is destroyed.
        if (web.isSoundtrackOK())
            QTimer::singleShot(soundtrackDelayMs, &controller,
                               &DocumentController::startSoundtrack);
        setShared(this, App::Update, false);
        list({MenuBottomRight, MenuBottomLeft}, true);
        list({MenuProgress, MenuExportSessions, MenuSyncKyrona2, MenuStartSession, MenuReplay,
              MenuAssessment, MenuProgress, MenuDeleteSession, MenuSeparate, MenuUser},
             false);
        // Stop is offered until a stop is under way; after that a second request is not possible
        // from the menu.
        direct(MenuStop, own.stoppingState == Viewmode::NotStopping);
        // The two statistics flags are set and not cleared here, so showing the pacer or the
        // inspector at one of these moments is enough to mark them.
        if (breathPacer && breathPacer->isVisible())
            controller.statistics().setBoolFlag(Statistics::BreathPacerShown);
        if (toolbarActions && toolbarActions->paneHolder && toolbarActions->paneHolder->isVisible())
            controller.statistics().setBoolFlag(Statistics::InspectorShown);
        if (zidezuz)
            zidezuz->startSession();
        // Comes after the journal item was set above, which had enabled the session view by the
        // recording state alone. During a requested stop it has to be off as well.
        if (journal)
            journal->setViewSessionEnabled(false);
    } else if (run == Viewmode::ReplayingSessionView || run == Viewmode::ReplayingOtherView) {
        if (breathPacer)
            breathPacer->setShow(false);
        direct(MenuBreathPacer, false);
        Ky::debug() << "Preferences disabled";
        setShared(this, App::Preferences, false);
        list({MenuStartSession, MenuExportSessions, MenuSyncKyrona2, MenuReplay, MenuProgress,
              MenuPrint, MenuDeleteSession, MenuGames, MenuUser},
             false);
        // Stop stays available in a replay, without the check for a stop under way that a
        // recording has.
        list({MenuStop, MenuBottomLeft, MenuBottomRight}, true);
        if (journal)
            journal->setViewSessionEnabled(false);
    } else if (run == Viewmode::NotRecording) {
        Ky::debug() << "Preferences enabled";
        setShared(this, App::Preferences, true);
        web.soundtrackOK = false;
        controller.stopSoundtrack();
        if (journal)
            journal->setViewSessionEnabled(true);
        if (zidezuz)
            zidezuz->stopSession();
        direct(MenuStop, false);
        // Asking for the mandala here is still subject to setMenuEnabled(), which refuses it while
        // a games view shows.
        list({MenuStartSession, MenuZidezuz, MenuProgress, MenuExportSessions, MenuSyncKyrona2,
              MenuUser},
             true);
        // The whole games menu is switched on first, and the applet case below switches it off
        // again, so items left disabled by an earlier applet recover in the other views.
        if (games)
            enableAllItemsInMenu(true, games);

        if (mode.widget() == Viewmode::AppletView || mode.separateAppletWindow) {
            if (games)
                enableAllItemsInMenu(false, games);
            if (mode.separateAppletWindow)
                direct(MenuProgress, false);
        } else if (mode.widget() == Viewmode::ProgressView) {
            list({MenuPrint, MenuBottomLeft, MenuBottomRight}, false);
            // One selected session gives the singular text and three give the plural. With none,
            // the old text stays and the item is disabled below.
            const int selected = selectedCount();
            if (selected > 0)
                setMenuText(MenuDeleteSession, selected == 1 ? tr("Delete Selected Session")
                                                             : tr("Delete Selected Sessions"));
            direct(MenuSelectAll, true);
            Ky::debug() << "SelectAll enabled";
            direct(MenuReplay, false);
            direct(MenuDeleteSession, selected > 0);
        } else if (!mode.existingSession()) {
            list({MenuBottomLeft, MenuBottomRight}, true);
            setShared(this, App::Update, true);
            // No stored session is in view, so there is nothing to replay, print or delete.
            direct(MenuReplay, false);
            direct(MenuPrint, false);
            direct(MenuDeleteSession, false);
        } else {
            setShared(this, App::Update, true);
            list({MenuProgress, MenuReplay, MenuPrint, MenuDeleteSession, MenuBottomLeft,
                  MenuBottomRight},
                 true);
        }

        // The pacer is shown outside applets and replays. This reads the window's own mode, so it
        // does not depend on the mode passed in.
        const bool pacer = own.recording() != Viewmode::RecordingAppletView &&
                           own.recording() != Viewmode::ReplayingOtherView &&
                           !own.separateAppletWindow && !own.isReplaying();
        if (breathPacer)
            breathPacer->setShow(pacer);
        direct(MenuBreathPacer, pacer);
    }

    const bool sessionView = mode.widget() == Viewmode::SessionView;
    list({MenuBreathPacer, MenuBreathTimeForKy2}, sessionView);

    // In the progress view at most one of the two becomes true: a selection allows copying, and
    // the clipboard is consulted just when nothing is selected. With no selection and two sessions
    // on the clipboard, the paste item ends in "2". In other views, copying follows whether the
    // window shows an existing session.
    bool copy = false;
    bool paste = false;
    if (m_progress && mode.widget() == Viewmode::ProgressView) {
        if (selectedCount() > 0) {
            copy = true;
        } else {
            const int onClipboard = App::instance() ? App::instance()->sessionsInClipboard() : 0;
            if (onClipboard > 0) {
                setMenuText(MenuPaste, tr("Paste selected sessions to this user: ") +
                                           QString::number(onClipboard));
                paste = true;
            }
        }
    } else {
        copy = own.existingSession();
    }

    if (sessionView) {
        direct(MenuHrvFullScreen, true);
        // A compressed graph need not be wider than the view any more, so the width alone would
        // take the item away once compression is on; compressedHRV() keeps it available.
        const bool wider = hrGraph && hrGraph->graph.isWiderThanView();
        direct(MenuCompressHRVTimeScale,
               mode.existingSession() && (controller.compressedHRV() || wider));
    } else {
        direct(MenuHrvFullScreen, false);
        direct(MenuCompressHRVTimeScale, false);
    }
    // Fixed axes leave nothing to compress.
    if (menuEnabled(MenuCompressHRVTimeScale) && viewGraphTool &&
        viewGraphTool->form().controls->isEnabled())
        direct(MenuCompressHRVTimeScale, false);

    direct(MenuCopy, copy);
    direct(MenuPaste, paste);
    // Removes the count that an earlier call may have put into the text.
    if (!paste)
        setMenuText(MenuPaste, tr("Paste"));
    direct(MenuCut, false);
    // Printing follows copying, and this line decides over what the blocks above set.
    direct(MenuPrint, copy);

    // Can take the item away but not grant it: it goes off for a read-only user and stays on when
    // there is no current user.
    if (menuEnabled(MenuStartSession)) {
        const UserModel &users = controller.userModel();
        const UserClass *user = users.userAt(users.currentIdx());
        direct(MenuStartSession, !(user && user->isReadOnly()));
    }
    // The recording block leaves the mandala as the defaults set it, so a requested stop has to
    // turn it off here. Going through setMenuEnabled() takes the toolbar and the application
    // along.
    if (mode.stoppingState == Viewmode::StopRequested)
        setMenuEnabled(MenuZidezuz, false);
}

void Document::resetMenuStates()
{
    setMenuStates(viewmode);
}

// Reaches the menu's direct entries. A submenu is disabled through its own action, and the entries
// inside it keep their state.
void Document::enableAllItemsInMenu(bool enabled, QMenu *menu)
{
    if (!menu)
        return;
    for (QAction *action : menu->actions())
        action->setEnabled(enabled);
}

void Document::setViewMode(Viewmode::Widget widget, Viewmode::Recording recording, SessionId id)
{
    // A new view mode: every flag starts cleared.
    viewmode = Viewmode(widget, recording, id);
    onViewModeChanged();
}

// The session is set first, then the area for the new view is arranged, then the views being left
// are put away, and the menus come last. `mode` refers to the live view mode, so a change made by
// one of the handlers called on the way is seen by the tests after it.
void Document::onViewModeChanged()
{
    const Viewmode &mode = viewmode;
    setSessionInView(mode.sessionId());

    if (mode.widget() == Viewmode::SessionView && !mode.sessionId().isNull()) {
        if (statusAndControl)
            statusAndControl->setButtonSet(0);
        setMenuEnabled(MenuSeparate, false);
    } else {
        setMenuEnabled(MenuSeparate, false);
        if (mode.widget() == Viewmode::SessionView) {
            // Separate is offered in a session view with no session; a session in view and the
            // other views leave it off.
            setMenuEnabled(MenuSeparate, true);
            if (toolbarActions && toolbarActions->inspector)
                toolbarActions->inspector->onSessionChanged(mode.sessionId());
            if (statusAndControl) {
                if (mode.isRecording())
                    statusAndControl->setButtonSet(1);
                // Recording can be started just while m_runId is -1.
                statusAndControl->enableRecording(m_runId == -1);
            }
        }
    }

    QGridLayout *grid = ui ? ui->horizontalLayout : nullptr;
    switch (mode.widget()) {
    case Viewmode::SessionView:
        if (grid) {
            // Leaving the session view moves this widget to `invisible`, which takes it out of the
            // grid, so it is put back at its cell. Changing the parent also hides a widget, hence
            // the show() that follows.
            if (grid->indexOf(ui->top) < 0)
                grid->addWidget(ui->top, 0, 0);
            ui->top->show();
        }
        if (splitters) {
            if (!mode.isRecording()) {
                splitters->populate(QStringLiteral("HRV"), QStringLiteral("Accumulated Coherence"),
                                    QStringLiteral("Coherence Ratio"));
            } else if (mode.existingSession()) {
                splitters->setEnable(QStringLiteral("Spectrum Average"), true,
                                     QStringLiteral("Power Spectrum"));
                splitters->setEnable(QStringLiteral("Power Spectrum"), false,
                                     QStringLiteral("Spectrum Average"));
            }
        }
        break;
    case Viewmode::ProgressView:
        // The states are set before onProgress() runs and once more at the end of this method.
        setMenuStates(viewmode);
        onProgress();
        break;
    case Viewmode::AppletView:
        onWebKitApps(false);
        break;
    case Viewmode::AssessmentView:
        onAssessment();
        break;
    }

    if (mode.widget() != Viewmode::ProgressView && m_progress) {
        // The history is moved out of sight and kept, so it can be shown again; the assessment
        // below is deleted instead.
        m_progress->setParent(invisible);
        m_progress->statusLabel()->hide();
        m_progress->infoLabel()->hide();
        m_progress->statusPanelWidget()->hide();
    }
    if (mode.widget() != Viewmode::AssessmentView && assessmentData.assessment) {
        delete assessmentData.assessment;
        // Cleared before the calls below, so they do not find a deleted assessment. Releasing the
        // lock also comes before the final setMenuStates(), which then has the last word on the
        // menus.
        assessmentData.assessment = nullptr;
        if (statusAndControl)
            statusAndControl->reset();
        assessmentData.lockAssessment(Viewmode::NoAssessmentView);
    }
    // With a separate games window the central area is left as it is.
    if (!separateGamesWindow && grid) {
        if (mode.widget() != Viewmode::SessionView && grid->indexOf(ui->top) >= 0)
            ui->top->setParent(invisible);
        if (mode.widget() != Viewmode::AppletView) {
            if (currentWebView) {
                // Taking a widget out of a grid does not hide it or change its parent, so it has
                // to be hidden as well.
                currentWebView->hide();
                grid->removeWidget(currentWebView);
            }
            if (mode.widget() != Viewmode::AssessmentView && toolbarActions)
                toolbarActions->setInspectorCanBeShownState(true);
        }
    }
    // Has to follow the hiding of the web view: setMenuEnabled() refuses the mandala as long as
    // that view is visible.
    setMenuStates(viewmode);
}

void Document::tweakMenus()
{
    const UserModel &users = controller.userModel();
    const UserClass *user = users.userAt(users.currentIdx());
    // An empty token reports the service as unavailable. A token that is present changes nothing
    // here, and neither does a missing user.
    if (user && user->getCloudToken(nullptr).isEmpty())
        controller.serviceAvailable(false);
}

// The assessment lock -------------------------------------------------------------

Document::AssessmentData::AssessmentData(Document *document)
    : document(document)
{
    setObjectName(QStringLiteral("AssessmentData"));
}

Document::AssessmentData::~AssessmentData() = default;

Document::AssessmentData::MenuItems
Document::AssessmentData::assessmentMenuItems(Viewmode::AssessmentLockState state)
{
    // The games submenu is listed twice in the first set: inverted twice it
    // ends where it began, and the toolbar and the next menu states decide.
    if (state == Viewmode::NoAssessmentView || state == Viewmode::AssessmentRecording)
        return {{MenuAssessment, MenuGames, MenuProgress, MenuSession, MenuGames, MenuSyncKyrona2,
                 MenuUser},
                {ApplicationWindow::Preferences}};
    return {{MenuGames, MenuSyncKyrona2, MenuUser}, {}};
}

void Document::AssessmentData::lockAssessment(Viewmode::AssessmentLockState state)
{
    // Without an application object the whole lock is skipped, the document's own items and the
    // stored state included.
    if (!ApplicationWindow::instance())
        return;
    Viewmode &mode = document->viewmode;

    // The original states are saved when the lock is first taken. A change from one lock state to
    // another skips this, so it does not overwrite them with locked values. In a saved record, -1
    // marks the option that is not used.
    if (mode.assessmentLock == Viewmode::NoAssessmentView) {
        const MenuItems first = assessmentMenuItems(Viewmode::NoAssessmentView);
        for (MenuOptions option : first.first)
            savedDocumentStates.append({option, -1, document->menuEnabled(option), 0});
        for (ApplicationWindow::MenuOptions option : first.second)
            savedApplicationStates.append({-1, option, sharedEnabled(document, option), 0});
    } else if (state == Viewmode::NoAssessmentView) {
        // Restored on the actions directly, so the toolbar controls that setMenuEnabled() would
        // take along are not touched by this loop.
        for (const AssessmentMenuData &saved : qAsConst(savedDocumentStates))
            if (QAction *action = document->MenuOptionToAction(MenuOptions(saved.documentOption)))
                action->setEnabled(saved.enabled);
        savedDocumentStates.clear();
        for (const AssessmentMenuData &saved : qAsConst(savedApplicationStates))
            setShared(document, ApplicationWindow::MenuOptions(saved.applicationOption),
                      saved.enabled);
        savedApplicationStates.clear();
        // With the entries gone, the undo loop below has nothing to do after a release.
        lockEntries.clear();
        lockedApplicationOptions.clear();
        lockedDocumentOptions.clear();
    }

    // The previous state's changes are undone before the new ones.
    for (const AssessmentMenuData &entry : qAsConst(lockEntries)) {
        // The two kinds of entry store opposite values: a document entry holds the state before
        // the change, an application entry the state that was set. For Preferences, on before the
        // lock, false is stored and the negation brings back true.
        if (entry.documentOption != -1)
            document->setMenuEnabled(MenuOptions(entry.documentOption), entry.enabled);
        else
            setShared(document, ApplicationWindow::MenuOptions(entry.applicationOption),
                      !entry.enabled);
    }
    lockEntries.clear();

    // Changed after the saving and restoring above, which depend on the previous lock state.
    mode.lockAssessment(state);

    const MenuItems items = assessmentMenuItems(state);
    for (MenuOptions option : items.first) {
        // Read afresh for each option, since the items are inverted and not simply disabled: one
        // that was off is turned on.
        const bool enabled = document->menuEnabled(option);
        lockEntries.append({option, -1, enabled, state});
        lockedDocumentOptions.append(option);
        document->setMenuEnabled(option, !enabled);
    }
    for (ApplicationWindow::MenuOptions option : items.second) {
        const bool enabled = sharedEnabled(document, option);
        lockEntries.append({-1, option, !enabled, state});
        lockedApplicationOptions.append(option);
        setShared(document, option, !enabled);
    }

    if (state == Viewmode::NoAssessmentView && document->statusAndControl)
        document->statusAndControl->controller(StatusAndControl::Strip, 1, true);
    // Told last, when the mode already carries the new lock state.
    if (document->toolbarActions && document->toolbarActions->toolbarUI)
        document->toolbarActions->toolbarUI->onViewmodeStateChanged(mode);
}

void Document::lockAssessment(int state)
{
    // The number is cast without a check, so callers have to pass a value of AssessmentLockState.
    assessmentData.lockAssessment(Viewmode::AssessmentLockState(state));
}
