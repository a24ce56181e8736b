#pragma once

#include <cstdint>

namespace CCoreSpace {

// Sensor variant number; 10 is a placeholder that only resets report lengths.
typedef int tUSB_Version;

// What the driver knows about one variant of the USB pulse sensor: its USB
// ids, whether power and light can be driven, and how its input reports carry
// samples.
struct SensorDescriptor
{
    enum SampleFormat
    {
        BigEndian16,      // 16-bit big-endian values from the first byte
        SequencedBytes,   // byte 0 is 1, byte 1 a sequence number, then one byte per sample
        InvertedLittle16, // 1024 minus a 16-bit little-endian value
    };

    tUSB_Version number = 11;
    uint16_t vendorId = 0x0E30;
    uint16_t productId = 1;
    int nominalRate = 390;
    bool agc = true;
    bool statusLight = false;
    float ibiScale = 5.113f;
    float pulseScale = 1.0f;
    int ibiDecimation = 4;
    int inputReportLength = 9;
    int outputReportLength = 3;
    float rawSampleScale = 1.0f;
    int samplesPerReport = 4;
    SampleFormat format = BigEndian16;

    // The variants a sensor open cycles through, in order.
    static constexpr tUSB_Version firstVariant = 11;
    static constexpr tUSB_Version lastVariant = 14;
    static bool isVariant(tUSB_Version number)
    {
        return number >= firstVariant && number <= lastVariant;
    }
    static tUSB_Version nextVariant(tUSB_Version number)
    {
        return number >= lastVariant || number < firstVariant ? firstVariant : number + 1;
    }

    // Applies the table entry of a number to this descriptor. Unknown numbers
    // only set the number and the report lengths.
    void apply(tUSB_Version number);

    // Byte offset of the first sample in a report.
    int firstSampleOffset() const { return format == SequencedBytes ? 2 : 0; }
    // Raw value of sample index in a report of at least the report length.
    int rawSample(const unsigned char *report, int index) const;
};

} // namespace CCoreSpace
