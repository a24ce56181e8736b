/*
 * Turns one text value such as "sensor:bpm=72" into a device on the virtual bus. The text before
 * the colon picks a parser, the key=value pairs fill a local setup that is copied out only when
 * all of them are good, and an install step builds the device from it and attaches it.
 * InstallFromEnvironment runs that chain once per process and prints the one message that a
 * failing stage left in the shared error string. The stages have to run in that order, as
 * installing does no range checks of its own.
 */
#include "virtualdevices.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace CCoreSpace {

namespace {

constexpr std::streamsize kMaxBeatsFileBytes = 1 << 20;
constexpr std::streamsize kMaxDumpFileBytes = 4 << 20;

// Accepts text only if strtod uses all of it, so "72x" and "72 " fail while a leading blank
// passes. On failure *value keeps what it held before.
bool parseNumber(const std::string &text, double low, double high, double *value)
{
    // strtod reads an empty string as 0 with nothing left over, which would pass wherever the
    // range includes 0.
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is written as a negated "inside" so that "nan", for which both comparisons
    // are false, is refused too.
    if (errno != 0 || !end || *end != '\0' || !(v >= low && v <= high))
        return false;
    *value = v;
    return true;
}

// The whole of a file of at most `limit` bytes.
bool readSmallFile(const std::string &path, std::streamsize limit, const char *what,
                   const char *limitText, std::string *text, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = std::string("cannot read the ") + what + " file \"" + path + "\"";
        return false;
    }
    // One byte more than the limit is asked for: a file of exactly `limit` bytes gives gcount() ==
    // limit and passes, and one extra byte is enough to show that it is too large, without asking
    // for the file's size.
    std::string read(size_t(limit) + 1, '\0');
    file.read(&read[0], limit + 1);
    if (file.gcount() > limit) {
        *error = std::string("the ") + what + " file \"" + path + "\" is larger than " + limitText;
        return false;
    }
    read.resize(size_t(file.gcount()));
    *text = std::move(read);
    return true;
}

// What a key handler tells readOptions, which picks the message from it.
enum class Take
{
    Taken,
    BadValue,
    Failed // unknown key, or `error` already says why
};

// Splits "kind:key=value,…" and hands each pair to `take`; false with a
// message when the kind is not `kind` or a pair is refused.
template <typename TakePair>
bool readOptions(const std::string &text, const std::string &kind, TakePair take,
                 std::string *error)
{
    const size_t colon = text.find(':');
    // Without a colon, find gives npos and substr returns the whole text, so a bare "sensor"
    // matches its kind and leaves no pairs: all defaults stay.
    if (text.substr(0, colon) != kind) {
        *error =
            "unknown virtual device \"" + text.substr(0, colon) + "\" (known: sensor, handheld)";
        return false;
    }
    std::istringstream pairs(colon == std::string::npos ? std::string() : text.substr(colon + 1));
    std::string pair;
    // A comma always ends a pair, so no value, file paths included, can contain one. An empty pair
    // as in "a=1,,b=2" fails for want of "=", but a single comma at the very end is accepted
    // because getline then finds nothing more.
    while (std::getline(pairs, pair, ',')) {
        // Only the first "=" splits, so a value may hold further ones.
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            *error = "\"" + pair + "\" is not of the form key=value";
            return false;
        }
        const std::string key = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        const Take taken = take(key, value);
        if (taken == Take::Failed) {
            // This test works only because the callers clear `error` before they start; a leftover
            // text would hide the unknown key.
            if (error->empty())
                *error = "unknown key \"" + key + "\"";
            return false;
        }
        if (taken == Take::BadValue) {
            *error = "bad value \"" + value + "\" for " + key;
            return false;
        }
    }
    return true;
}

} // namespace

