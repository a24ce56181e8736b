/*
 * Reads a USB HID pulse sensor and steers its power level. Samples from the input reports go
 * through the data collector, whose pulse averages end up in channel 0 and beat lengths in channel
 * 1; a consumer calls GetDataAvailable to take a snapshot and then reads values by index.
 * ResumeDriver starts a run, and while a reading thread is active the collector reset and gain
 * setup are left to beforeRead. m_running and m_dataValid gate what the getters return, and
 * m_manual keeps automatic gain and the status light from overriding values set through Xio.
 */
#include "drivers/cdrvv913.h"

#include "core/ccoreprivate.h"
#include "drivers/gaincontrol.h"
#include "drivers/xionumbers.h"

#include <algorithm>
#include <cstring>

namespace CCoreSpace {

namespace {

// One settling run reads 5 measurements of 2 rounds with 80 reports each, 800 reports in all.
constexpr int measurementsPerSettle = 5;
constexpr int reportsPerUnit = 80;
constexpr int maxReportLength = 16;

} // namespace

CDrvV913::CDrvV913(CCorePrivate *session)
    : ThreadedUsbDriver(session, 9, "CDrvV913")
    , m_upperBound(GainControl::defaultUpperBound)
    , m_lowerBound(GainControl::defaultLowerBound)
{
    SetSensorDescriptor(11);
    m_collector = new CDataCollector(session, this, 8, 51, 4);
    // The session gets a plain pointer while this driver keeps ownership, which is why the
    // destructor clears it before deleting the collector.
    session->setCollector(m_collector);
}

CDrvV913::~CDrvV913()
{
    // The reading thread goes first: it uses the device and the collector.
    DisableDriver();
    CloseSensor();
    {
        OSLocker guard(m_device->mutex());
        // CloseSensor closes the handle at most once; the loop drops whatever references are left
        // before the handle is replaced by the invalid marker.
        while (USBFunc::Helper_getRefCount(deviceHandle()) > 0)
            closeDeviceHandle();
        setDeviceHandle(&USBFunc::_invalidDeviceHandle);
        m_deviceOpen = 0;
    }
    m_session->setCollector(nullptr);
    delete m_collector;
}

// Switches to another sensor variant. The scales and the report buffer are derived from the
// descriptor, so they are renewed together with it; applying a descriptor alone would leave them
// at the previous variant.
void CDrvV913::SetSensorDescriptor(tUSB_Version number)
{
    m_descriptor.apply(number);
    m_scales.ibiScale = m_descriptor.ibiScale;
    m_scales.pulseScale = m_descriptor.pulseScale;
    m_scales.ibiDecimation = m_descriptor.ibiDecimation;
    m_scales.samplesPerReport = m_descriptor.samplesPerReport;
    resizeReport(m_descriptor.inputReportLength);
}

// Open --------------------------------------------------------------------

bool CDrvV913::openDevice()
{
    OSLocker guard(m_device->mutex());
    USBFunc::DeviceHandle handle = usb().Helper_OpenHidDevice(
        0, m_descriptor.productId, m_descriptor.vendorId, 0xFFFFFFFF, 0, threadName(), nullptr);
    // A null result is stored as the invalid marker, so hasValidHandle has one value to test for.
    // If the HID capabilities cannot be read below, the open still succeeds with the descriptor's
    // own lengths.
    setDeviceHandle(handle ? handle : &USBFunc::_invalidDeviceHandle);
    const bool valid = hasValidHandle();
    m_deviceOpen = valid ? 1 : 0;
    if (!valid)
        return false;
    if (auto *context = USBFunc::InitHidParsingContext(deviceHandle())) {
        if (const HIDP_CAPS *caps = USBFunc::GetHidCaps(context)) {
            m_inputLength = std::min(int(caps->InputReportByteLength), maxReportLength);
            m_outputLength = std::min(int(caps->OutputReportByteLength), maxReportLength);
            m_descriptor.inputReportLength = m_inputLength;
            m_descriptor.outputReportLength = m_outputLength;
        }
        USBFunc::CloseHidParsingContext(context);
    }
    return true;
}

bool CDrvV913::OpenSensor()
{
    if (m_deviceOpen.load() && hasValidHandle())
        return true;
    if (!SensorDescriptor::isVariant(m_descriptor.number))
        return false;
    // Tries up to four variants, starting from the current one. The variant that opens stays
    // selected, so a later open begins with it. With a status light, success also depends on the
    // all-zero report being written.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (openDevice()) {
            m_sensorOpened = 1;
            if (m_descriptor.statusLight && !m_manual.load())
                return writeOutput({0, 0, 0, 0, 0, 0, 0, 0}) == 0;
            return true;
        }
        SetSensorDescriptor(SensorDescriptor::nextVariant(m_descriptor.number));
    }
    return false;
}

