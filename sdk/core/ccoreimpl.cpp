#include "core/ccoreimpl.h"

#include "os/osal.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace Merivo {

namespace {

struct NormBand
{
    AssessmentIFeelValues values;
    double gaugeLimit;
};

// Heart-rate range bands (beats per minute) and gauge references by age.
// clang-format off
const NormBand kNormBands[] = {
    {{10, 14.41, 24.61, 34.81}, 2.2},
    {{11, 14.19, 24.38, 34.58}, 2.2},
    {{12, 13.96, 24.16, 34.35}, 2.1},
    {{13, 13.74, 23.93, 34.13}, 2.1},
    {{14, 13.52, 23.71, 33.9}, 2.1},
    {{15, 13.29, 23.48, 33.67}, 2.1},
    {{16, 13.07, 23.26, 33.45}, 2.1},
    {{17, 12.84, 23.03, 33.22}, 2.1},
    {{18, 12.62, 22.8, 32.99}, 2.1},
    {{19, 12.39, 22.58, 32.77}, 2},
    {{20, 12.17, 22.35, 32.54}, 2},
    {{21, 11.94, 22.13, 32.31}, 2},
    {{22, 11.72, 21.9, 32.08}, 2},
    {{23, 11.49, 21.68, 31.86}, 2},
    {{24, 11.27, 21.45, 31.63}, 2},
    {{25, 11.04, 21.22, 31.4}, 2},
    {{26, 10.82, 21, 31.18}, 1.9},
    {{27, 10.59, 20.77, 30.95}, 1.9},
    {{28, 10.37, 20.55, 30.72}, 1.9},
    {{29, 10.14, 20.32, 30.5}, 1.9},
    {{30, 9.92, 20.09, 30.27}, 1.9},
    {{31, 9.69, 19.87, 30.04}, 1.9},
    {{32, 9.47, 19.64, 29.82}, 1.8},
    {{33, 9.24, 19.42, 29.59}, 1.8},
    {{34, 9.02, 19.19, 29.36}, 1.8},
    {{35, 8.79, 18.97, 29.14}, 1.8},
    {{36, 8.57, 18.74, 28.91}, 1.8},
    {{37, 8.34, 18.51, 28.68}, 1.8},
    {{38, 8.12, 18.29, 28.46}, 1.8},
    {{39, 7.9, 18.06, 28.23}, 1.7},
    {{40, 7.67, 17.84, 28}, 1.7},
    {{41, 7.45, 17.61, 27.78}, 1.7},
    {{42, 7.22, 17.39, 27.55}, 1.7},
    {{43, 7, 17.16, 27.32}, 1.7},
    {{44, 6.77, 16.93, 27.1}, 1.7},
    {{45, 6.55, 16.71, 26.87}, 1.7},
    {{46, 6.32, 16.48, 26.64}, 1.6},
    {{47, 6.1, 16.26, 26.42}, 1.6},
    {{48, 5.87, 16.03, 26.19}, 1.6},
    {{49, 5.65, 15.8, 25.96}, 1.6},
    {{50, 5.42, 15.58, 25.74}, 1.6},
    {{51, 5.2, 15.35, 25.51}, 1.6},
    {{52, 4.97, 15.13, 25.28}, 1.6},
    {{53, 4.75, 14.9, 25.06}, 1.5},
    {{54, 4.52, 14.68, 24.83}, 1.5},
    {{55, 4.3, 14.45, 24.6}, 1.5},
    {{56, 4.07, 14.22, 24.38}, 1.5},
    {{57, 3.85, 14, 24.15}, 1.5},
    {{58, 3.62, 13.77, 23.92}, 1.5},
    {{59, 3.4, 13.55, 23.7}, 1.4},
    {{60, 3.17, 13.32, 23.47}, 1.4},
    {{61, 2.95, 13.1, 23.24}, 1.4},
    {{62, 2.72, 12.87, 23.02}, 1.4},
    {{63, 2.5, 12.64, 22.79}, 1.4},
    {{64, 2.27, 12.42, 22.56}, 1.4},
    {{65, 2.05, 12.19, 22.33}, 1.4},
    {{66, 1.83, 11.97, 22.11}, 1.3},
    {{67, 1.6, 11.74, 21.88}, 1.3},
    {{68, 1.38, 11.52, 21.65}, 1.3},
    {{69, 1.15, 11.29, 21.43}, 1.3},
    {{70, 1, 11.06, 21.2}, 1.3},
    {{71, 1, 10.84, 20.97}, 1.3},
    {{72, 1, 10.61, 20.75}, 1.3},
    {{73, 1, 10.39, 20.52}, 1.2},
    {{74, 1, 10.16, 20.29}, 1.2},
    {{75, 1, 9.93, 20.07}, 1.2},
    {{76, 1, 9.71, 19.84}, 1.2},
    {{77, 1, 9.48, 19.61}, 1.2},
    {{78, 1, 9.26, 19.39}, 1.2},
    {{79, 1, 9.03, 19.16}, 1.1},
    {{80, 1, 8.81, 18.93}, 1.1},
};
// clang-format on

} // namespace

