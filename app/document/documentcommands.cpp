// The window's own commands: deleting, saving a copy, folders and pages in
// the desktop's programs, annotations, import results, the live-data
// server's pulse stream, and the commands that only hand their work on.
#include "breathpacer.h"
#include "document.h"
#include "documentcontroller.h"
#include "filepanels.h"
#include "hrgraphcontainer.h"
#include "inspectormodel.h"
#include "kymsgbox.h"
#include "nativewidget.h"
#include "nubo.h"
#include "primarytable.h"
#include "progress.h"
#include "progressview.h"
#include "tcpxml.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "userclass.h"
#include "usermodel.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The maker's web site; its product page is under "/go/more".
const char kMakerSite[] = "https://www.merivo.com";

} // namespace

// Works along two routes. A selection in the progress view is handed to that view, which deletes
// it; without one the session in view is deleted here after a question. Both routes then empty the
// window's view of the session.
void Document::on_deleteSession_triggered()
{
    ProgressView *history = m_progress ? m_progress->progressView() : nullptr;
    if (history && !history->getSelectedSessions().isEmpty()) {
        // The progress view asks its own question.
        if (!history->deleteSessions())
            return;
    } else {
        // Cancel is the default button and every answer except Discard counts as no, so dismissing
        // the box keeps the session.
        const auto answer = KyMsgBox::question(
            this, QString(), tr("Really delete this session?"),
            KyMsgBox::StandardButtons(KyMsgBox::Cancel | KyMsgBox::Discard), KyMsgBox::Cancel);
        if (answer != KyMsgBox::Discard)
            return;
        // The table exists once the controller has opened its database; without it there is no
        // record to delete, but the view is still cleared.
        if (controller.primaryTable())
            controller.primaryTable()->deleteSession(viewmode.sessionId());
        resetAllGraphs();
    }
    // An empty SessionId goes to the view, the inspector model and the toolbar in turn, so that
    // none of them goes on pointing at a record that has just been deleted.
    setSessionInView(SessionId());
    if (controller.inspectorModel())
        controller.inspectorModel()->setSessionTimes(0, 0, 1, SessionId());
    if (toolbarActions)
        toolbarActions->updateSession(SessionId());
    resetAllGraphs();
}

void Document::on_databaseFolder_triggered()
{
    KyMsgBox::openForUser(this, QUrl::fromLocalFile(DocumentController::defaultDatabasePath()));
}

void Document::on_mediaFolder_triggered()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    KyMsgBox::openForUser(this, QUrl::fromLocalFile(documents + QStringLiteral("/Kyrona/Media")));
}

void Document::onMoreFromMerivo(bool)
{
    KyMsgBox::openForUser(this, QUrl(QLatin1String(kMakerSite) + QStringLiteral("/go/more")));
}

void Document::on_saveAs_triggered()
{
    QString name = openNewFileDialog(
        tr("Save Database As"), DocumentController::defaultDatabasePath(), QStringLiteral("kydb"));
    if (name.isEmpty())
        return;
    // The extension is added when the name lacks it: "backup" becomes "backup.kydb", while
    // "backup.kydb" stays as typed.
    if (!name.contains(QLatin1String(".kydb")))
        name += QStringLiteral(".kydb");
    // The result can be ignored here because the controller itself tells the user of success or
    // failure. It refuses a target that already exists.
    controller.saveDatabaseAs(name);
}

void Document::on_annotations_triggered()
{
    // The flag lives in the controller and flips first, since the graph and the menu text both
    // follow its new value. The text names the next action: with annotations shown it reads "Hide
    // Annotations".
    controller.showAnnotations = !controller.showAnnotations;
    if (hrGraph)
        hrGraph->graph.toggleAnnotations(controller.showAnnotations);
    if (QAction *action = MenuOptionToAction(MenuAnnotations))
        action->setText(controller.showAnnotations ? tr("Hide Annotations")
                                                   : tr("Show Annotations"));
}

void Document::onNewTag(TagItem *)
{
    // The tag itself is not looked at; its arrival is enough to make the menu item usable.
    if (QAction *action = MenuOptionToAction(MenuAnnotations))
        action->setEnabled(true);
}

