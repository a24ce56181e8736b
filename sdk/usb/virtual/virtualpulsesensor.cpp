/*
 * Fills the sensor's 8-byte input reports from a synthetic wave and keeps what the host last wrote
 * to it. The variant looked up at construction fixes the ids, sample rate, scaling and byte
 * layout. The base class calls produceReport() when a report is wanted, and each call draws new
 * samples from the wave. Reports and host writes are handled under the base class's lock, which
 * the two getters take as well.
 */
#include "virtualpulsesensor.h"

#include <algorithm>
#include <cmath>

namespace CCoreSpace {

namespace {
const VirtualPulseSensor::Variant kVariants[] = {
    {11, 0x0E30, 1, 5.113, 1.0, 4},
    {12, 0x0E30, 2, 5.3893, 2.8, 6},
    {13, 0x10C4, 1, 4.0, 2.0, 4},
    {14, 0x0E30, 1, 5.113, 1.0, 4},
};
} // namespace

// The result points into the static table, so it stays valid and nobody has to free it.
const VirtualPulseSensor::Variant *VirtualPulseSensor::FindVariant(int number)
{
    for (const Variant &v : kVariants) {
        if (v.number == number)
            return &v;
    }
    return nullptr;
}

namespace {
const VirtualPulseSensor::Variant &requireVariant(int number)
{
    const VirtualPulseSensor::Variant *v = VirtualPulseSensor::FindVariant(number);
    if (!v)
        throw "unknown sensor variant";
    return *v;
}
} // namespace

VirtualPulseSensor::VirtualPulseSensor(const Config &config)
    : VirtualUsbDevice(requireVariant(config.variant).vendorId,
                       requireVariant(config.variant).productId, kReportLength)
    , m_variant(&requireVariant(config.variant))
{
    SyntheticPulseWave::Options options;
    // Samples come at the rate the variant's beat-interval scale assumes, so
    // the beats the host measures are the beats of the wave.
    options.samplePeriodMs = m_variant->msPerSamplePair / 2.0;
    options.amplitude = config.amplitude;
    if (config.beatsMs.empty())
        m_wave = std::make_unique<SyntheticPulseWave>(options, config.bpm, config.breathHz,
                                                      config.breathDepthBpm);
    else
        m_wave = std::make_unique<SyntheticPulseWave>(options, config.beatsMs, true);
}

VirtualPulseSensor::~VirtualPulseSensor()
{
    // Must run before m_wave is destroyed, since the clock thread may be inside produceReport().
    // The base destructor's own call then finds no thread left to join.
    stopFrameClock();
}

double VirtualPulseSensor::reportPeriodMs() const
{
    // msPerSamplePair covers two samples, hence the half: variant 13 gives 4 × 4.0 / 2 = 8 ms per
    // report.
    return m_variant->samplesPerReport * m_variant->msPerSamplePair / 2.0;
}

unsigned int VirtualPulseSensor::nextRaw()
{
    // The host multiplies each raw value by the variant's scale.
    return unsigned(std::lround(double(m_wave->nextSample()) / m_variant->rawSampleScale));
}

void VirtualPulseSensor::produceReport(uint8_t *report)
{
    std::fill(report, report + kReportLength, uint8_t(0));
    switch (m_variant->number) {
    case 12:
        report[0] = 1;
        // Counted up before it is stored, so the first report carries 1, and 255 is followed by 0.
        report[1] = ++m_sequence;
        for (int i = 0; i < 6; ++i)
            report[2 + i] = uint8_t(std::min(nextRaw(), 255u));
        break;
    case 13:
        for (int i = 0; i < 4; ++i) {
            // Inverted and sent low byte first: raw 100 gives 924 (0x039C), sent as 9C 03. The cap
            // keeps the unsigned subtraction from wrapping.
            const unsigned int value = 1024u - std::min(nextRaw(), 1024u);
            report[2 * i] = uint8_t(value & 0xFF);
            report[2 * i + 1] = uint8_t(value >> 8);
        }
        break;
    default:
        for (int i = 0; i < 4; ++i) {
            const unsigned int value = std::min(nextRaw(), 0xFFFFu);
            report[2 * i] = uint8_t(value >> 8);
            report[2 * i + 1] = uint8_t(value & 0xFF);
        }
        break;
    }
}

void VirtualPulseSensor::receivedOutputReport(const OutputReport &report)
{
    if (report.bytes.empty())
        return;
    // Variants with gain control take {level, 0, …}; the one with a status
    // light takes {0, a, b, c, …}.
    if (m_variant->number == 12) {
        // {0, 10, 20, 30} leaves 10, 20, 30 in m_light; a shorter report keeps the old values.
        if (report.bytes.size() >= 4)
            m_light.assign(report.bytes.begin() + 1, report.bytes.begin() + 4);
    } else if (m_variant->number != 13 && report.bytes[0] <= 2) {
        m_powerLevel = report.bytes[0];
    }
}

int VirtualPulseSensor::powerLevel() const
{
    // The lock is not recursive, so receivedOutputReport(), which already runs under it, must not
    // call this getter.
    return outputLock([&] { return m_powerLevel; });
}

std::vector<uint8_t> VirtualPulseSensor::statusLight() const
{
    return outputLock([&] { return m_light; });
}

} // namespace CCoreSpace
