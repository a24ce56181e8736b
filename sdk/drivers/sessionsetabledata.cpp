/*
 * Keeps the session time counter behind the object's nesting lock and resets a target for a new
 * session by sending zeros through its virtual setters.
 */
#include "drivers/sessionsetabledata.h"

namespace CCoreSpace {

SessionSetableData::SessionSetableData()
{
    if (!m_mutex)
        requireNestingMutex();
}

SessionSetableData::~SessionSetableData() = default;

// A derived class that records every value it is given must override this.
void SessionSetableData::StartNewSession()
{
    SetSessionTimeCounter(0);
    SetCurAScore(0);
    SetCurScore(0);
    SetCurEp(0);
    SetCurHrt(0);
    SetArtifactStatus(0);
    SetArtifactCount(0);
    SetCurIBI(0);
    SetRealIBI(0);
}

void SessionSetableData::SetSessionTimeCounter(int counter)
{
    OSLocker lock(mutex());
    m_sessionTimeCounter = counter;
}

int SessionSetableData::GetSessionTimeCounter() const
{
    OSLocker lock(mutex());
    return m_sessionTimeCounter;
}

} // namespace CCoreSpace
