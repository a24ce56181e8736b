#pragma once

// The targets of the handheld's record parsers: the live driver and the
// parse target of one stored session both take parsed values through these
// setters.

#include "os/osal.h"

#include <string>

namespace CCoreSpace {

// The parsers hold this object's lock while they call the setters, and
// setters may lock again on the same thread: the lock admits nesting.
class SessionSetableData : public virtual OSal::LockableObject
{
public:
    SessionSetableData();
    ~SessionSetableData() override;

    virtual void StartNewSession();
    virtual void SetSR(int hour, int minute, int second, int day, int month, int year) = 0;
    virtual void SetSessionTimeCounter(int counter);
    virtual int GetSessionTimeCounter() const;
    virtual void SetSessionTime(int time) = 0;
    virtual void SetCurScore(int score) = 0;
    virtual void SetCurAScore(int score) = 0;
    virtual void SetCurEp(float coherence) = 0;
    virtual void SetCurrentChallengeLevel(int level) = 0;
    virtual void SetPwrSpec(int *spectrum) = 0;
    virtual void SetCurHrt(float rate) = 0;
    virtual void SetArtifactStatus(int status) = 0;
    virtual void SetArtifactCount(int count) = 0;
    virtual void SetCurIBI(int ibi) = 0;
    virtual void SetRealIBI(int ibi) = 0;
    virtual void SetCurPPG(int value) = 0;
    virtual void SetACKReceived(bool received) = 0;
    virtual void SetNAKReceived(bool received) = 0;
    // True when whoever waits for the parse no longer wants it: the parsers
    // then stop between items and pairs. Live targets never stop.
    virtual bool parseCancelled() const { return false; }

private:
    int m_sessionTimeCounter = 0;
};

class SessionDataHandler : public SessionSetableData
{
public:
    virtual void handleFlashData(unsigned long address, int count, void *data) = 0;
    virtual void handleSerialData(std::string &text) = 0;
};

} // namespace CCoreSpace
