#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QUrl>

class Document;
class QCloseEvent;
class QWebView;

// The window of HTML content. So far only its content-library use is built:
// the window loads its address in a web view and, when a library page
// cannot be loaded, falls back to the local library's start page. The games
// views and the cloud window reach it once the applets exist.
class WebKitApp : public QMainWindow
{
    Q_OBJECT
public:
    WebKitApp(Document *document, const QUrl &address, bool separate, bool nubeta, bool library);
    ~WebKitApp() override;

    // The Documents folder followed by "/Kyrona/Media".
    static QString userInspirationDir();
    // Creates the user's media folder with any missing parent folders; an
    // existing folder stays untouched.
    static void makeUserInspirationDir();

    // The library page: below the installed library folder when local, else
    // below the cloud service's web site; an empty page (or one of one
    // character) is the start page "index.html".
    static QString libraryPath(bool local, const QString &page);
    // The cloud service's web site; tests point it at a local server.
    static QString cloudWebSite();
    static void setCloudWebSite(const QString &address);

    // The window shows no toolbar.
    void addToolbar() {}
    void removeToolbar() {}

    bool isLibraryWindow() const { return m_library; }
    // The address the window was opened with.
    QUrl initialAddress() const { return m_address; }
    QWebView *view() const { return m_view; }

signals:
    void closeWebKit(WebKitApp *window);

public slots:
    // The live values a recording or replay hands a games view; the applets
    // that show them are not built yet, so they go nowhere.
    void onScore(int, int, float, float, int *, int) {}
    void onIbi(int, int, int) {}
    void onPpg(QByteArray, bool) {}

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onLoadFinished(bool ok);

    Document *m_document;
    QUrl m_address;
    bool m_separate;
    bool m_nubeta;
    bool m_library;
    QWebView *m_view = nullptr;
    bool m_fellBack = false;
};
