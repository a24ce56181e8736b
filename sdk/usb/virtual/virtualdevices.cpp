#include "virtualdevices.h"

#include "os/devicenode.h"
#include "virtualsensornode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace CCoreSpace {

namespace {

constexpr std::streamsize kMaxBeatsFileBytes = 1 << 20;

struct Installed
{
    std::mutex lock;
    std::vector<std::string> nodes;
};

Installed &installed()
{
    static Installed i;
    return i;
}

bool parseNumber(const std::string &text, double low, double high, double *value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || !end || *end != '\0' || !(v >= low && v <= high))
        return false;
    *value = v;
    return true;
}

} // namespace

bool VirtualDevices::ReadBeatsFile(const std::string &path, std::vector<double> *beats,
                                   std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read the beats file \"" + path + "\"";
        return false;
    }
    std::string text(size_t(kMaxBeatsFileBytes) + 1, '\0');
    file.read(&text[0], kMaxBeatsFileBytes + 1);
    if (file.gcount() > kMaxBeatsFileBytes) {
        *error = "the beats file \"" + path + "\" is larger than 1 MiB";
        return false;
    }
    text.resize(size_t(file.gcount()));
    for (char &c : text) {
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

bool VirtualDevices::Parse(const std::string &text, SensorSpec *spec, std::string *error)
{
    SensorSpec result;
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    if (kind != "sensor") {
        *error = "unknown virtual device \"" + kind + "\" (known: sensor)";
        return false;
    }
    std::string options = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    std::istringstream pairs(options);
    std::string pair;
    while (std::getline(pairs, pair, ',')) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            *error = "\"" + pair + "\" is not of the form key=value";
            return false;
        }
        const std::string key = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        double v = 0.0;
        bool ok = true;
        if (key == "variant") {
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
            if (!ReadBeatsFile(value, &result.config.beatsMs, error))
                return false;
        } else if (key == "path") {
            ok = value == "node" || value == "hid";
            result.path = value == "hid" ? SensorSpec::Hid : SensorSpec::Node;
        } else {
            *error = "unknown key \"" + key + "\"";
            return false;
        }
        if (!ok) {
            *error = "bad value \"" + value + "\" for " + key;
            return false;
        }
    }
    if (result.config.bpm - result.config.breathDepthBpm < 20.0) {
        *error = "the rate minus its breathing swing must stay above 20 bpm";
        return false;
    }
    *spec = result;
    return true;
}

std::shared_ptr<VirtualPulseSensor> VirtualDevices::Install(const SensorSpec &spec,
                                                            std::string *error)
{
    auto sensor = std::make_shared<VirtualPulseSensor>(spec.config);
    VirtualUsbBus::Attach(sensor);
    if (spec.path == SensorSpec::Node) {
        std::lock_guard<std::mutex> guard(installed().lock);
        const std::string name = VirtualSensorNode::NodeName(int(installed().nodes.size()));
        std::shared_ptr<VirtualSensorNode> node = VirtualSensorNode::Create(sensor);
        if (!node || !DeviceNodes::Register(name, node)) {
            VirtualUsbBus::Detach(sensor);
            *error = "cannot make the node " + name;
            return nullptr;
        }
        installed().nodes.push_back(name);
    }
    return sensor;
}

void VirtualDevices::InstallFromEnvironment()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char *value = std::getenv(kEnvironmentVariable);
        if (!value || !*value)
            return;
        SensorSpec spec;
        std::string error;
        if (!Parse(value, &spec, &error) || !Install(spec, &error))
            std::printf("%s: %s; no virtual device\n", kEnvironmentVariable, error.c_str());
    });
}

void VirtualDevices::RemoveAll()
{
    std::lock_guard<std::mutex> guard(installed().lock);
    for (const std::string &name : installed().nodes)
        DeviceNodes::Unregister(name);
    installed().nodes.clear();
    VirtualUsbBus::DetachAll();
}

} // namespace CCoreSpace