void Document::importComplete(int clients, int sessions)
{
    // The message grows piece by piece: 1 client and 3 sessions give "Import Complete: 1 client, 3
    // sessions."
    QString text = tr("Import Complete: ");
    if (clients == 0 && sessions == 0) {
        text += tr("nothing imported");
    } else {
        text += clients == 1 ? tr("1 client, ") : QString::number(clients) + tr(" clients, ");
        if (sessions == 1)
            text += tr("1 session.");
        else if (sessions > 1)
            text += QString::number(sessions) + tr(" sessions.");
    }
    info(text, false);
}

void Document::onPulseEnableChanged(bool enabled)
{
    if (controller.tcpxml())
        controller.tcpxml()->sendPulse = enabled;
}

// Brings pacer, menu item and toolbar into line with the current user's stored choice. The result
// is that choice, not whether the pacer can be seen at the moment.
bool Document::setupBreathPacer()
{
    UserModel &users = controller.userModel();
    UserClass *user = users.ptrUserAt(users.currentIdx());
    const bool show = users.bShowBreath(user);
    if (breathPacer)
        breathPacer->init(show);
    QAction *action = MenuOptionToAction(MenuBreathPacer);
    if (action)
        action->setText(show ? tr("Hide Breath Pacer") : tr("Show Breath Pacer"));
    // The breath cycle time belongs to a user, so without a current one the toolbar is not
    // updated.
    if (toolbarActions && user)
        toolbarActions->updateBreathTime(user->getBreathCycleTimeMSecs());
    if (breathPacer) {
        const Viewmode::Recording recording = viewmode.recording();
        const bool mandalaShown = zidezuz && zidezuz->isVisible();
        // Each of these rules the pacer out by itself: a visible mandala, the recording applet
        // view, a replay of either kind, or games in a separate window.
        const bool usable = !mandalaShown && recording != Viewmode::RecordingAppletView &&
                            recording != Viewmode::ReplayingOtherView && !separateGamesWindow &&
                            !viewmode.isReplaying();
        // Through setShow, which keeps the user's choice and shows only the
        // marker while no session runs.
        breathPacer->setShow(usable);
        // Enabling follows the situation and the text follows the user's choice, so the item may
        // read "Hide Breath Pacer" while it is disabled.
        if (action)
            action->setEnabled(usable);
    }
    return show;
}

void Document::on_breathPacer_triggered()
{
    UserModel &users = controller.userModel();
    const int current = users.currentIdx();
    UserClass *user = users.ptrUserAt(current);
    if (!user)
        return;
    // The choice is stored before setupBreathPacer runs, because that method reads it back from
    // the user model.
    users.setShowBreath(!users.bShowBreath(user), current);
    setupBreathPacer();
}

// Commands that hand their work on -------------------------------------------------

void Document::on_startSession_triggered()
{
    controller.startRecording();
}

void Document::on_exportSessions_triggered()
{
    // The controller replaces an export window that is still open with a new one.
    controller.onExport();
}

void Document::on_progress_triggered()
{
    if (toolbarActions && toolbarActions->toolbarUI)
        toolbarActions->toolbarUI->tabClicked(ToolbarUI::ProgressTab);
}

void Document::on_assessment_triggered()
{
    // Also the target of the timer in onAssessment, which comes back through the toolbar to get a
    // fresh page after deleting the old one.
    if (toolbarActions && toolbarActions->toolbarUI)
        toolbarActions->toolbarUI->tabClicked(ToolbarUI::AssessmentTab);
}

void Document::on_inspector_triggered()
{
    if (toolbarActions)
        toolbarActions->onInspectorClicked();
}

void Document::on_journal_triggered()
{
    toggleJournal();
}

void Document::toggleJournal()
{
    if (toolbarActions)
        toolbarActions->onJournalClicked();
}

void Document::on_breathTimeForKy2_triggered()
{
    onBreathReset();
}

void Document::onBreathReset()
{
    if (breathPacer)
        breathPacer->resetTime();
}

void Document::onDoSync()
{
    // The cloud client is made after the database has opened, so there may be none to ask.
    if (Nubo *cloud = controller.cloud())
        cloud->onHousekeeping();
}
