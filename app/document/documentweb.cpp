// The document window's companion web windows: the games view inside the
// window or in a window of its own, and the cloud service's web window.

#include "clienttable.h"
#include "document.h"
#include "documentui.h"
#include "kylog.h"
#include "nubo.h"
#include "statusandcontrol.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "usermodel.h"
#include "webkitapp.h"

#include <QGridLayout>
#include <QTimer>
#include <QUrl>

// The receiver is also the connection context, so both callbacks stop by themselves once it is
// destroyed. The mute callback is connected only if statusAndControl already exists at this call;
// nothing here adds it later.
void Document::connectPageEvents(QObject *receiver, std::function<void(QString)> onStatus,
                                 std::function<void(bool)> onMute)
{
    connect(this, &Document::statusChange, receiver, std::move(onStatus));
    if (statusAndControl)
        connect(statusAndControl, &StatusAndControl::muteChange, receiver, std::move(onMute));
}

bool Document::isEmbeddedShowing()
{
    return controller.webKitState().embeddedShowing;
}

// Clears the showing flag at once, so isEmbeddedShowing() is already false when the queued stop
// runs. With the controller as the timer's context, the stop is dropped if the controller is
// destroyed first.
void Document::stopFromPage()
{
    controller.webKitState().embeddedShowing = false;
    // Not inside the page's own call: the stop reaches the page again.
    QTimer::singleShot(0, &controller, &DocumentController::stopRecordingOrReplaying);
}

void Document::setSoundtrackOK(bool ok)
{
    controller.webKitState().soundtrackOK = ok;
}

void Document::startSoundtrack()
{
    controller.startSoundtrack();
}

Statistics &Document::usageStatistics()
{
    return controller.statistics();
}

void Document::setMandalaMenuEnabled(bool enabled)
{
    setMenuEnabled(MenuZidezuz, enabled);
}

// Shows the games view in a window of its own or embedded in this one. It does nothing while the
// current web view is visible, so a repeated call cannot open a second view.
void Document::onWebKitApps(bool separate)
{
    if (!ui || (currentWebView && currentWebView->isVisible()))
        return;
    if (separate) {
        if (!separateGamesWindow) {
            // A window can't be made while another view is current. onCloseWebKit() clears
            // currentWebView, and the delayed on_separate_triggered() calls back in here, finds it
            // null and goes on to create the window.
            if (currentWebView) {
                // The hidden embedded view gives way; the window follows.
                onCloseWebKit(currentWebView);
                QTimer::singleShot(100, this, &Document::on_separate_triggered);
                return;
            }
            separateGamesWindow = new WebKitApp(this, QUrl(), true, false, false);
            connect(separateGamesWindow, &WebKitApp::closeWebKit, this, &Document::onCloseWebKit);
            currentWebView = separateGamesWindow;
            controller.setSeparateWebKitState(true);
        }
        resetSplitters(nullptr);
    } else {
        // Reparenting takes the top widget out of its place without destroying it, which makes
        // room for the embedded view.
        ui->top->setParent(invisible);
        if (!embeddedGamesView)
            embeddedGamesView = new WebKitApp(this, QUrl(), false, false, false);
        currentWebView = embeddedGamesView;
        // indexOf() gives -1 for a widget that isn't in the layout, so the view is inserted once
        // and a later call only shows it again.
        if (ui->horizontalLayout->indexOf(embeddedGamesView) < 0) {
            ui->horizontalLayout->addWidget(embeddedGamesView, 1, 0);
            embeddedGamesView->show();
            if (toolbarActions)
                toolbarActions->setInspectorCanBeShownState(false);
        }
    }
    // Both commands stay disabled for as long as the separate window exists; onCloseWebKit()
    // enables them again when that window goes.
    if (separateGamesWindow) {
        setMenuEnabled(MenuSeparate, false);
        setMenuEnabled(MenuCentral, false);
        if (toolbarActions && toolbarActions->toolbarUI)
            emit toolbarActions->toolbarUI->viewModeChanged();
        setMenuStates(viewmode);
    }
    currentWebView->show();
}

