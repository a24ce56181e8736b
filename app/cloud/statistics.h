#pragma once

#include <QString>
#include <QtGlobal>

class NuboHost;

// The usage counters of one open database that the cloud client reports.
// So far only the graph flags: which graphs the user has chosen to see.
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

    quint32 graphFlags() const { return m_graph; }
    void setGraphFlag(quint32 flag) { m_graph |= flag; }

    // The counters as a JSON object; "{}" while nothing was counted.
    static QString toString(Statistics statistics);

private:
    quint32 m_graph = 0;
};

// The whole usage text that rides with a session record: the changed
// settings, the counters and the number of users.
namespace GeneralStats {
QString toString(NuboHost *host);
}
