// The progress history page in the window: building it, what it asks of
// its window, and keeping it current.
#include "applicationwindow.h"
#include "document.h"
#include "documentui.h"
#include "highdpi.h"
#include "inspector.h"
#include "inspectormodel.h"
#include "primarytable.h"
#include "progress.h"
#include "progressitems.h"
#include "progressview.h"
#include "statusandcontrol.h"
#include "userclass.h"
#include "usermodel.h"

#include <QGridLayout>
#include <QMetaObject>
#include <QTimer>

InspectorModel *Document::progressInspectorModel()
{
    return controller.inspectorModel();
}

Nubo *Document::progressCloud()
{
    return controller.cloud();
}

int Document::progressDefaultHeight()
{
    return int(double(KyHiDPI(690)));
}

void Document::setSessionClipboard(const QList<SessionId> &sessions, const UserId &user)
{
    if (ApplicationWindow *application = ApplicationWindow::instance())
        application->setSessionClipboard(this, sessions, user);
}

void Document::pasteSessionClipboard(const UserId &user)
{
    if (ApplicationWindow *application = ApplicationWindow::instance())
        application->pasteSessionClipboard(this, user);
}

// The page asks from within its own legend's handler; the page goes only
// once that handler has returned.
void Document::toggleProgressDateOrder()
{
    QTimer::singleShot(0, this, &Document::progressDateOrderToggled);
}

void Document::setUpCloudForCurrentUser()
{
    onUserAddCloud();
}

void Document::openCloudLogin()
{
    passOn(ApplicationWindow::Command::PreferencesAdvanced);
}

void Document::onProgress()
{
    resetAllGraphs();
    viewmode.setWidget(Viewmode::ProgressView);
    // The graph area leaves the central grid while the page shows.
    if (ui && ui->top && invisible)
        ui->top->setParent(invisible);

    MyGraphicsScene *scene = new MyGraphicsScene(this, this);
    Progress *page =
        new Progress(this, scene, &controller.userModel(), controller.progressDateOrder());
    delete m_progress;
    delete progressScene;
    progressScene = scene;
    m_progress = page;

    if (Inspector *inspector = controller.inspector())
        connect(page, &Progress::gotSession, inspector, &Inspector::onSessionChanged);
    if (statusAndControl)
        connect(page, &Progress::gotSession, statusAndControl, &StatusAndControl::sessionSelected);
    connect(page, &Progress::clickedSession, this,
            [this](SessionId session, bool replay) { sessionRequest(session, replay); });
    connectProgressToZidezuz();
    if (ui && ui->horizontalLayout)
        ui->horizontalLayout->addWidget(page, 0, 0);
    page->show();

    // A user who is to see the cloud once sees it on the first visit here.
    UserModel &users = controller.userModel();
    const UserClass *user = users.userAt(users.currentIdx());
    UserClass none;
    if ((user ? user : &none)->autoShowCloud()) {
        users.setAutoShowCloud(-1, false);
        QTimer::singleShot(1, this, &Document::on_nubeta_triggered);
    }
}

void Document::progressDateOrderToggled()
{
    delete m_progress;
    m_progress = nullptr;
    delete progressScene;
    progressScene = nullptr;
    controller.setProgressDateOrder(!controller.progressDateOrder());
    onProgress();
}

void Document::refreshProgress(UserId, SessionId)
{
    if (m_progress && m_progress->progressView())
        m_progress->progressView()->reset();
}

void Document::updateFromDatabase(PrimaryTable *table)
{
    if (InspectorModel *cache = controller.inspectorModel())
        cache->fromDatabase(table);
    if (m_progress)
        m_progress->reset();
}