// Forgets a web window that is closing, whether its closeWebKit signal or onWebKitApps() calls.
// The pointers tell which window it is, so each comparison has to come before that pointer is
// cleared. Nothing is deleted directly here.
void Document::onCloseWebKit(WebKitApp *window)
{
    ToolbarUI *toolbar = toolbarActions ? toolbarActions->toolbarUI : nullptr;
    // Only the separate games window's going ends its share in the live data:
    // a cloud or library window closing leaves an open games window fed.
    if (window && window == separateGamesWindow) {
        using O = DocumentController;
        controller.unsetObserver(O::PulseObserver, window, __LINE__);
        controller.unsetObserver(O::BeatObserver, window, __LINE__);
        controller.unsetObserver(O::ScoreObserver, window, __LINE__);
        controller.setSeparateWebKitState(false);
        // The cleanup runs from the event loop, after this slot and the code that called it have
        // returned.
        QTimer::singleShot(1, this, &Document::cleanupSeparateWebkitWindow);
        if (toolbar)
            toolbar->enableWebkitTab(true);
        setMenuEnabled(MenuSeparate, true);
        setMenuEnabled(MenuCentral, true);
    }
    if (window != nubetaWindow && toolbar)
        emit toolbar->viewModeChanged();
    // The application window releases its library window itself.
    if (window && !window->isLibraryWindow()) {
        if (window == embeddedGamesView)
            embeddedGamesView = nullptr;
        else if (window == separateGamesWindow)
            separateGamesWindow = nullptr;
        else if (window == nubetaWindow)
            nubetaWindow = nullptr;
    }
    if (window == currentWebView)
        currentWebView = nullptr;
}

// The pointers are cleared first, so nothing can reach the window through them while it goes.
// deleteLater() lets handlers of the window that are still running finish before it is destroyed.
void Document::closeCloudWindow()
{
    WebKitApp *window = nubetaWindow;
    if (!window)
        return;
    nubetaWindow = nullptr;
    if (currentWebView == window)
        currentWebView = nullptr;
    window->hide();
    window->deleteLater();
}

// Works as a toggle: a visible window is hidden without any account check, while a hidden or new
// one is shown only after the current user has passed it. A read-only account counts as having no
// access, and its hidden window is discarded.
void Document::on_nubeta_triggered()
{
    if (nubetaWindow && nubetaWindow->isVisible()) {
        nubetaWindow->hide();
        return;
    }
    UserModel &users = controller.userModel();
    const UserId id = users.userAt(users.currentIdx())->userId();
    bool readOnly = false;
    // A window kept hidden shows the account only while it may still be seen.
    if (!ClientTable::isCloudAndHasToken(id, &readOnly) || readOnly) {
        closeCloudWindow();
        return;
    }
    if (nubetaWindow) {
        nubetaWindow->show();
        return;
    }

    const QString site = Nubo::currentWebHost();
    Nubo *cloud = controller.cloud();
    const QString token =
        cloud ? cloud->getCurrentUserToken() : ClientTable::getCloudToken(id, nullptr);
    // User id and token are percent-encoded so that their characters can't be taken for query
    // separators: a token "a+b&c" is sent as "a%2Bb%26c" and stays one value.
    const QUrl address(site + QStringLiteral("/login_device?u=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(id.toString())) +
                           QStringLiteral("&token=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(token)) +
                           QStringLiteral("&source=Kyrona"),
                       QUrl::TolerantMode);
    // The address carries the token: it opens in this window only, never in
    // the browser, whatever the screen.
    nubetaWindow = new WebKitApp(this, address, true, true, false);
    connect(nubetaWindow, &WebKitApp::closeWebKit, this, &Document::onCloseWebKit);
    nubetaWindow->show();
}

void Document::on_central_triggered()
{
    if (toolbarActions && toolbarActions->toolbarUI)
        toolbarActions->toolbarUI->tabClicked(ToolbarUI::GamesTab);
}

void Document::on_separate_triggered()
{
    if (toolbarActions && toolbarActions->toolbarUI)
        toolbarActions->toolbarUI->tabClicked(ToolbarUI::SessionTab);
    // If the tab click has already brought a web view up, this call returns at once.
    onWebKitApps(true);
}
