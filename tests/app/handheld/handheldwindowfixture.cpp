/*
 * Builds the scenes the handheld tests run in and steps through a transfer without the dialog. A
 * case makes a database with databaseWithUsers(), gives sessionOnDay() records to a virtual
 * handheld, then calls readDump() followed by convertAll() on a controller. CutShortSteps sits in
 * front of SensorManager's core: it forwards the transfer steps and changes an answer only where a
 * failure is wanted.
 */
#include "handheldwindowfixture.h"

#include "clienttable.h"
#include "documentcontroller.h"
#include "kyrona2transfercontroller.h"
#include "signalwait.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QSignalSpy>

namespace HandheldTest {

QString databaseWithUsers(DocumentFixture &fixture, const QList<UserRow> &users,
                          const QString &name)
{
    const QString path = fixture.dir.filePath(name);
    DocumentController controller(path, nullptr);
    if (!controller.isOpen())
        return QString();
    for (const UserRow &row : users) {
        const QString email = row.first.toLower() + QStringLiteral("@example.org");
        const UserClass user(UsersFixture::identity(row.first, row.last, email), row.syncId,
                             row.current, QString(), 0, QString(), false, 1, UserClass::CloudSynced,
                             QString(), 0);
        if (!controller.clientTable()->addUser(user))
            return QString();
    }
    return path;
}

QString idText(const std::array<uint8_t, 16> &id)
{
    QString text;
    for (uint8_t byte : id)
        text += QString::asprintf("%02x", byte);
    return text;
}

QString defaultIdText()
{
    return idText(CCoreSpace::VirtualHandheld::Config().id);
}

bool readDump(Kyrona2TransferController &controller, bool deleteAfter, int timeoutMs)
{
    SensorManager *manager = SensorManager::getInstance();
    controller.getDeviceId(nullptr);
    // The spy is set up before getSessions() so that a ky2SyncDone sent early is still counted.
    QSignalSpy done(manager, &SensorManager::ky2SyncDone);
    controller.getSessions(deleteAfter);
    return KyTest::waitForCount(done, 1, timeoutMs);
}

int convertAll(Kyrona2TransferController &controller, int count)
{
    int processed = 0;
    int duplicates = 0;
    // toDatabase() returns the running total, not the number just converted, so the result is
    // assigned rather than summed.
    while (processed < count)
        processed = controller.toDatabase(&duplicates);
    return processed;
}

KyTest::StoredSession sessionOnDay(int day, const std::vector<int> &levels,
                                   const std::vector<int> &sampled, const std::vector<int> &live)
{
    KyTest::StoredSession s;
    // Months of 28 days keep each date valid: day 30 gives day 2 of month 2.
    s.day = 1 + (day - 1) % 28;
    s.month = 1 + (day - 1) / 28;
    s.year = 14;
    s.level = 2;
    const size_t n = std::max(levels.size(), sampled.size());
    for (size_t i = 0; i < n; ++i) {
        const int ibi = i < sampled.size() ? sampled[i] : 800 + int(i % 7) * 20;
        const int level = i < levels.size() ? levels[i] : 0;
        s.samples.push_back({ibi, 75, false, level, int(i) + 1, 150 + int(i % 5) * 10});
    }
    // With no live intervals given, each of the n samples gets one of 800.
    s.realIbis = live.empty() ? std::vector<int>(n, 800) : live;
    return s;
}

int CutShortSteps::syncStart(Merivo::CCore::SyncStat::State step)
{
    if (sensorAnswers && step == Merivo::CCore::SyncStat::kStartDevice)
        return 0;
    return SensorManager::getInstance()->core().syncStart(step);
}

Merivo::CCore::SyncStat CutShortSteps::syncContinue()
{
    Merivo::CCore::SyncStat stat = SensorManager::getInstance()->core().syncContinue();
    // With m_polls at 2, two polls pass and the third finds 0 and stalls. A percent of 100 stalls
    // as well, so the dump cannot finish first.
    bool stalled = false;
    if (stallWhen)
        stalled = stallWhen();
    else if (m_polls >= 0)
        stalled = m_polls-- == 0 || stat.percent >= 100;
    if (stalled) {
        stat.code = Merivo::kNoStoredSessions;
        stat.dump = nullptr;
        stat.percent = std::min(stat.percent, 99);
    }
    return stat;
}

std::vector<int> CutShortSteps::syncDevId()
{
    return SensorManager::getInstance()->core().syncDevId();
}

int CutShortSteps::setDevId(char *id)
{
    return SensorManager::getInstance()->core().setDevId(id);
}

int CutShortSteps::close(int options)
{
    // Logged before the refusal, so that refused attempts are counted too.
    closes.append(options);
    if (refuseFormat && options == 3)
        return Merivo::kPauseFailed;
    return SensorManager::getInstance()->core().close(options);
}

} // namespace HandheldTest
