#pragma once

#include "livedataobserver.h"
#include "userclass.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class CocoaWebKit;
class QCloseEvent;
class QWebFrame;
class QWebView;
class WebKitApp;
class WebKitHost;

// The central widget of a web window: hosts the web view at its own size
// and owns the bridge object of the view's pages.
class WebKitContainer : public QWidget
{
    Q_OBJECT
public:
    WebKitContainer(WebKitHost *host, WebKitApp *app, const QString &address, bool separate,
                    bool nubeta);
    ~WebKitContainer() override;

    CocoaWebKit *bridge() const { return m_bridge; }
    WebKitApp *app() const { return m_app; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    WebKitHost *m_host;
    WebKitApp *m_app;
    CocoaWebKit *m_bridge = nullptr;
};

// The program's one window of HTML content, in four uses: the games view
// inside the document window, the games in a separate window, the cloud
// service's web window and the content library window.
class WebKitApp : public QMainWindow, public LiveDataObserver
{
    Q_OBJECT
public:
    // The host is null for the library window. No address and not the
    // cloud window: a games view ("applet browser").
    WebKitApp(WebKitHost *document, const QUrl &address, bool separate, bool nubeta, bool library);
    ~WebKitApp() override;

    QSize sizeHint() const override;

    // The Documents folder followed by "/Kyrona/Media".
    static QString userInspirationDir();
    // Creates the user's media folder with any missing parent folders; an
    // existing folder stays untouched.
    static void makeUserInspirationDir();
    // The installed folders of the applets, their shared media and the
    // content library, with a trailing separator for the first and last.
    static QString appletsFolder();
    static QString sharedMediaDir();
    static QString libraryFolder();

    // The library page: below the installed library folder when local, else
    // below the cloud service's web site; an empty page (or one of one
    // character) is the start page "index.html".
    static QString libraryPath(bool local, const QString &page);
    // An address as it may be logged: no user, query or fragment (the cloud
    // login carries its token in the query).
    static QString loggable(const QUrl &address);
    // Whether a failed load of the web view (error domain and code) is shown
    // as a proxy error; `userProxy`: the user set a proxy in the preferences.
    static bool isProxyError(int domain, int code, bool userProxy);

    // The window shows no toolbar.
    void addToolbar() {}
    void removeToolbar() {}

    // Loads a page by its address text; empty text loads the start page.
    void gotoHTML(const QString &address);
    // Asks for an address and loads it, past the location rule.
    void goToUrl();
    // Runs script text in the page that receives the program's calls.
    void evaluateJavaScript(const QString &script);
    // The location rule for a navigation of `frame` (null: a new window).
    bool adjustLocation(QWebFrame *frame, const QUrl &address);
    void adjustTitle();
    // A load that failed, as the view reported it.
    void loadFailed(int domain, int code, const QUrl &address, bool mainFrame, const QString &text);

    bool isLibraryWindow() const { return m_library; }
    bool isNubeta() const { return m_nubeta; }
    bool isAppletBrowser() const { return m_appletBrowser; }
    // The address the window was opened with.
    QUrl initialAddress() const { return m_address; }
    QUrl homeLocation() const { return m_homeLocation; }
    int loadProgress() const { return m_loadProgress; }
    QWebView *view() const;
    CocoaWebKit *bridge() const;
    WebKitHost *host() const { return m_host; }
    QString userMediaFolder() const { return m_userMediaFolder; }
    QString sharedMediaFolder() const { return m_sharedMediaFolder; }

signals:
    void closeWebKit(WebKitApp *window);

public slots:
    void onStatusChange(QString state);
    void onMuteChange(bool muted);
    void startSession(ChallengeLevel level);
    // The page learns of a stop from the state text; nothing else goes.
    void stopSession() {}
    void onIbi(int ibi, int artifactStatus, int msecs) override;
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs) override;
    void onPpg(const QByteArray &, bool) override {}

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onLoadProgress(int percent);

    WebKitHost *m_host;
    QUrl m_address;
    bool m_separate;
    bool m_nubeta;
    bool m_library;
    bool m_appletBrowser;
    int m_loadProgress = 0;
    bool m_typedAddress = false;
    QUrl m_homeLocation;
    QString m_sharedMediaFolder;
    QString m_userMediaFolder;
    WebKitContainer *m_container = nullptr;
};
