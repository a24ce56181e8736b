/*
 * Takes the callbacks of a sensor run and turns them into the manager's signals. Raw beats are
 * reported, resampled and scored here, while a handheld's resampled beats and scores enter by
 * their own methods. The running time, resampled count and armed flag are shared by these
 * callbacks under m_liveLock. That lock is held while signals are emitted, so a directly connected
 * slot must not call back into a method that takes it. A run goes from started through the beats
 * to done, which reports the last error kept.
 */
#include "kyccore.h"

#include "kylog.h"
#include "sensormanager.h"

#include <cmath>

KyCCore::KyCCore(SensorManager *manager)
    : m_manager(manager)
{}

KyCCore::~KyCCore() = default;

// Puts the live counters back to zero for a new run. The sensor type is cleared only when a run
// has ended; started passes false and stores the new type itself.
void KyCCore::resetLiveState(bool runEnded)
{
    std::lock_guard<std::mutex> guard(m_liveLock);
    m_summedSecs = 0.0;
    m_resampledCount = 0;
    m_firstResampled = 0.0;
    m_armed = false;
    if (runEnded)
        m_sensorType.store(Merivo::kSensorUnknown);
}

void KyCCore::liveIbi(Merivo::ibi_t beat)
{
    using Merivo::ibi_t;
    std::lock_guard<std::mutex> guard(m_liveLock);
    // Until a first beat is summed, an out-of-range or outlier beat that is not of the accepted
    // type is dropped and adds no time. Later beats with such marks pass.
    if (m_summedSecs == 0.0 &&
        (beat.artifact == ibi_t::kOutOfRange || beat.artifact == ibi_t::kOutlier) &&
        beat.type != ibi_t::kAccepted) {
        Ky::debug() << "discard first invalid value" << beat.ibi << beat.type << int(beat.artifact);
        return;
    }
    // Beats are in milliseconds, the sum in seconds. With beats of 800 ms, the fourth brings the
    // sum to 3.2 and only arms the run; the fifth, at about 4.0 s, is the first one reported.
    m_summedSecs += beat.ibi * 0.001;
    if (m_summedSecs < 3.0)
        return;
    if (!m_armed) {
        m_armed = true;
        return;
    }
    // Kept for ky2score, which gets no beat of its own and derives the heart rate from this one.
    m_lastRaw = beat;
    emit m_manager->realIbiEvent(int(beat.ibi), 0, int(m_summedSecs * 1000.0));
    // A handheld's beats stop here, since ky2resampled and ky2score send the same kinds of event.
    // Going on would count resampled points twice and shift their times.
    if (m_sensorType.load() == Merivo::kSensorHandheld)
        return;

    // The batch lives on this stack: no allocation per beat.
    Merivo::ResampleBatch batch = m_calc.liveToResample(beat, false);
    Merivo::IBI2CPoint<Merivo::ibi_t> point;
    while (batch.nextPoint(point)) {
        // The first resampled interval becomes the time offset of the series, whose points lie 500
        // ms apart. If it is 812 ms, the points are stamped 812, 1312 and 1812.
        if (m_firstResampled == 0.0)
            m_firstResampled = point.value.ibi;
        const int rounded = int(std::lround(point.value.ibi));
        const int timeMs = int(m_resampledCount * 500 + m_firstResampled);
        ++m_resampledCount;
        emit m_manager->queueUpIbiEvent(rounded, point.value.artifact, timeMs);

        // The score is computed from the unrounded interval; only the queued event carries the
        // rounded one.
        const Merivo::ScoreResult score = m_calc.addIbiToObtainNextScore(
            Merivo::ibi_t(point.value.ibi, point.value.type, point.value.artifact));
        // The beat has already been queued by now, so an invalid score costs only the score
        // signal.
        if (!score.valid)
            continue;
        if (score.level >= 0)
            setSensorScore(Merivo::RBGScore(score.level));
        for (int i = 0; i < Merivo::kSpectrumBins; ++i)
            m_power[size_t(i)] = int(score.spectrum[size_t(i)]);
        // An interval of 800 ms gives 75 beats per minute. Below 0.1 ms the rate is 0, which
        // avoids dividing by zero.
        const float heartRate = point.value.ibi >= 0.1 ? float(60000.0 / point.value.ibi) : 0.0f;
        m_manager->signalEcData(score.level, score.accumulatedScore, float(score.coherenceRatio),
                                heartRate, m_power.data(), Merivo::kSpectrumBins,
                                int(point.time * 1000.0));
    }
}

