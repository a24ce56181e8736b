#pragma once

// The driver of the Kyrona2 handheld. The handheld computes beats, heart
// rate and coherence itself; the driver starts and stops its sessions over
// the text protocol carried in HID reports, passes on what the handheld
// reports, and reads, writes and erases the handheld's id, clock and flash
// through feature reports.

#include "drivers/handhelddriver.h"
#include "drivers/kyrv2protocol.h"
#include "drivers/sessionsetabledata.h"
#include "drivers/storedsessionblob.h"

#include <atomic>
#include <deque>
#include <string>

namespace CCoreSpace {

class kyrv2Interface : public SessionDataHandler, public HandheldDriver
{
public:
    static constexpr int sdkBuild = 2125;
    static constexpr int deviceVersion = 14;

    explicit kyrv2Interface(CCorePrivate *session);
    ~kyrv2Interface() override;

    // HandheldDriver
    int CCinit(int deviceType) override;
    int StartDevice() override;
    int StartSession(int level) override;
    int StopDevice() override;
    void SetCallbacksModern(CCoreScoreCallback score, CCorePPGCallback ppg, CCoreIBICallback ibi,
                            CCoreErrorCallback error, CCoreIBICallback resampled) override;
    // `time` is a long* in disguise: the function interface passes two buffers.
    int getDeviceInfo(char *id, char *time) override;
    int Xio(int type, char *text) override;
    int *GetPwrSpec() override;

    // ThreadedUsbDriver
    bool OpenSensor() override;
    bool CloseSensor() override;
    bool DisableDriver() override;
    void extractDataFromReport(unsigned int length) override;

    bool sendSunplusCommand(const std::string &text, int tries);
    std::string sendPlusCmd(const std::string &text);
    int getProgress() { return 0; }

    // Device id, clock and flash.
    int getDeviceInfo(char *id, long *time);
    int setDeviceInfo(char *id, long *time);
    int formatFlash(int region);
    std::string readRawFlash(int region);
    int writeRawFlash(int region, const char *data);

    // Stored sessions.
    void *getStoredSessions();
    int isStoredSessionsBlobComplete(void *handle, int *percent);
    int getParsedSessions(void *handle, TagCCoreKYRV2INFO **out);
    int deleteStoredSessions(void *handle, int erase);

    // SessionDataHandler
    void handleFlashData(unsigned long address, int count, void *data) override;
    void handleSerialData(std::string &text) override;

    // SessionSetableData: the live values.
    void SetSR(int, int, int, int, int, int) override {}
    void SetSessionTime(int time) override;
    void SetCurScore(int score) override;
    void SetCurAScore(int score) override;
    void SetCurEp(float coherence) override;
    void SetCurrentChallengeLevel(int level) override;
    void SetPwrSpec(int *spectrum) override;
    void SetCurHrt(float rate) override;
    void SetArtifactStatus(int status) override;
    void SetArtifactCount(int count) override;
    void SetCurIBI(int ibi) override;
    void SetRealIBI(int ibi) override;
    void SetCurPPG(int value) override;
    void SetACKReceived(bool received) override;
    void SetNAKReceived(bool received) override;

    int GetSessionTime();
    int GetCurIBI();
    int GetRealIBI();
    float GetCurHrt();
    int GetArtifactStatus();
    int GetArtifactCount();
    int GetCurScore();
    int GetCurAScore();
    float GetCurEp();
    int GetCurPPG();
    int GetCurrentChallengeLevel();
    size_t sessionTimeQueueSize();
    // The longest of the beat, artifact and heart-rate queues.
    size_t liveQueueSize();

    void SyncQueuePop();
    void InitSyncQueues();

    // How long a command waits for its answer per try, in 100 ms steps (10).
    static void setAnswerWaits(int waits);

private:
    bool getFeature(uint8_t *report, int length);
    bool setFeature(uint8_t *report, int length);
    bool answered();
    // With the reading thread stopped, a command's answer is read here.
    void readAnswerWhileStopped();
    // Ends the current dump, if any.
    void dropDump();

    int m_deviceTypeValue = 0;
    std::atomic<int> m_runningFlag{0};
    int m_level = 0;

    int m_sessionTime = 0;
    int m_curIbi = 0;
    int m_realIbi = 0;
    int m_cumulativeTime = 0;
    int m_heartRate = 0;
    uint8_t m_artifactStatus = 0;
    int m_artifactCount = 0;
    int m_score = 0;
    int m_accumulated = 0;
    float m_coherence = 0;
    int m_ppg = 0;
    int m_spectrum[64] = {};

    bool m_ack = false;
    bool m_nak = false;
    std::string m_accumulator;
    std::deque<int> m_times;
    std::deque<int> m_ibis;
    std::deque<uint8_t> m_artifacts;
    std::deque<int> m_heartRates;
    CCoreIBICallback m_resampled = nullptr;
    uint16_t m_sequence = 0;

    STORED_SESSION_BLOB *m_dump = nullptr;
    void *m_dumpHandle = nullptr;
    bool m_dumpStarting = false;
    SafePointer m_registry;
};

} // namespace CCoreSpace