namespace {

// What the uses of one thread hold. Records are kept for the process's life
// and handed to a later thread once theirs has ended; they are only ever
// added to the front of the list, so it can be walked without a lock.
struct UseRecord
{
    std::atomic<IBI2Coherence *> held{nullptr};
    std::atomic<bool> taken{true};
    UseRecord *next = nullptr; // set before the record is listed
};

std::atomic<UseRecord *> g_useRecords{nullptr};

UseRecord *takeUseRecord()
{
    for (UseRecord *r = g_useRecords.load(); r; r = r->next) {
        bool taken = false;
        if (r->taken.compare_exchange_strong(taken, true))
            return r;
    }
    auto *record = new UseRecord;
    record->next = g_useRecords.load();
    while (!g_useRecords.compare_exchange_weak(record->next, record)) {
    }
    return record;
}

struct ThreadUseRecord
{
    UseRecord *record = nullptr;
    ~ThreadUseRecord()
    {
        if (record)
            record->taken.store(false, std::memory_order_release);
    }
};

thread_local ThreadUseRecord t_useRecord;

std::atomic<IBI2Coherence *> &threadHeld()
{
    if (!t_useRecord.record)
        t_useRecord.record = takeUseRecord();
    return t_useRecord.record->held;
}

#if defined(__SANITIZE_THREAD__)
#define KY_FENCED_USES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KY_FENCED_USES 1
#endif
#endif

// Whether a use announces its calculator with a plain store, the replacement
// putting the process fence between its exchange and its scan instead. Set
// once, before the first use or replacement reads it, and never changed: no
// use takes the plain store while a replacement might go without the fence.
// ThreadSanitizer does not know the process fence and would report the
// plain store, so under it every use is fenced.
bool lightUses()
{
#if defined(KY_FENCED_USES)
    return false;
#else
    static const bool light = CCoreSpace::OSal::OSEnableProcessFence();
    return light;
#endif
}

} // namespace

CCoreImpl::CalculatorSlot::Use::Use(const CalculatorSlot &slot)
    : m_held(threadHeld())
    , m_calculator(slot.m_current.load(std::memory_order_acquire))
{
    // Announced, then read again: a replacement that has installed its
    // successor since the first read is no longer waiting for this one, so
    // the use takes the successor.
    //
    // The replacement exchanges the calculator, then reads every
    // announcement. Either it sees this one, and waits for the use to end,
    // or the read again sees its successor; the read may never come before
    // the announcement while the scan misses it. With fenced uses the
    // sequentially consistent store and load forbid that, at the cost of a
    // full fence on every use. With light uses the compiler keeps the two in
    // order and the replacement's process fence takes this thread's place:
    // if this thread passes it after the store, the scan sees the store; if
    // before the store, the read after it sees the exchange.
    for (;;) {
        IBI2Coherence *current;
        if (lightUses()) {
            m_held.store(m_calculator, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            current = slot.m_current.load(std::memory_order_acquire);
        } else {
            m_held.store(m_calculator);
            current = slot.m_current.load();
        }
        if (current == m_calculator)
            return;
        m_calculator = current;
    }
}

void CCoreImpl::CalculatorSlot::replace(std::unique_ptr<IBI2Coherence> next)
{
    const std::unique_ptr<IBI2Coherence> previous(m_current.exchange(next.release()));
    if (!previous)
        return;
    // A use that holds the previous calculator announced it before the
    // exchange, and the scan sees that; uses that begin later find the
    // successor.
    if (lightUses())
        CCoreSpace::OSal::OSProcessFence();
    for (const UseRecord *r = g_useRecords.load(); r; r = r->next) {
        while (r->held.load() == previous.get())
            std::this_thread::yield();
    }
}

void CCoreImpl::setIFeelValues(Assessment *assessment, int age, AssessmentIFeelGender gender)
{
    for (const NormBand &band : kNormBands) {
        const auto at = static_cast<size_t>(band.values.age);
        assessment->valuesByAge[at] = band.values;
        assessment->gaugeLimitsByAge[at] = band.gaugeLimit;
    }
    // Ages beyond the tables (an unset date of birth gives one) take the
    // nearest age the tables hold.
    const auto at = static_cast<size_t>(std::clamp(age, 0, kNormBandAges - 1));
    const double gauge = assessment->gaugeLimitsByAge[at];
    // Without any heart-rate swing there is no range to score.
    assessment->percent =
        assessment->mhrr > 0 ? std::min(50 * (std::log(assessment->mhrr) - gauge), 100.0) : 0.0;
    assessment->valuesForThisAge = assessment->valuesByAge[at];
    assessment->gaugeLimitForThisAge = gauge;
    assessment->gender = gender;
}

} // namespace Merivo
