/*
 * Implements the buffers between a driver's reading side and its consumer, and the neutral answers
 * a driver gives for calls it does not override. append fills a ring, snapshot drains it oldest
 * first into a linear buffer, and linearAt reads that buffer, so indexed values hold still between
 * two snapshots while new ones arrive. Each of these steps takes the channel's mutex.
 */
#include "drivers/cdrv.h"

namespace CCoreSpace {

ChannelInfo::ChannelInfo()
    : m_linear(new uint16_t[capacity]())
    , m_ring(new uint16_t[capacity]())
{
    try {
        requireMutex();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the buffers are
        // freed here.
        delete[] m_linear;
        delete[] m_ring;
        throw;
    }
}

ChannelInfo::~ChannelInfo()
{
    delete[] m_linear;
    delete[] m_ring;
}

void ChannelInfo::append(uint16_t value)
{
    OSLocker guard(mutex());
    m_ring[(m_head + m_count) % m_ringCapacity] = value;
    if (m_count < m_ringCapacity) {
        ++m_count;
    } else {
        // In a full ring the write landed on the oldest slot, e.g. (5 + 512) % 512 = 5, so the
        // head moves on to the next oldest.
        m_head = (m_head + 1) % m_ringCapacity;
        ++m_overflow;
    }
}

int ChannelInfo::snapshot()
{
    OSLocker guard(mutex());
    for (int i = 0; i < m_count && i < m_linearSize; ++i)
        m_linear[i] = m_ring[(m_head + i) % m_ringCapacity];
    m_snapshotCount = m_count;
    m_head = (m_head + m_count) % m_ringCapacity;
    m_count = 0;
    m_overflow = 0;
    return m_snapshotCount;
}

void ChannelInfo::clear()
{
    OSLocker guard(mutex());
    m_count = 0;
    m_head = 0;
    m_snapshotCount = 0;
    m_overflow = 0;
}

uint16_t ChannelInfo::linearAt(int index)
{
    OSLocker guard(mutex());
    const int i = index % m_linearSize;
    // Wraps negative indexes too: -1 % 512 is -1 in C++, which becomes 511.
    return m_linear[i < 0 ? i + m_linearSize : i];
}

int ChannelInfo::snapshotCount()
{
    OSLocker guard(mutex());
    return m_snapshotCount;
}

int ChannelInfo::ringCount()
{
    OSLocker guard(mutex());
    return m_count;
}

int ChannelInfo::overflowCount()
{
    OSLocker guard(mutex());
    return m_overflow;
}

CDrv::CDrv(CCorePrivate *session)
    : m_channels{new ChannelInfo, nullptr}
    , m_session(session)
{
    try {
        m_channels[1] = new ChannelInfo;
    } catch (...) {
        delete m_channels[0];
        throw;
    }
}

CDrv::~CDrv()
{
    delete m_channels[0];
    delete m_channels[1];
}

double CDrv::GetBattery()
{
    return 0.0;
}

int CDrv::GetDataAvailable()
{
    return 0;
}

int CDrv::GetIBI()
{
    return 0;
}

double CDrv::GetRawPPG(int)
{
    return 0.0;
}

int CDrv::GetPPGValue(int)
{
    return 0;
}

int CDrv::GetIBIValue(int)
{
    return 0;
}

int CDrv::CalibrateSensor(int)
{
    return 0;
}

bool CDrv::ResumeDriver()
{
    return true;
}

bool CDrv::PauseDriver()
{
    return true;
}

bool CDrv::DisableDriver()
{
    return true;
}

bool CDrv::EnableDriver(char *)
{
    return true;
}

} // namespace CCoreSpace
