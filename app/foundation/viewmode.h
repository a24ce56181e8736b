#pragma once

#include "kyuuid.h"

#include <QMetaType>

// The state of one document window: the view shown, recording or replaying,
// the session shown and the flags other parts consult before they act.
class Viewmode
{
public:
    enum Widget : int
    {
        SessionView = 0,
        ProgressView = 1,
        AppletView = 2,
        AssessmentView = 3,
    };
    // 1 to 3 recording (by view), 4 and 5 replaying.
    enum Recording : int
    {
        NotRecording = 0,
        RecordingSessionView = 1,
        RecordingAppletView = 2,
        RecordingAssessment = 3,
        ReplayingSessionView = 4,
        ReplayingOtherView = 5,
    };
    enum HardwareError : int
    {
        NoHardwareError = 0,
        DeviceStartFailed = 1,
        NoPulseData = 3,
    };
    enum AssessmentLockState : int
    {
        NoAssessmentView = 0,
        AssessmentIdle = 1,
        AssessmentSetup = 2,
        AssessmentRecording = 4,
    };
    enum StoppingState : int
    {
        NotStopping = 0,
        StopRequested = 1,
        StartUnderWay = 2,
    };

    Viewmode() = default;
    Viewmode(Widget view, Recording recording, const SessionId &session);

    Widget widget() const { return m_view; }
    void setWidget(Widget view) { m_view = view; }
    Recording recording() const { return m_recording; }
    void setRecording(Recording recording);
    SessionId sessionId() const { return m_session; }
    void setSessionId(const SessionId &session) { m_session = session; }
    bool existingSession() const { return m_session.kind() == SessionId::StoredSession; }

    void turnOnRecording();
    void turnOnReplaying();
    // Counts the recordings and replays begun in this window: work left
    // over from one run can tell whether another has begun since.
    unsigned runNumber() const { return m_runNumber; }
    bool isRecording() const;
    bool isReplaying() const;

    void setCalibrated(bool calibrated) { m_calibrated = calibrated; }
    bool isCalibrated() const { return m_calibrated; }
    void lockAssessment(AssessmentLockState state) { assessmentLock = state; }
    void setHardwareError(HardwareError error) { m_hardwareError = error; }
    HardwareError getHardwareError() const { return m_hardwareError; }

private:
    Widget m_view = SessionView;
    Recording m_recording = NotRecording;
    SessionId m_session;
    HardwareError m_hardwareError = NoHardwareError;
    bool m_calibrated = false;
    unsigned m_runNumber = 0;

public:
    // Set and read directly by the window, its controller, the handheld
    // transfer and the cloud client.
    bool transferOpen = false;
    bool cloudAvailable = false;
    AssessmentLockState assessmentLock = NoAssessmentView;
    int stoppingState = NotStopping;
    bool separateAppletWindow = false;
};

Q_DECLARE_METATYPE(Viewmode)
