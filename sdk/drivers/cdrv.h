#pragma once

#include "os/osal.h"

#include <atomic>
#include <cstdint>

namespace CCoreSpace {

class CCorePrivate;

// One data channel of a driver: the reading thread appends to a ring, the
// session's timer moves the ring's contents to a linear buffer it then reads.
class ChannelInfo : public OSal::LockableObject
{
public:
    static constexpr int capacity = 512;

    ChannelInfo();
    ~ChannelInfo() override;

    // Appends one value; a full ring drops its oldest value.
    void append(uint16_t value);
    // Moves the ring, oldest first, to the linear buffer; returns the count.
    int snapshot();
    // Empties ring and snapshot.
    void clear();

    // Linear buffer value at index modulo the capacity.
    uint16_t linearAt(int index);
    int snapshotCount();
    int ringCount();
    int overflowCount();

private:
    uint16_t *m_linear;
    int m_linearSize = capacity;
    int m_snapshotCount = 0;
    uint16_t *m_ring;
    int m_ringCapacity = capacity;
    int m_head = 0;
    int m_count = 0;
    int m_overflow = 0;
};

// Base of every device driver of the SDK. Channel 0 carries the pulse wave,
// channel 1 the beat intervals.
class CDrv
{
public:
    explicit CDrv(CCorePrivate *session);
    virtual ~CDrv();
    CDrv(const CDrv &) = delete;
    CDrv &operator=(const CDrv &) = delete;

    virtual double GetBattery();
    virtual int GetDataAvailable();
    virtual int GetIBI();
    virtual double GetRawPPG(int index);
    virtual int GetPPGValue(int index);
    virtual int GetIBIValue(int index);
    virtual int CalibrateSensor(int);
    virtual bool ResumeDriver();
    virtual bool PauseDriver();
    virtual bool DisableDriver();
    virtual bool EnableDriver(char *);

    bool isDeviceOpen() const { return m_deviceOpen.load() != 0; }
    bool isRunning() const { return m_running.load() != 0; }
    ChannelInfo *channel(int index) const { return m_channels[index]; }
    CCorePrivate *session() const { return m_session; }

protected:
    ChannelInfo *m_channels[2];
    CCorePrivate *m_session;
    std::atomic<int> m_deviceOpen{0};
    std::atomic<int> m_running{0};
};

} // namespace CCoreSpace
