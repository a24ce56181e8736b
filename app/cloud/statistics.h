#pragma once

#include <QtGlobal>

// The usage counters of one open database that the cloud client reports.
// So far the graph flags (which graphs the user has chosen to see) and the
// "Bools" flags of what was shown during a recording.
class Statistics
{
public:
    enum GraphFlag : quint32
    {
        AccumulatedCoherence = 0x01,
        SpectrumAverage = 0x02,
        PowerSpectrum = 0x04,
        CoherenceRatio = 0x08,
        Pulse = 0x10,
        HrvFullScreen = 0x20,
    };
    enum BoolFlag : quint32
    {
        BreathPacerShown = 0x01,
        InspectorShown = 0x02,
    };

    quint32 graphFlags() const { return m_graph; }
    void setGraphFlag(quint32 flag) { m_graph |= flag; }
    quint32 bools() const { return m_bools; }
    void setBoolFlag(quint32 flag) { m_bools |= flag; }

private:
    quint32 m_graph = 0;
    quint32 m_bools = 0;
};
