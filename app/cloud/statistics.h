#pragma once

#include <QString>
#include <QtGlobal>

class NuboHost;

// The usage counters of one open database that the cloud client reports: the
// first applet that received a score, four "Bools" flags of what was shown
// during a recording, the graphs the user has picked and the number of
// replays. A plain value.
class Statistics
{
public:
    // The applet codes; 10 until an applet received a score.
    enum Game : int
    {
        NoGame = 10,
    };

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
    // The applet of a page address, taken while no applet was recorded yet.
    void noteApplet(const QString &pageAddress);
    static int appletCode(const QString &pageAddress);

    // The counters as a JSON object; "{}" while nothing was counted.
    static QString toString(Statistics statistics);

    int game = NoGame;
    int replayCount = 0;

private:
    quint32 m_graph = 0;
    quint32 m_bools = 0;
};

// The whole usage text that rides with a session record: the changed
// settings, the counters and the number of users.
namespace GeneralStats {
QString toString(NuboHost *host);
}
