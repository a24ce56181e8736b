#pragma once

#include "collector/datacollector.h"
#include "drivers/sensordescriptor.h"
#include "drivers/threadedusbdriver.h"

namespace CCoreSpace {

// Driver of the USB pulse sensor. It finds which of the four variants is
// plugged in, decodes its reports into pulse-wave samples for the data
// collector, sets the infrared power by a gain control at each session start,
// drives the status light of the variant that has one and answers the
// sensor's Xio commands.
//
// Everything that feeds the collector (report decoding and the gain
// control's amplitude measurements) runs on the reading thread; a session
// start or a power change asked for from another thread is handed to it.
class CDrvV913 : public ThreadedUsbDriver, public CollectorScaleSource
{
public:
    static constexpr int sdkBuild = 2125;

    explicit CDrvV913(CCorePrivate *session);
    ~CDrvV913() override;

    int GetDataAvailable() override;
    int GetIBI() override;
    double GetRawPPG(int index) override;
    int GetPPGValue(int index) override;
    int GetIBIValue(int index) override;
    bool ResumeDriver() override;
    bool PauseDriver() override;

    void extractDataFromReport(unsigned int length) override;
    bool OpenSensor() override;
    bool CloseSensor() override;
    void agcInitialize() override;
    void agcFinalize() override;

    void SetSensorDescriptor(tUSB_Version number);
    const SensorDescriptor &descriptor() const { return m_descriptor; }
    bool SetStatusLight(unsigned char a, unsigned char b, unsigned char c);
    int Xio(int type, char *text);

    // Clamps the level to 0 to 2 and sends it when it differs from the last
    // level sent; with settle, lets the sensor settle over five measurements.
    void SetPowerLevel(int level, bool settle);
    int powerLevel() const { return m_powerLevel.load(); }
    int lastPowerLevelSent() const { return m_lastPowerSent.load(); }
    bool isDataValid() const { return m_dataValid.load() != 0; }
    // True while a session start or a power change still has gain-control
    // work to do on the reading thread.
    bool isGainControlBusy() const
    {
        return m_startPending.load() || m_settlePending.load() || m_measuring.load();
    }
    bool isManual() const { return m_manual.load() != 0; }
    int lastPulseAverage() const { return m_lastPulseAverage.load(); }
    int inputReportLengthCaps() const { return m_inputLength; }
    int outputReportLengthCaps() const { return m_outputLength; }
    CDataCollector *collector() const { return m_collector; }
    const CollectorScales &collectorScales() const override { return m_scales; }

protected:
    void beforeRead() override;

private:
    bool openDevice();
    void updatePowerLevel();
    // Reads up to rounds x 80 reports while running, feeding every 16-bit
    // value to the collector and tracking the raw range.
    void measureAmplitude(int rounds, int &largest, int &smallest);
    void settle();
    void feedSample(int raw);
    int writeOutput(const unsigned char (&bytes)[8]);

    int m_inputLength = 9;
    int m_outputLength = 3;
    int m_agcState = 1;
    std::atomic<int> m_powerLevel{1};
    std::atomic<int> m_lastPowerSent{-1};
    int m_upperBound;
    int m_lowerBound;
    std::atomic<int> m_dataValid{0};
    std::atomic<int> m_manual{0};
    std::atomic<int> m_lastPulseAverage{0};
    unsigned char m_lastSequence = 0;
    SensorDescriptor m_descriptor;
    CollectorScales m_scales;
    CDataCollector *m_collector = nullptr;
    // Work handed to the reading thread.
    std::atomic<bool> m_startPending{false};
    std::atomic<bool> m_settlePending{false};
    std::atomic<bool> m_measuring{false};
};

} // namespace CCoreSpace
