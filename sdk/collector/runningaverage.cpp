/*
 * Averages the latest samples without summing the window again: a ring queue remembers them, and a
 * running total gains the new value and loses the one that drops out.
 */
#include "runningaverage.h"

#include <algorithm>

namespace CCoreSpace {

CQueue::CQueue(unsigned long capacity)
    : m_slotCount(capacity + 1)
    , m_slots(new float[capacity + 1]())
{}

CQueue::~CQueue()
{
    delete[] m_slots;
}

void CQueue::reinitialize()
{
    m_count = m_head = m_tail = 0;
    std::fill(m_slots, m_slots + m_slotCount, 0.0f);
}

unsigned long CQueue::nextTailNonDestructive() const
{
    // The free slot tells full from empty: tail equals head when empty, and this next position
    // equals head when full.
    return m_tail + 1 == m_slotCount ? 0 : m_tail + 1;
}

bool CQueue::enqueueFloat(float value)
{
    const unsigned long next = nextTailNonDestructive();
    if (next == m_head)
        return false;
    m_slots[m_tail] = value;
    m_tail = next;
    ++m_count;
    return true;
}

float CQueue::dequeueFloat()
{
    if (m_count == 0)
        return 0.0f;
    const float value = m_slots[m_head];
    m_head = m_head + 1 == m_slotCount ? 0 : m_head + 1;
    --m_count;
    return value;
}

CRunningAverageFloat::CRunningAverageFloat(unsigned int window)
    : m_queue(window)
{}

void CRunningAverageFloat::reinitialize()
{
    m_queue.reinitialize();
    m_total = 0.0f;
    m_average = 0.0f;
}

void CRunningAverageFloat::averageNewSample(float value)
{
    float oldest = 0.0f;
    // The oldest must leave first, since enqueueFloat refuses a value when full. With a window of
    // 3 holding 2, 4 and 6, a sample of 8 makes the total 12 - 2 + 8 = 18 and the average 6.
    if (m_queue.head() == m_queue.nextTailNonDestructive())
        oldest = m_queue.dequeueFloat();
    m_queue.enqueueFloat(value);
    m_total = m_total - oldest + value;
    m_average = m_total / float(m_queue.count());
}

} // namespace CCoreSpace
