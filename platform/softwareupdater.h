#pragma once

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkReply;

// What the updater tells the program about one check.
class UpdaterDelegate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // A newer version than the running one, with its download page (https).
    virtual void updaterDidFindValidUpdate(const QString &version, const QUrl &downloadPage) = 0;
    virtual void updaterDidNotFindUpdate() = 0;
    virtual void updaterDidAbortWithError(const QString &error) = 0;
};

// The software-update stand-in: one HTTPS GET of a small JSON version feed,
// {"version": "3.6.2", "page": "https://..."}, compared with the running
// version number by number. It never downloads or runs anything else, never
// follows a redirect off HTTPS, never accepts a certificate the system (or a
// test CA added to the default configuration) does not trust, and makes one
// request per check.
class SoftwareUpdater : public QObject
{
    Q_OBJECT
public:
    // The one updater of the process.
    static SoftwareUpdater *sharedUpdater();

    // Not owned; a check reports to the one set when it began, as long as
    // that one is there and no other was set since.
    void setDelegate(UpdaterDelegate *delegate) { m_delegate = delegate; }
    UpdaterDelegate *delegate() const { return m_delegate; }
    void setFeedUrl(const QUrl &feed) { m_feed = feed; }
    void setCurrentVersion(const QString &version) { m_current = version; }
    void setProxy(const QNetworkProxy &proxy) { m_manager.setProxy(proxy); }

    void checkForUpdates();

    // Negative, 0 or positive as `a` is older than, the same as or newer than
    // `b`; missing numbers count as 0. Nothing when a part is no number.
    static std::optional<int> compareVersions(const QString &a, const QString &b);

    // The largest feed read, in bytes.
    static constexpr qint64 kFeedLimit = 16 * 1024;
    static constexpr int kTimeoutMs = 30000;

private:
    SoftwareUpdater() = default;
    void finished(QNetworkReply *reply, UpdaterDelegate *delegate);
    static void abort(UpdaterDelegate *delegate, const QString &error);

    QNetworkAccessManager m_manager;
    QPointer<UpdaterDelegate> m_delegate;
    QUrl m_feed;
    QString m_current;
};
