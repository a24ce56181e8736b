/*
 * Fetches a JSON version feed and tells a delegate how it compares with the running version.
 * checkForUpdates tests the feed address and starts the request; when the reply ends, finished
 * goes through transfer, size, final address, content and version order, and reports at the first
 * one that settles the outcome. Feed, current version and delegate must be set before a check. A
 * null delegate is allowed throughout: the checks run the same and the answer is dropped.
 */
#include "softwareupdater.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

#include <optional>

namespace {

const QString kHttps = QStringLiteral("https");

// "3.6.2" gives 3, 6, 2. An empty text or "3..2" gives nothing, because an empty part is no
// number; blanks around the whole text are trimmed first.
std::optional<QList<qulonglong>> versionNumbers(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    QList<qulonglong> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const qulonglong number = part.toULongLong(&ok);
        // Digits only: no sign, blank or letter passes.
        if (!ok || part.isEmpty() || !part.at(0).isDigit())
            return std::nullopt;
        numbers.append(number);
    }
    return numbers;
}

} // namespace

SoftwareUpdater *SoftwareUpdater::sharedUpdater()
{
    // Created on first use and never deleted here, so its network manager is not torn down among
    // the static objects at exit.
    static SoftwareUpdater *shared = new SoftwareUpdater;
    return shared;
}

std::optional<int> SoftwareUpdater::compareVersions(const QString &a, const QString &b)
{
    const auto left = versionNumbers(a);
    const auto right = versionNumbers(b);
    if (!left || !right)
        return std::nullopt;
    // Parts are compared as numbers, so "3.10" is newer than "3.9". For "3.6" against "3.6.1" the
    // missing third part counts as 0, which gives -1.
    for (int i = 0; i < qMax(left->size(), right->size()); ++i) {
        const qulonglong x = i < left->size() ? left->at(i) : 0;
        const qulonglong y = i < right->size() ? right->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void SoftwareUpdater::checkForUpdates()
{
    // A feed that was never set has no scheme and ends here as well. In this case the delegate is
    // called before checkForUpdates returns.
    if (m_feed.scheme() != kHttps || !m_feed.isValid()) {
        abort(m_delegate, QStringLiteral("the version feed is not an https address"));
        return;
    }
    QNetworkRequest request(m_feed);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_manager.get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so the bytes received are tested too. The mark
        // must be set before abort(), which itself emits finished; otherwise this would be
        // reported as a plain network error.
        if (received > kFeedLimit || total > kFeedLimit) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    // The answer goes to the delegate of this check, and only while no later
    // check replaced it: overlapping checks give one answer, the newest's.
    const QPointer<UpdaterDelegate> delegate = m_delegate;
    // The QPointer turns null if the delegate is destroyed meanwhile. finished is still called
    // then, with a null delegate, because it also releases the reply.
    connect(reply, &QNetworkReply::finished, this, [this, reply, delegate] {
        finished(reply, delegate && delegate == m_delegate ? delegate.data() : nullptr);
    });
}

void SoftwareUpdater::finished(QNetworkReply *reply, UpdaterDelegate *delegate)
{
    // Deferred, because this runs inside a signal of the reply; placed first, it covers every
    // return below.
    reply->deleteLater();
    if (reply->property("tooLarge").toBool()) {
        abort(delegate, QStringLiteral("the version feed is larger than %1 bytes").arg(kFeedLimit));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        abort(delegate, reply->errorString());
        return;
    }
    // url() is the address after any redirects, not the one first asked for.
    if (reply->url().scheme() != kHttps) {
        abort(delegate, QStringLiteral("the version feed was not served over https"));
        return;
    }
    // Reading one byte past the limit tells a feed of exactly 16384 bytes, which passes, from a
    // longer one.
    const QByteArray body = reply->read(kFeedLimit + 1);
    if (body.size() > kFeedLimit) {
        abort(delegate, QStringLiteral("the version feed is larger than %1 bytes").arg(kFeedLimit));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject feed = document.object();
    const QString version = feed.value(QLatin1String("version")).toString();
    const QUrl page(feed.value(QLatin1String("page")).toString(), QUrl::StrictMode);
    // A missing version key gives an empty text and so no order, which ends as an unreadable feed;
    // so does a running version that is no number. m_current is read now, not when the check
    // began.
    const std::optional<int> order = compareVersions(version, m_current);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !order) {
        abort(delegate, QStringLiteral("the version feed cannot be read"));
        return;
    }
    if (*order <= 0) {
        if (delegate)
            delegate->updaterDidNotFindUpdate();
        return;
    }
    // Tested only once the version is known to be newer, so a bad page address does not matter
    // when there is no update.
    if (!page.isValid() || page.scheme() != kHttps || page.host().isEmpty()) {
        abort(delegate, QStringLiteral("the download page is not an https address"));
        return;
    }
    if (delegate)
        delegate->updaterDidFindValidUpdate(version, page);
}

void SoftwareUpdater::abort(UpdaterDelegate *delegate, const QString &error)
{
    if (delegate)
        delegate->updaterDidAbortWithError(error);
}
