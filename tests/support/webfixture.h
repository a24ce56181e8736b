#pragma once

#include "testenvironment.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QVariant>

#include <memory>

class QWebFrame;
class QWebView;

namespace KyTest {

// A data folder of its own for web tests: a copy of the build's staged
// HTML (applets, media samples, library), the recording applet of the
// support folder as the applet "recorder", and KYRONA_DATA_DIR pointing at
// it while the object lives.
class WebDataFolder
{
public:
    // `name` is the folder's own name inside the scratch folder.
    explicit WebDataFolder(const QString &name = QStringLiteral("data"));
    ~WebDataFolder();

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    QString appletsFolder() const { return m_path + QStringLiteral("/Contents/HTML/applets"); }
    QString libraryFolder() const { return m_path + QStringLiteral("/Contents/HTML/library"); }
    QString mediaFolder() const { return appletsFolder() + QStringLiteral("/MediaPlayer/Media"); }
    // A copy of the recording applet below the applets folder (or the
    // folder itself with an empty `folder`); its address.
    QUrl addRecorder(const QString &folder);
    // Writes `content` to `relative` below the data folder.
    bool write(const QString &relative, const QByteArray &content);
    // Sets the cloud's sites of the sites file.
    bool setSite(const QString &key, const QString &value);

private:
    ScratchDir m_scratch;
    QString m_path;
    bool m_valid = false;
    std::unique_ptr<ScopedEnvironmentVariable> m_variable;
};

// What the system's browser would have been asked to open, while the
// object lives.
class BrowserCapture : public QObject
{
    Q_OBJECT
public:
    BrowserCapture();
    ~BrowserCapture() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl &address) { opened.append(address); }
};

// A plain HTTP listener on 127.0.0.1 that answers every request with a small
// page and keeps the request targets.
class PageServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit PageServer(const QByteArray &page = QByteArray());
    QString base() const;
    QList<QByteArray> targets;
    QByteArray page;
};

// A free port on 127.0.0.1 that nothing listens on.
quint16 closedPort();
// Waits until the view's main frame has finished loading `address`.
bool waitForPage(QWebView *view, const QUrl &address, int timeoutMs = 10000);
QVariant evaluate(QWebFrame *frame, const QString &script);
// The page's log of program calls (the recording applet's window.__log).
QVariantList pageLog(QWebFrame *frame);

} // namespace KyTest
