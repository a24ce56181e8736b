// A reply of the cloud service of any bytes, of any kind, through the
// client's reading of finished replies: every reader and what it stores.
// The first byte picks the reply kind; the rest is the body.

#include "fuzzsupport.h"

#include "clienttable.h"
#include "documentcontroller.h"
#include "nubo.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSqlQuery>

#include <memory>

// Nubo's friend: hands a finished reply to the client, as its network
// manager would, and ends what the reply left pending.
struct NuboReplyFeed
{
    static void feed(Nubo &cloud, QNetworkReply *reply, Nubo::CommType kind, const UserId &user,
                     const QByteArray &body)
    {
        cloud.m_pending = std::make_unique<Nubo::Transaction>(&cloud, reply, kind, user, KyUuid());
        cloud.m_pending->body = body;
        cloud.replyFinished();
        cloud.dropPending();
    }
    // Requests a reader sends next go nowhere: the proxy refuses them.
    static void isolate(Nubo &cloud)
    {
        cloud.m_network->setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
    }
};

namespace {

// A reply already complete; its body is handed over with the request.
class CannedReply : public QNetworkReply
{
public:
    explicit CannedReply(const QByteArray &resource)
    {
        setRawHeader(Nubo::kHeaderResource, resource);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

const QString kUser = QStringLiteral("{10000000-0000-0000-0000-0000000000aa}");

DocumentController *g_controller = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv, true);
    const QString path = QString::fromStdString(KyFuzz::scratchFolder() + "/cloud.kydb");
    g_controller = new DocumentController(path, nullptr);
    if (!g_controller->isOpen() || !g_controller->cloud())
        return 0;
    QSqlQuery user(*g_controller->database());
    user.exec(QStringLiteral("INSERT INTO User (ClientRecID, FirstName, LastName, DOB, Sex, "
                             "DateCreated, DateUpdated, DefaultChallengeLevel, Email, UserUuid, "
                             "BRecent, CloudStatus) VALUES (1, 'Ada', 'Lovelace', 0, 1, "
                             "1700000000, 1700000000, 2, 'ada@example.org', '%1', 1, 1)")
                  .arg(kUser));
    g_controller->clientTable()->fromDatabase();
    NuboReplyFeed::isolate(*g_controller->cloud());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Nubo *cloud = g_controller ? g_controller->cloud() : nullptr;
    if (!cloud || size == 0)
        return 0;
    const auto kind = Nubo::CommType(data[0] % (Nubo::ReqSessionReadBatch + 1));
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    NuboReplyFeed::feed(*cloud, new CannedReply(Nubo::kReplyStrings(kind).toUtf8()), kind,
                        UserId(kUser), body);
    // What the reply set going (the next request's failure, dropped replies)
    // ends here rather than piling up.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