void KyCCore::ppg(int *samples, std::chrono::duration<double> time)
{
    std::lock_guard<std::mutex> guard(m_liveLock);
    // Samples that arrive before the run is armed are dropped, so the pulse wave starts no earlier
    // than the beats.
    if (m_armed)
        m_manager->preparePPG(samples, int(time.count() * 1000.0));
}

// Passes on a score computed elsewhere, with no spectrum (null and 0 bins) and with the session
// time unchanged. The heart rate is that of the last raw beat reported by liveIbi.
void KyCCore::ky2score(int level, int accumulatedScore, float coherence, int sessionTime)
{
    std::lock_guard<std::mutex> guard(m_liveLock);
    const float heartRate = m_lastRaw.ibi >= 0.1 ? float(60000.0 / m_lastRaw.ibi) : 0.0f;
    m_manager->signalEcData(level, accumulatedScore, coherence, heartRate, nullptr, 0, sessionTime);
}

void KyCCore::ky2resampled(Merivo::ibi_t beat)
{
    std::lock_guard<std::mutex> guard(m_liveLock);
    // For a handheld, liveIbi returns before it sets the offset, so after a reset the times run 0,
    // 500, 1000.
    const int timeMs = int(m_resampledCount * 500 + m_firstResampled);
    ++m_resampledCount;
    emit m_manager->queueUpIbiEvent(int(beat.ibi), 0, timeMs);
}

void KyCCore::started(Merivo::ErrorType result, Merivo::SensorType sensor)
{
    // The reset comes first, so no beat of the new run meets old counters. Storing the result then
    // replaces the error of an earlier run, which done would otherwise report.
    resetLiveState(false);
    m_lastError.store(result);
    m_sensorType.store(sensor);
    m_manager->coreStarted(result, sensor);
}

void KyCCore::done(Merivo::ErrorType result)
{
    // A clean close keeps an error that the run reported earlier.
    int code = result;
    // For example, error with code 102 followed by a successful close still reports 102.
    if (code == Merivo::kSuccess)
        code = m_lastError.load();
    else
        m_lastError.store(code);
    m_manager->coreDone(code);
}

// Only records and logs the error; it does not end the run. Of several errors the last one is kept
// for done.
void KyCCore::error(Merivo::ErrorType result)
{
    m_lastError.store(result);
    Ky::debug() << "Error Callback:" << int(result) << errorText(result);
}

QString KyCCore::devErrString(Merivo::ErrorType code)
{
    return QStringLiteral("(Sensor Error: %1 %2)").arg(int(code)).arg(errorText(code));
}

// Takes a plain int, so that a code outside the enum still gets the default text. Note that 1 is
// the code for no error, while 0 is itself an invalid code.
QString KyCCore::errorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Internal: Invalid Error Code");
    case 1:
        return QStringLiteral("No error");
    case 101:
        return QStringLiteral("Internal: Initialize Failed");
    case 102:
        return QStringLiteral("Sensor not detected");
    case 103:
        return QStringLiteral("Internal: Invalid timer handle");
    case 104:
        return QStringLiteral("Internal: Failed to create timer");
    case 105:
        return QStringLiteral("Internal: Session thread failed");
    case 106:
        return QStringLiteral("Failed to close session");
    case 107:
        return QStringLiteral("Artifact");
    case 108:
        return QStringLiteral("Internal: Invalid Request");
    case 109:
        return QStringLiteral("Internal: Invalid argument to Xio command");
    case 110:
        return QStringLiteral("Internal: Alert User");
    case 111:
        return QStringLiteral("Error writing to Kyrona2 handheld");
    case 1000:
        return QStringLiteral("New Device");
    case 1001:
        return QStringLiteral("Sync: Can't get sessions");
    case -1:
        return QStringLiteral("Invalid for this device type");
    default:
        return QStringLiteral("Unknown error code");
    }
}
