/*
 * Moves a window's state between idle, recording and replaying. The turnOn methods pick the
 * recording value from the current view, so the view must be set before they are called. They also
 * begin a new run number, which setRecording() does not.
 */
#include "viewmode.h"

Viewmode::Viewmode(Widget view, Recording recording, const SessionId &session)
    : m_view(view)
    , m_recording(recording)
    , m_session(session)
{}

void Viewmode::setRecording(Recording recording)
{
    m_recording = recording;
    if (recording == NotRecording)
        m_calibrated = false;
}

void Viewmode::turnOnRecording()
{
    // As unsigned, a negative view becomes a large number and ends in the last branch, not among
    // the session views.
    const auto view = static_cast<unsigned>(m_view);
    if (view <= ProgressView)
        m_recording = RecordingSessionView;
    else if (view == AssessmentView)
        m_recording = RecordingAssessment;
    else
        m_recording = RecordingAppletView;
    stoppingState = StartUnderWay;
    ++m_runNumber;
}

void Viewmode::turnOnReplaying()
{
    m_recording =
        static_cast<unsigned>(m_view) <= ProgressView ? ReplayingSessionView : ReplayingOtherView;
    ++m_runNumber;
}

bool Viewmode::isRecording() const
{
    // Relies on the three recording values being consecutive.
    return m_recording >= RecordingSessionView && m_recording <= RecordingAssessment;
}

bool Viewmode::isReplaying() const
{
    return m_recording == ReplayingSessionView || m_recording == ReplayingOtherView;
}
