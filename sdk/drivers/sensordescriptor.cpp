/*
 * Holds the table of sensor variants and turns report bytes into raw sample values. A descriptor
 * is filled by apply, and rawSample then reads with its format, so the report must come from the
 * variant that was applied.
 */
#include "drivers/sensordescriptor.h"

#include <algorithm>

namespace CCoreSpace {

namespace {

SensorDescriptor variant(tUSB_Version number, uint16_t vendor, uint16_t product, bool agc,
                         bool light, float ibiScale, float pulseScale, int ibiDecimation,
                         float rawScale, int samples, SensorDescriptor::SampleFormat format)
{
    SensorDescriptor d;
    d.number = number;
    d.vendorId = vendor;
    d.productId = product;
    d.agc = agc;
    d.statusLight = light;
    d.ibiScale = ibiScale;
    d.pulseScale = pulseScale;
    d.ibiDecimation = ibiDecimation;
    d.rawSampleScale = rawScale;
    d.samplesPerReport = samples;
    d.format = format;
    return d;
}

const SensorDescriptor variants[] = {
    variant(11, 0x0E30, 1, true, false, 5.113f, 1.0f, 4, 1.0f, 4, SensorDescriptor::BigEndian16),
    variant(12, 0x0E30, 2, false, true, 5.3893f, 1.0f, 4, 2.8f, 6,
            SensorDescriptor::SequencedBytes),
    variant(13, 0x10C4, 1, false, false, 4.0f, 1.7f, 8, 2.0f, 4,
            SensorDescriptor::InvertedLittle16),
    variant(14, 0x0E30, 1, true, false, 5.113f, 1.0f, 4, 1.0f, 4, SensorDescriptor::BigEndian16),
};

} // namespace

// A match replaces the whole descriptor, including fields that variant() leaves at their defaults,
// such as nominalRate. A number outside the table, such as 10, keeps the previous ids, scales and
// format.
void SensorDescriptor::apply(tUSB_Version value)
{
    for (const SensorDescriptor &d : variants) {
        if (d.number == value)
            *this = d;
    }
    number = value;
    inputReportLength = 9;
    outputReportLength = 3;
}

// The index is not checked here; callers keep it from 0 to samplesPerReport - 1.
int SensorDescriptor::rawSample(const unsigned char *report, int index) const
{
    const unsigned char *p = report + firstSampleOffset();
    switch (format) {
    case BigEndian16:
        // The bytes 0x02 0x10 give 528.
        return (p[2 * index] << 8) | p[2 * index + 1];
    case SequencedBytes:
        return p[index];
    case InvertedLittle16:
        // A 10-bit reading inverted; anything above 1024 is damaged and
        // counts as the bottom of the range, never as a negative sample.
        return std::max(0, 1024 - (p[2 * index] | (p[2 * index + 1] << 8)));
    }
    return 0;
}

} // namespace CCoreSpace