bool CDrvV913::CloseSensor()
{
    m_manual = 0;
    // Reading is stopped before the handle is closed, so no read is left working on a closed
    // handle.
    stopReadingBeforeClose();
    if (m_deviceOpen.load()) {
        OSLocker guard(m_device->mutex());
        if (hasValidHandle()) {
            m_deviceOpen = 0;
            closeDeviceHandle();
        }
    }
    return true;
}

// Session start and stop --------------------------------------------------

bool CDrvV913::ResumeDriver()
{
    // The exchange lets one caller through: a second resume without a pause in between returns
    // false and leaves the running session's data alone.
    if (m_running.exchange(1))
        return false;
    m_dataValid = 0;
    m_channels[0]->clear();
    m_channels[1]->clear();
    if (isReadingThreadRunning() && !onReadingThread()) {
        // The collector and gain state are in use by the running reading thread, so the start is
        // left for beforeRead instead of being done here.
        m_startPending = true;
        return true;
    }
    m_collector->reinitialize();
    agcInitialize();
    return true;
}

bool CDrvV913::PauseDriver()
{
    // Requests not yet picked up are dropped first, so that they cannot start a measurement after
    // the pause. Clearing m_running below also ends a measurement in progress.
    m_startPending = false;
    m_settlePending = false;
    if (m_descriptor.statusLight && !m_manual.load())
        writeOutput({0, 0, 0, 0, 0, 0, 0, 0});
    if (m_running.exchange(0)) {
        m_dataValid = 0;
        m_channels[0]->clear();
        m_channels[1]->clear();
    }
    return true;
}

void CDrvV913::beforeRead()
{
    if (!m_startPending.load() && !m_settlePending.load())
        return;
    m_measuring = true;
    // The exchange takes each request once; one that arrives during the work sets the flag again
    // and is handled on the next call.
    if (m_startPending.exchange(false)) {
        m_collector->reinitialize();
        agcInitialize();
    }
    if (m_settlePending.exchange(false))
        settle();
    m_measuring = false;
}

// Reports -----------------------------------------------------------------

void CDrvV913::feedSample(int raw)
{
    const auto sample = static_cast<unsigned int>(int(float(raw) * m_descriptor.rawSampleScale));
    m_collector->collectNewSamplePpg(sample);
    m_collector->collectNewSampleIbi(sample);
    if (m_collector->newPulseAverage()) {
        m_collector->clearNewPulseAverage();
        const auto average = static_cast<uint16_t>(int(m_collector->pulseAverage()));
        // Adding 0.5 before the cut to int rounds to nearest: an average of 101 at a scale of 1.5
        // gives 151.5 + 0.5, stored as 152.
        const auto value =
            static_cast<uint16_t>(int(float(average) * m_descriptor.pulseScale + 0.5f));
        m_lastPulseAverage = value;
        m_channels[0]->append(value);
    }
    if (m_collector->newIbiSample()) {
        m_collector->clearNewIbiSample();
        m_channels[1]->append(static_cast<uint16_t>(
            int(float(m_collector->lastBeatLength()) * m_descriptor.ibiScale + 0.5f)));
    }
}

