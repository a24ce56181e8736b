#pragma once

// A Merivo::CCore subclass that records every handler call with the name of
// the thread it ran on and when, so that a test can wait for events and
// check their order. With scoring on it scores each live beat as the
// application does: liveToResample, then addIbiToObtainNextScore for every
// point, on the core's own calculator. Plain C++.

#include "core/ccore.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace KyTest {

class RecordingCore : public Merivo::CCore
{
public:
    enum Kind
    {
        Started,
        LiveIbi,
        Ppg,
        Score,
        Resampled,
        Done,
        Error
    };

    struct Event
    {
        Kind kind;
        std::string thread;
        std::chrono::steady_clock::time_point when;
        int code = 0; // result of started, done and error; level of a score
        int sensor = 0;
        Merivo::ibi_t beat;
        std::vector<int> samples; // a pulse-wave block up to its ending 0
        double seconds = 0;       // time of a pulse-wave block
    };

    ~RecordingCore() override
    {
        // A core is closed before it goes; every session that started ends
        // with its done, which must have come before the core is gone.
        close(0);
        waitUntil([&] { return count(Done) >= count(Started); }, 10000);
    }

    void setScoring(bool on) { m_scoring = on; }

    void started(Merivo::ErrorType result, Merivo::SensorType sensor) override
    {
        Event e = make(Started, result);
        e.sensor = sensor;
        add(e);
    }
    void liveIbi(Merivo::ibi_t beat) override
    {
        add(make(LiveIbi, 0, beat));
        if (!m_scoring)
            return;
        Merivo::ResampleBatch batch = liveToResample(beat, false);
        Merivo::IBI2CPoint<Merivo::ibi_t> point;
        while (batch.nextPoint(point)) {
            const Merivo::ScoreResult score = addIbiToObtainNextScore(point.value);
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_points;
            if (score.valid)
                m_scores.push_back({m_points, score});
        }
    }
    void ppg(int *samples, std::chrono::duration<double> time) override
    {
        Event e = make(Ppg);
        for (int i = 0; i <= 250 && samples[i] != 0; ++i)
            e.samples.push_back(samples[i]);
        e.seconds = time.count();
        add(e);
    }
    void ky2score(int level, int, float, int) override { add(make(Score, level)); }
    void ky2resampled(Merivo::ibi_t beat) override { add(make(Resampled, 0, beat)); }
    void done(Merivo::ErrorType result) override { add(make(Done, result)); }
    void error(Merivo::ErrorType result) override { add(make(Error, result)); }

    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<Event> events(Kind kind)
    {
        std::vector<Event> chosen;
        for (const Event &e : events()) {
            if (e.kind == kind)
                chosen.push_back(e);
        }
        return chosen;
    }
    size_t count(Kind kind) { return events(kind).size(); }
    struct ScoredPoint
    {
        int point; // count of resampled points scored so far, this one included
        Merivo::ScoreResult score;
    };
    // The valid scores of the resampled points.
    std::vector<ScoredPoint> scores()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_scores;
    }

    // Waits until `condition` holds; false on time-out.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }
    bool waitFor(Kind kind, size_t n, int timeoutMs)
    {
        return waitUntil([&] { return count(kind) >= n; }, timeoutMs);
    }

private:
    static Event make(Kind kind, int code = 0, Merivo::ibi_t beat = Merivo::ibi_t())
    {
        Event e;
        e.kind = kind;
        e.code = code;
        e.beat = beat;
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        e.thread = name;
        e.when = std::chrono::steady_clock::now();
        return e;
    }
    void add(const Event &e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::vector<ScoredPoint> m_scores;
    int m_points = 0;
    bool m_scoring = false;
};

} // namespace KyTest
