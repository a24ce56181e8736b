#pragma once

namespace CCoreSpace {

// A ring of float values; one slot always stays free, so a queue made for n
// values holds n.
class CQueue
{
public:
    explicit CQueue(unsigned long capacity);
    virtual ~CQueue();
    CQueue(const CQueue &) = delete;
    CQueue &operator=(const CQueue &) = delete;

    void reinitialize();
    bool enqueueFloat(float value);
    // The oldest value; 0 and no change when empty.
    float dequeueFloat();
    unsigned long nextTailNonDestructive() const;

    unsigned long count() const { return m_count; }
    unsigned long head() const { return m_head; }

private:
    unsigned long m_slotCount;
    unsigned long m_count = 0;
    unsigned long m_head = 0;
    unsigned long m_tail = 0;
    float *m_slots;
};

class CRunningAverageFloat
{
public:
    explicit CRunningAverageFloat(unsigned int window);
    virtual ~CRunningAverageFloat() = default;

    void reinitialize();
    void averageNewSample(float value);
    float average() const { return m_average; }

private:
    CQueue m_queue;
    float m_total = 0.0f;
    float m_average = 0.0f;
};

} // namespace CCoreSpace
