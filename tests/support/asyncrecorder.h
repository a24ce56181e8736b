#pragma once

// Records what the function interface's async result function receives, on
// whatever thread it arrives, so a test can wait for it.

#include "core/ccoreapi.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace KyTest {

class AsyncRecorder
{
public:
    struct Result
    {
        bool withSession;
        int deviceType;
        int result;
        void *context;
        std::chrono::steady_clock::time_point when;
    };

    // Callbacks whose async result function records into this object.
    CCoreCallbacks callbacks()
    {
        CCoreCallbacks set{};
        set.async = &AsyncRecorder::record;
        set.context = this;
        return set;
    }

    static int record(CCoreAsync *outcome)
    {
        auto *self = static_cast<AsyncRecorder *>(outcome->context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_results.push_back({outcome->session != nullptr, outcome->deviceType,
                                   outcome->result, outcome->context,
                                   std::chrono::steady_clock::now()});
        self->m_changed.notify_all();
        return 1;
    }

    // Waits until `count` results have arrived; false on time-out.
    bool waitFor(size_t count, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_results.size() >= count; });
    }

    // Waits for the result that marks the session's destruction.
    bool waitForClose(int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const Result &r : m_results) {
                if (!r.withSession)
                    return true;
            }
            return false;
        });
    }

    std::vector<Result> results()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Result> m_results;
};

} // namespace KyTest
