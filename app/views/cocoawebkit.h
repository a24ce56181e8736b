#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>

class QWebView;
class WebKitApp;
class WebKitContainer;
class WebKitHost;

// The web page of a web window: hands navigation, new-window requests and
// load failures to the window, and names the program in the user agent.
class KyWebPage : public QWebPage
{
    Q_OBJECT
public:
    KyWebPage(WebKitApp *app, QObject *parent);

    bool supportsExtension(Extension extension) const override;
    bool extension(Extension extension, const ExtensionOption *option,
                   ExtensionReturn *output) override;

protected:
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                 NavigationType type) override;
    QWebPage *createWindow(WebWindowType type) override;
    QString userAgentForUrl(const QUrl &url) const override;

private:
    WebKitApp *m_app;
};

// The bridge between the applet pages of a games view and the program. Its
// public slots and the key "sharedValue" are all a page reaches through
// "controlPlugin": everything else the program calls is plain C++, so no
// page can call it. It enters only frames that show a local file below the
// applets folder.
class CocoaWebKit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant sharedValue READ sharedValue WRITE setSharedValue)
public:
    CocoaWebKit(WebKitHost *host, WebKitApp *app);
    ~CocoaWebKit() override;

    // Sets up the web view in `container` and loads the first page.
    void startWithRect(const QRect &rect, WebKitContainer *container, bool separate,
                       const QString &address, bool nubeta);
    // Empty text: the start page.
    void load(const QString &address);
    QUrl startPageUrl() const;

    // Program to page; each call goes only while the page is active.
    void setStatus(const QString &state);
    void setSound(bool muted);
    void setChallengeLevel(int level);
    void onIbi(int ibi, int artifactStatus, int msecs);
    void onScore(int curScore, int curAScore, float curEp, float curHrt);
    // Calls `function` of the page's window with these arguments; nothing
    // when no applet page receives calls or it lacks the function.
    void callPage(const QString &function, const QJsonArray &arguments);
    void evaluate(const QString &script);

    // The media list of the user's or the shared folder, handed to the page.
    void enumerateInspiration(const QStringList &filters, const QString &countFunction,
                              const QString &itemFunction);
    // The page's address below the applets folder; empty for any other page.
    QString appletAddress() const;
    // True for a local file below `folder` (canonical paths, symbolic links
    // resolved).
    static bool isFileBelow(const QUrl &address, const QString &folder);
    // Text as a script string literal.
    static QString scriptLiteral(const QString &text);

    QWebView *webView() const { return m_webView; }
    QWebFrame *scriptFrame() const { return m_scriptFrame; }
    bool appletBrowser() const { return m_appletBrowser; }
    bool separateAppletBrowser() const { return m_separateAppletBrowser; }
    bool nubeta() const { return m_nubeta; }
    double achieve() const { return m_achieve; }
    QString title() const { return m_title; }
    QString path() const { return m_path; }

    // The open key holds nothing.
    QVariant sharedValue() const { return QVariant(); }
    void setSharedValue(const QVariant &) {}

public slots:
    void getInspirationImages();
    void getInspirationSounds();
    void soundtrackOK();
    void stopSession();
    // Open to pages, but a page cannot start a session.
    void startSession();

protected:
    // A page's deleteLater() must not take the bridge away.
    bool event(QEvent *event) override;

private:
    bool pageActive(bool stopping) const;
    void watchFrame(QWebFrame *frame);
    void windowObjectCleared(QWebFrame *frame);

    WebKitHost *m_host;
    WebKitApp *m_app;
    WebKitContainer *m_container = nullptr;
    QWebView *m_webView = nullptr;
    QPointer<QWebFrame> m_scriptFrame;
    bool m_appletBrowser = false;
    bool m_separateAppletBrowser = false;
    bool m_nubeta = false;
    QString m_startPage;
    QString m_path;
    QString m_protocol;
    double m_achieve = 0.0;
    QString m_title;
    QUrl m_url;
};