// Replaces *beats only on success. One bad word refuses the whole file.
bool VirtualDevices::ReadBeatsFile(const std::string &path, std::vector<double> *beats,
                                   std::string *error)
{
    std::string text;
    if (!readSmallFile(path, kMaxBeatsFileBytes, "beats", "1 MiB", &text, error))
        return false;
    for (char &c : text) {
        // The comma is the separator that matters here, since the stream would not split at it.
        // Runs of separators count as one, so "800, ,810" gives two intervals.
        if (c == ',' || c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    std::istringstream words(text);
    std::string word;
    std::vector<double> read;
    while (words >> word) {
        double v;
        if (!parseNumber(word, 200.0, 3000.0, &v)) {
            *error = "the beats file \"" + path + "\" holds \"" + word +
                     "\", not an interval of 200 to 3000 ms";
            return false;
        }
        read.push_back(v);
    }
    if (read.empty()) {
        *error = "the beats file \"" + path + "\" holds no interval";
        return false;
    }
    *beats = std::move(read);
    return true;
}

bool VirtualDevices::Parse(const std::string &text, SensorSetup *setup, std::string *error)
{
    // Filled in place of *setup, so a refused text leaves the caller's setup as it was.
    SensorSetup result;
    error->clear();
    const bool read = readOptions(
        text, "sensor",
        [&](const std::string &key, const std::string &value) {
            double v = 0.0;
            bool ok = true;
            if (key == "variant") {
                // The cast back to double lets whole numbers through only: 13 stays 13, but 13.5
                // becomes 13 and differs.
                ok = parseNumber(value, 11, 14, &v) && double(int(v)) == v;
                result.config.variant = int(v);
            } else if (key == "bpm") {
                ok = parseNumber(value, 30, 220, &result.config.bpm);
            } else if (key == "breath") {
                ok = parseNumber(value, 0, 1, &result.config.breathHz);
            } else if (key == "depth") {
                ok = parseNumber(value, 0, 30, &result.config.breathDepthBpm);
            } else if (key == "amplitude") {
                ok = parseNumber(value, 50, 1000, &result.config.amplitude);
            } else if (key == "beats") {
                // ReadBeatsFile has already written its message, so Failed keeps it where BadValue
                // would overwrite it.
                if (!ReadBeatsFile(value, &result.config.beatsMs, error))
                    return Take::Failed;
            } else if (key == "path") {
                ok = value == "node" || value == "hid";
                result.path = value == "hid" ? SensorSetup::Hid : SensorSetup::Node;
            } else {
                return Take::Failed;
            }
            return ok ? Take::Taken : Take::BadValue;
        },
        error);
    if (!read)
        return false;
    // Checked after the loop because the keys may come in any order and either may be left at its
    // default. For example bpm=30,depth=15 has both values in range but would swing down to 15.
    if (result.config.bpm - result.config.breathDepthBpm < 20.0) {
        *error = "the rate minus its breathing swing must stay above 20 bpm";
        return false;
    }
    *setup = result;
    return true;
}

namespace {
// Plugs `device` in where the driver finds it; the driver makes its node.
bool attachBehindNode(const std::shared_ptr<VirtualUsbDevice> &device, std::string *error)
{
    if (VirtualUsbBus::Attach(device))
        return true;
    // A failed Attach is undone, so that a device without a node does not stay on the bus.
    VirtualUsbBus::Detach(device);
    *error = "no driver made a node for the device (the KyronaSensor driver is not loaded, or "
             "it refused the device)";
    return false;
}

// Appends to *items, so a caller that wants only this list must clear it first. "3;;5" fails on
// its empty item, though "3" has been added by then; a single ";" at the end is accepted.
bool splitList(const std::string &text, std::vector<std::string> *items)
{
    std::istringstream parts(text);
    std::string item;
    while (std::getline(parts, item, ';')) {
        if (item.empty())
            return false;
        items->push_back(item);
    }
    return !items->empty();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::shared_ptr<VirtualPulseSensor> VirtualDevices::Install(const SensorSetup &setup,
                                                            std::string *error)
{
    auto sensor = std::make_shared<VirtualPulseSensor>(setup.config);
    // This path needs no driver node, so the result of Attach is not looked at, `error` stays
    // untouched and the sensor is always returned.
    if (setup.path == SensorSetup::Hid) {
        VirtualUsbBus::Attach(sensor, false);
        return sensor;
    }
    return attachBehindNode(sensor, error) ? sensor : nullptr;
}

std::shared_ptr<VirtualHandheld> VirtualDevices::InstallHandheld(const HandheldSetup &setup,
                                                                 std::string *error)
{
    auto handheld = std::make_shared<VirtualHandheld>(setup.config);
    return attachBehindNode(handheld, error) ? handheld : nullptr;
}

bool VirtualDevices::ParseHandheld(const std::string &text, HandheldSetup *setup,
                                   std::string *error)
{
    HandheldSetup result;
    error->clear();
    const bool read = readOptions(
        text, "handheld",
        [&](const std::string &key, const std::string &value) {
            double v = 0.0;
            bool ok = true;
            if (key == "bpm") {
                ok = parseNumber(value, 30, 220, &v);
                // One interval repeated for ever, in whole ms: 72 bpm gives 60000 / 72 = 833. It
                // fills the same list as "beats", so the later of the two keys wins.
                result.config.beatsMs = {int(std::lround(60000.0 / v))};
            } else if (key == "beats") {
                std::vector<double> beats;
                if (!ReadBeatsFile(value, &beats, error))
                    return Take::Failed;
                result.config.beatsMs.clear();
                // The handheld takes whole ms, so 812.5 from the file becomes 813.
                for (double b : beats)
                    result.config.beatsMs.push_back(int(std::lround(b)));
            } else if (key == "speed") {
                ok = parseNumber(value, 0.1, 1000, &result.config.speed);
            } else if (key == "dump") {
                std::string dump;
                if (!readSmallFile(value, kMaxDumpFileBytes, "dump", "4 MiB", &dump, error))
                    return Take::Failed;
                result.config.storedText = std::move(dump);
            } else if (key == "drop") {
                std::vector<std::string> items;
                ok = splitList(value, &items);
                for (const std::string &item : items) {
                    // Chunk 76260 starts at byte 76260 * 55 = 4194300, the last one to start
                    // inside the 4194304 bytes of kFlashSize. After a bad item the loop still
                    // inserts numbers, but the whole result is then thrown away.
                    ok = ok && parseNumber(item, 0, 76260, &v) && double(int(v)) == v;
                    result.config.dropChunks.insert(uint32_t(v));
                }
            } else if (key == "stall") {
                ok = parseNumber(value, 0, 76260, &v) && double(int(v)) == v;
                result.config.stallFromChunk = uint32_t(v);
            } else if (key == "nak") {
                // splitList appends, so clearing makes a second "nak" replace the first; repeated
                // "drop" keys add up instead.
                result.config.refuse.clear();
                ok = splitList(value, &result.config.refuse);
            } else if (key == "id") {
                if (value == "none") {
                    result.config.noId = true;
                } else {
                    ok = value.size() == 32;
                    // The size test keeps 2 * i + 1 within the 32 digits, and `ok` in the
                    // condition ends the loop at the first bad digit. "4B" becomes 4 * 16 + 11 =
                    // 75.
                    for (size_t i = 0; ok && i < 16; ++i) {
                        const int high = hexDigit(value[2 * i]);
                        const int low = hexDigit(value[2 * i + 1]);
                        ok = high >= 0 && low >= 0;
                        result.config.id[i] = uint8_t(high * 16 + low);
                    }
                }
            } else {
                return Take::Failed;
            }
            return ok ? Take::Taken : Take::BadValue;
        },
        error);
    if (!read)
        return false;
    *setup = std::move(result);
    return true;
}

void VirtualDevices::InstallFromEnvironment()
{
    static std::once_flag once;
    // Later calls do nothing, even after RemoveAll or a failed first try, because the flag is
    // never reset.
    std::call_once(once, [] {
        const char *value = std::getenv(kEnvironmentVariable);
        if (!value || !*value)
            return;
        const std::string text = value;
        std::string error;
        bool installedOne;
        // Anything but "handheld" goes to the sensor parser, whose check of the kind then produces
        // the "unknown virtual device" message.
        if (text.substr(0, text.find(':')) == "handheld") {
            HandheldSetup setup;
            installedOne = ParseHandheld(text, &setup, &error) && InstallHandheld(setup, &error);
        } else {
            SensorSetup setup;
            installedOne = Parse(text, &setup, &error) && Install(setup, &error);
        }
        if (!installedOne)
            std::printf("%s: %s; no virtual device\n", kEnvironmentVariable, error.c_str());
    });
}

void VirtualDevices::RemoveAll()
{
    VirtualUsbBus::DetachAll();
}

} // namespace CCoreSpace
