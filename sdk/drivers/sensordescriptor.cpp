#include "drivers/sensordescriptor.h"

namespace CCoreSpace {

void SensorDescriptor::apply(tUSB_Version value)
{
    number = value;
    inputReportLength = 9;
    outputReportLength = 3;
    switch (value) {
    case 11:
    case 14:
        vendorId = 0x0E30;
        productId = 1;
        agc = true;
        statusLight = false;
        ibiScale = 5.113f;
        pulseScale = 1.0f;
        ibiDecimation = 4;
        rawSampleScale = 1.0f;
        samplesPerReport = 4;
        format = BigEndian16;
        break;
    case 12:
        vendorId = 0x0E30;
        productId = 2;
        agc = false;
        statusLight = true;
        ibiScale = 5.3893f;
        pulseScale = 1.0f;
        ibiDecimation = 4;
        rawSampleScale = 2.8f;
        samplesPerReport = 6;
        format = SequencedBytes;
        break;
    case 13:
        vendorId = 0x10C4;
        productId = 1;
        agc = false;
        statusLight = false;
        ibiScale = 4.0f;
        pulseScale = 1.7f;
        ibiDecimation = 8;
        rawSampleScale = 2.0f;
        samplesPerReport = 4;
        format = InvertedLittle16;
        break;
    default:
        break;
    }
    nominalRate = 390;
}

int SensorDescriptor::rawSample(const unsigned char *report, int index) const
{
    const unsigned char *p = report + firstSampleOffset();
    switch (format) {
    case BigEndian16:
        return (p[2 * index] << 8) | p[2 * index + 1];
    case SequencedBytes:
        return p[index];
    case InvertedLittle16:
        return 1024 - (p[2 * index] | (p[2 * index + 1] << 8));
    }
    return 0;
}

} // namespace CCoreSpace
