#pragma once

// The device SDK's object interface for applications. An application
// derives from CCore, overrides the event handlers it needs and calls the
// operations below. A core can run a device, a coherence calculator, or both.

#include "coherence/coherencetypes.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

// The parsed stored sessions of a handheld dump, owned by the device session.
struct TagCCoreKYRV2INFO;

namespace Merivo {

class CCoreImpl;
struct AssessmentNormsRow;

// Result codes of the device SDK; 1 means success.
enum ErrorType : int
{
    kSuccess = 1,
    kInitFailed = 101,        // initialisation failed or device type not supported
    kSensorNotDetected = 102, // no device, or the device was lost
    kTimerQueueFailed = 103,
    kTimerFailed = 104,
    kSessionThreadFailed = 105,
    kPauseFailed = 106,
    kArtifact = 107,
    kInvalidRequest = 108,
    kInvalidXioArgument = 109,
    kAlertUser = 110,
    kDeviceWriteFailed = 111,
    kHandheldWithoutId = 1000,
    kNoStoredSessions = 1001
};

// The kind of device that an open found.
enum SensorType : int
{
    kSensorUsbPulse = 0,
    kSensorHandheld = 1,
    kSensorOther = 2,
    kSensorUnknown = 3
};

// The coherence level shown by the USB sensor's status light.
enum RBGScore : int
{
    kLightLow = 0,
    kLightMedium = 1,
    kLightHigh = 2
};

class CCore
{
public:
    // Status of a handheld transfer, as the last poll left it.
    struct SyncStat
    {
        enum State : int
        {
            kOpenSession = 0,
            kStartDevice = 1,
            kReadIdAndClock = 2,
            kReadVersions = 3,
            kRequestStoredSessions = 4,
            kRepeatStep = 6
        };

        int code = kSuccess;
        int percent = 0;
        TagCCoreKYRV2INFO *dump = nullptr;
    };

    CCore();
    virtual ~CCore();
    CCore(const CCore &) = delete;
    CCore &operator=(const CCore &) = delete;

    // Event handlers; the defaults do nothing.
    virtual void liveIbi(Merivo::ibi_t beat);
    virtual void ppg(int *samples, std::chrono::duration<double> time);
    virtual void ky2score(int level, int accumulatedScore, float coherence, int sessionTime);
    virtual void ky2resampled(Merivo::ibi_t beat);
    virtual void done(Merivo::ErrorType result);
    virtual void started(Merivo::ErrorType result, Merivo::SensorType sensor);
    virtual void error(Merivo::ErrorType result);

    // The SDK's source revision.
    int rev();

    // Calculation without a device. openForCalcOnly starts a fresh calculator
    // with empty history; the other two need one (without it they return an
    // empty batch and a result without a score).
    void openForCalcOnly(Merivo::ChallengeLevels level, Merivo::ApplyCoherenceArtifact policy);
    Merivo::ResampleBatch liveToResample(Merivo::ibi_t beat, bool flush);
    // The same into a batch kept from beat to beat (cleared first), which
    // spares a whole new batch per beat where many beats are rescored.
    void liveToResample(Merivo::ibi_t beat, bool flush, Merivo::ResampleBatch &batch);
    Merivo::ScoreResult addIbiToObtainNextScore(Merivo::ibi_t point);
    // The same into a result kept from point to point: it takes the score
    // only when the point makes one, and the return says whether it did.
    bool addIbiToObtainNextScore(Merivo::ibi_t point, Merivo::ScoreResult &result);

    // Whole recordings, through the same calculator. The returned lists
    // belong to the calculator and are replaced by its next computation;
    // without a calculator they are null and the assessment is not computed.
    std::vector<double> *resampleToSpectrumAverage(const std::vector<Merivo::ibi_t> &points);
    Merivo::Assessment convertLiveToAssessment(const std::vector<Merivo::ibi_t> *beats, int age,
                                               Merivo::AssessmentIFeelGender gender,
                                               Merivo::AssessmentType type);
    std::vector<Merivo::ibi_t> *getIbisResult();
    const Merivo::AssessmentNormsRow *assessmentNorms();

    // Device operations over the function interface's device session. The
    // outcome of open arrives through started, the end of every session
    // through done; handlers run on the SDK's threads (see ccoredevice.cpp).
    // True when a device session exists afterwards (this call's or one still
    // running), whose done will come; false when none could start, and then
    // no handler is called for it.
    bool open(Merivo::ChallengeLevels level, Merivo::ApplyCoherenceArtifact policy);
    void stop();
    // Options: 1 erases the flash, 2 deletes the stored sessions read, 4
    // ends a transfer that was given up (the handheld's clock is left).
    Merivo::ErrorType close(int options);
    int ppgSize(int size);
    int sensorVersion();
    int setSensorScore(Merivo::RBGScore level);

    // Handheld transfer steps, also provided by the device side.
    std::vector<int> syncDevId();
    int syncStart(SyncStat::State step);
    SyncStat syncContinue();
    int setDevId(char *id);

    // The SDK build and sensor version that the last device start reported
    // (0 until one has).
    int sdkBuild() const { return m_sdkBuild.load(); }
    int coreSensorVersion() const { return m_sensorVersion.load(); }
    // The level the next device or calculator opens at.
    Merivo::ChallengeLevels challengeLevel() const;

private:
    friend class CCoreImpl;

    std::unique_ptr<CCoreImpl> m_impl;
    // Written on the open thread when a device starts.
    std::atomic<int> m_sdkBuild{0};
    std::atomic<int> m_sensorVersion{0};
};

} // namespace Merivo
