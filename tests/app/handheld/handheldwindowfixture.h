#pragma once

// What the handheld transfer's tests share: database files with named users
// (one of them may carry a handheld's id), a real document window over one,
// a transfer run through the controller against the virtual handheld, and
// the handheld's transfer steps cut short or refused where the real handheld
// would take minutes to fail.

#include "documentfixture.h"
#include "handhelddumpfixture.h"
#include "sensormanager.h"
#include "virtualhandheldfixture.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class Document;
class Kyrona2TransferController;

namespace HandheldTest {

struct UserRow
{
    QString first;
    QString last;
    QString syncId;
    bool current = false;
};

// A database file `name` in the fixture's folder holding the users.
QString databaseWithUsers(DocumentFixture &fixture, const QList<UserRow> &users,
                          const QString &name = QStringLiteral("handheld.kydb"));

// The 32 lower-case hex digits of a handheld id.
QString idText(const std::array<uint8_t, 16> &id);

// The handheld's default id as text.
QString defaultIdText();

// Reads the id, then the dump (with the delete flag as given); true when the
// transfer ended within the time.
bool readDump(Kyrona2TransferController &controller, bool deleteAfter, int timeoutMs = 60000);

// Converts every parsed record; the number processed.
int convertAll(Kyrona2TransferController &controller, int count);

// Stored sessions of the handheld text, one per case, each on its own day.
KyTest::StoredSession sessionOnDay(int day, const std::vector<int> &levels,
                                   const std::vector<int> &sampled = {},
                                   const std::vector<int> &live = {});

// The handheld's real steps, with two failures the real handheld takes
// minutes to produce or cannot be made to produce here: a dump that stops
// arriving (the device core gives up only after 2,000 polls; here after
// `polls` polls when that is 0 or more, or once `stallWhen` says so) ends with "can't get
// sessions"; and a wipe's format close that fails every time without
// reaching the handheld.
class CutShortSteps : public SensorManager::TransferSteps
{
public:
    explicit CutShortSteps(int polls = -1)
        : m_polls(polls)
    {}
    int syncStart(Merivo::CCore::SyncStat::State step) override;
    Merivo::CCore::SyncStat syncContinue() override;
    std::vector<int> syncDevId() override;
    int setDevId(char *id) override;
    int close(int options) override;

    std::function<bool()> stallWhen;
    bool refuseFormat = false;
    // The answer of an older device core when the USB pulse sensor, not the
    // handheld, takes the handheld's start (this one answers 102).
    bool sensorAnswers = false;
    QList<int> closes;

private:
    int m_polls;
};

// Restores the device core's own steps when it goes.
class ScopedSteps
{
public:
    explicit ScopedSteps(SensorManager::TransferSteps *steps)
    {
        SensorManager::getInstance()->setTransferSteps(steps);
    }
    ~ScopedSteps() { SensorManager::getInstance()->setTransferSteps(nullptr); }
};

} // namespace HandheldTest
