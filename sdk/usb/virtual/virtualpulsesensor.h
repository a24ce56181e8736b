#pragma once

// The USB pulse sensor as a virtual device: its vendor and product ids and
// the input report format of one of the sensor variants, with samples from
// a synthetic pulse wave.

#include "syntheticpulsewave.h"
#include "virtualusbdevice.h"

#include <memory>
#include <vector>

namespace CCoreSpace {

class VirtualPulseSensor : public VirtualUsbDevice
{
public:
    struct Variant
    {
        int number;
        uint16_t vendorId;
        uint16_t productId;
        double msPerSamplePair; // the variant's beat-interval scale
        double rawSampleScale;  // sample = raw value × this
        int samplesPerReport;
    };
    // Variants 11 to 14; nullptr for any other number.
    static const Variant *FindVariant(int number);

    struct Config
    {
        int variant = 13;
        // Beats at `bpm` swinging by ±`breathDepthBpm` at `breathHz` …
        double bpm = 65.0;
        double breathHz = 0.1;
        double breathDepthBpm = 5.0;
        // … or, when not empty, at these intervals (ms), repeated.
        std::vector<double> beatsMs;
        double amplitude = 300.0;
    };

    static constexpr int kReportLength = 8;

    // Throws a text when the variant is unknown.
    explicit VirtualPulseSensor(const Config &config);
    ~VirtualPulseSensor() override;

    const Variant &variant() const { return *m_variant; }
    // The last power level (0 … 2) written by the host, -1 while none came.
    int powerLevel() const;
    // The last status light values written by the host, empty while none came.
    std::vector<uint8_t> statusLight() const;

protected:
    void produceReport(uint8_t *report) override;
    double reportPeriodMs() const override;
    void receivedOutputReport(const OutputReport &report) override;

private:
    unsigned int nextRaw();

    const Variant *m_variant;
    std::unique_ptr<SyntheticPulseWave> m_wave;
    uint8_t m_sequence = 0;
    int m_powerLevel = -1;
    std::vector<uint8_t> m_light;
};

} // namespace CCoreSpace