void CDrvV913::extractDataFromReport(unsigned int)
{
    const unsigned char *report = reportData();
    if (m_descriptor.format == SensorDescriptor::SequencedBytes) {
        // In this format a report that repeats the last sequence byte is skipped, as its samples
        // would otherwise be fed twice.
        if (report[0] != 1 || report[1] == m_lastSequence)
            return;
        m_lastSequence = report[1];
    }
    for (int i = 0; i < m_descriptor.samplesPerReport; ++i)
        feedSample(m_descriptor.rawSample(report, i));
}

int CDrvV913::writeOutput(const unsigned char (&bytes)[8])
{
    // The buffer starts zeroed, so bytes after the eight given go out as 0 when the output report
    // is longer.
    unsigned char report[maxReportLength] = {};
    std::memcpy(report, bytes, sizeof bytes);
    return WriteReport(report, m_descriptor.outputReportLength);
}

// Gain control ------------------------------------------------------------

void CDrvV913::measureAmplitude(int rounds, int &largest, int &smallest)
{
    const int reports = rounds * reportsPerUnit;
    // On the reading thread the measurement also ends when the thread is told
    // to stop, so that stopping never waits for a full measurement.
    const bool reader = onReadingThread();
    for (int done = 0;
         done < reports && m_running.load() && (!reader || isReadingThreadRunning());) {
        unsigned int length = 0;
        if (!ReadReport(&length)) {
            // A time-out is retried; without a device nothing can arrive.
            if (!hasValidHandle())
                return;
            continue;
        }
        ++done;
        const unsigned char *report = reportData();
        for (unsigned int v = 0; v < length / 2; ++v) {
            // Samples are two bytes, high byte first: 0x02 0x10 gives 528. An odd last byte is
            // ignored.
            const int raw = (report[2 * v] << 8) | report[2 * v + 1];
            largest = std::max(largest, raw);
            smallest = std::min(smallest, raw);
            feedSample(raw);
        }
    }
}

// The extremes are thrown away: the reads just let time pass in received reports after a power
// change. Called from another thread while the reader runs, it leaves the work to beforeRead.
void CDrvV913::settle()
{
    if (!onReadingThread() && isReadingThreadRunning()) {
        m_settlePending = true;
        return;
    }
    for (int i = 0; i < measurementsPerSettle; ++i) {
        int largest = 0;
        int smallest = 1024;
        measureAmplitude(2, largest, smallest);
    }
}

void CDrvV913::SetPowerLevel(int level, bool withSettling)
{
    if (!m_descriptor.agc)
        return;
    level = std::clamp(level, GainControl::lowestLevel, GainControl::highestLevel);
    m_powerLevel = level;
    // An unchanged level is neither sent nor settled again, but the data is still marked valid
    // below.
    if (level != m_lastPowerSent.load()) {
        writeOutput({static_cast<unsigned char>(level), 0, 0, 0, 0, 0, 0, 0});
        m_lastPowerSent = level;
        if (withSettling)
            settle();
    }
    m_dataValid = 1;
}

void CDrvV913::updatePowerLevel()
{
    int votes = 0;
    for (int round = 0; round < GainControl::rounds; ++round) {
        int largest = 0;
        int smallest = 1024;
        if (m_running.load())
            measureAmplitude(2, largest, smallest);
        // The vote is on the peak-to-peak width, e.g. 700 - 300 = 400. A round without any sample
        // votes with 0 - 1024 = -1024.
        votes += GainControl::vote(largest - smallest, m_lowerBound, m_upperBound);
    }
    SetPowerLevel(GainControl::levelForVotes(votes), true);
}

void CDrvV913::agcInitialize()
{
    if (m_descriptor.agc && !m_manual.load()) {
        m_agcState = 1;
        m_powerLevel = GainControl::defaultLevel;
        m_upperBound = GainControl::defaultUpperBound;
        m_lowerBound = GainControl::defaultLowerBound;
        // The default level is set and settled first, so that updatePowerLevel takes its votes at
        // a known level.
        SetPowerLevel(GainControl::defaultLevel, true);
        updatePowerLevel();
    } else {
        m_dataValid = 1;
    }
}

void CDrvV913::agcFinalize()
{
    if (m_agcState == 1 && m_descriptor.agc) {
        m_powerLevel = GainControl::defaultLevel;
        if (m_lastPowerSent.load() != GainControl::defaultLevel) {
            writeOutput({1, 0, 0, 0, 0, 0, 0, 0});
            m_lastPowerSent = GainControl::defaultLevel;
        }
    }
    m_dataValid = 1;
}

// Channels ----------------------------------------------------------------

int CDrvV913::GetDataAvailable()
{
    if (!m_running.load() || !m_dataValid.load())
        return 0;
    // Both rings are drained and the previous snapshot is overwritten, so values must be read
    // before the next call. The count returned is that of channel 0 alone.
    const int count = m_channels[0]->snapshot();
    m_channels[1]->snapshot();
    return count;
}

double CDrvV913::GetRawPPG(int index)
{
    if (!m_running.load() || !m_dataValid.load())
        return 0.0;
    return m_channels[0]->linearAt(index) * 0.24414063;
}

int CDrvV913::GetPPGValue(int index)
{
    if (!m_running.load() || !m_dataValid.load())
        return 0;
    // 125 / 512 is the factor of GetRawPPG in integer form: 1000 gives 125000 >> 9 = 244. The
    // largest input, 65535, gives 15999, so the mask cuts nothing off.
    return ((m_channels[0]->linearAt(index) * 125) >> 9) & 0x3FFF;
}

int CDrvV913::GetIBI()
{
    if (!m_running.load())
        return 0;
    return m_channels[1]->linearAt(0) >> 1;
}

int CDrvV913::GetIBIValue(int index)
{
    // In polled mode the index is ignored and the session's last polled interval is returned, even
    // when the driver is not running.
    if (m_session->isPolledMode())
        return m_session->lastPolledIbi();
    if (!m_running.load() || !m_dataValid.load())
        return 0;
    return m_channels[1]->linearAt(index) >> 1;
}

// Light and commands ------------------------------------------------------

bool CDrvV913::SetStatusLight(unsigned char a, unsigned char b, unsigned char c)
{
    // Skipping the write counts as success, so callers need not know whether the sensor has a
    // light or is under manual control.
    if (!m_descriptor.statusLight || m_manual.load())
        return true;
    return writeOutput({0, a, b, c, 0, 0, 0, 0}) == 0;
}

int CDrvV913::Xio(int type, char *text)
{
    if (!m_deviceOpen.load())
        return 108;
    switch (type) {
    case 1:
        return sdkBuild;
    case 2:
        return m_descriptor.number;
    case 3:
        m_manual = 0;
        return 1;
    case 10: {
        m_manual = 1;
        char word[XioNumbers::maxTextLength + 1];
        if (!XioNumbers::firstWord(text, word, sizeof word))
            return 109;
        static const char *const levels[] = {"low", "medium", "high"};
        for (int level = 0; level < 3; ++level) {
            if (std::strcmp(word, levels[level]) == 0) {
                // The index is the level: low is 0, medium 1 and high 2, before SetPowerLevel
                // clamps it to the allowed range.
                SetPowerLevel(level, true);
                return 1;
            }
        }
        return 108;
    }
    case 11: {
        unsigned char rgb[3];
        const int parsed = XioNumbers::parse(text, 3, rgb);
        // A parse failure is returned as the command's answer before m_manual or the light is
        // touched.
        if (parsed != 1)
            return parsed;
        m_manual = 1;
        return writeOutput({0, rgb[0], rgb[1], rgb[2], 0, 0, 0, 0}) == 0 ? 1 : 0;
    }
    case 99: {
        unsigned char raw[8];
        const int parsed = XioNumbers::parse(text, 8, raw);
        if (parsed != 1)
            return parsed;
        if (writeDirect(raw, 8))
            return 1;
        // A failed raw write closes the sensor, so OpenSensor has to succeed again before further
        // commands are accepted.
        CloseSensor();
        m_sensorOpened = 0;
        return 0;
    }
    default:
        return 108;
    }
}

} // namespace CCoreSpace
