/*
 * Opens, reads and writes a device by directory and name, whether it is a character device of the
 * system or an object registered inside the process. For /dev, Open asks the process-wide registry
 * first and then falls back to the file system. From then on a file holds either a shared node or
 * a pair of descriptors, and the later calls branch on that. Failures on both ways end as -1 or
 * false with errno set. A mutex guards the registry, whereas an open file has no lock of its own.
 */
#include "devicenode.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace CCoreSpace {

namespace {

struct Registry
{
    std::mutex lock;
    // A vector keeps the order of registration, which List passes on.
    std::vector<std::pair<std::string, std::shared_ptr<DeviceNode>>> nodes;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Refusing '/', "." and ".." keeps a joined path inside its directory.
bool isPlainName(const char *name)
{
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// Driver result codes for "no device" and "bad argument" read as the errno
// values a caller expects.
int toErrno(int code)
{
    if (code > 0 && code < 4096)
        return code;
    // These codes have the top bit set and arrive as negative ints, so they are compared as
    // unsigned.
    switch (unsigned(code)) {
    case 0xE00002C0u:
        return ENODEV;
    case 0xE00002C2u:
        return EINVAL;
    default:
        return EIO;
    }
}

// A node's result as a system call gives it: -1 with errno set.
ssize_t fromNodeResult(ssize_t result)
{
    if (result >= 0)
        return result;
    // With a 64-bit ssize_t, -0xE00002C0 negates to 0xE00002C0; the cast to int keeps those bits
    // and toErrno maps them to ENODEV.
    errno = toErrno(int(-result));
    return -1;
}

} // namespace

bool DeviceNodes::Register(const std::string &name, std::shared_ptr<DeviceNode> node)
{
    // "/dev" and the slash take 5 of the 39 characters, so a name may have at most 34.
    if (!node || NodePath(kDeviceDirectory, name.c_str()).empty())
        return false;
    Registry &r = registry();
    // The search and the insertion share one lock, so two threads cannot both register the same
    // name.
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto &entry : r.nodes) {
        if (entry.first == name)
            return false;
    }
    r.nodes.emplace_back(name, std::move(node));
    return true;
}

void DeviceNodes::Unregister(const std::string &name)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // This drops only the registry's reference; a file that has the node open keeps it alive until
    // its own Close.
    r.nodes.erase(std::remove_if(r.nodes.begin(), r.nodes.end(),
                                 [&](const auto &entry) { return entry.first == name; }),
                  r.nodes.end());
}

std::shared_ptr<DeviceNode> DeviceNodes::Find(const std::string &name)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto &entry : r.nodes) {
        if (entry.first == name)
            return entry.second;
    }
    return nullptr;
}

std::vector<std::string> DeviceNodes::List(const char *directory, bool (*accept)(const char *name))
{
    std::vector<std::string> names;
    if (directory && std::strcmp(directory, kDeviceDirectory) == 0) {
        Registry &r = registry();
        // `accept` runs under this lock, which does not nest, so it must not call back into
        // DeviceNodes.
        std::lock_guard<std::mutex> guard(r.lock);
        for (const auto &entry : r.nodes) {
            if (!accept || accept(entry.first.c_str()))
                names.push_back(entry.first);
        }
    }
    if (DIR *dir = directory ? opendir(directory) : nullptr) {
        while (const dirent *entry = readdir(dir)) {
            // A name found in both places is listed once, at the in-process position, just as Open
            // prefers the registered node.
            if (isPlainName(entry->d_name) && (!accept || accept(entry->d_name)) &&
                std::find(names.begin(), names.end(), entry->d_name) == names.end())
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

std::string DeviceNodes::NodePath(const char *directory, const char *name)
{
    if (!directory || !isPlainName(name))
        return std::string();
    // Counting stops at 40 characters, which is already enough to fail the length test below.
    const size_t directoryLength = strnlen(directory, kMaxPathLength + 1);
    const size_t nameLength = strnlen(name, kMaxPathLength + 1);
    if (directoryLength + 1 + nameLength > kMaxPathLength)
        return std::string();
    std::string path(directory, directoryLength);
    path += '/';
    path.append(name, nameLength);
    return path;
}

DeviceNodeFile::~DeviceNodeFile()
{
    Close();
}

bool DeviceNodeFile::Open(const char *directory, const char *name)
{
    Close();
    const std::string path = DeviceNodes::NodePath(directory, name);
    if (path.empty()) {
        errno = isPlainName(name) ? ENAMETOOLONG : EINVAL;
        return false;
    }
    if (directory && std::strcmp(directory, DeviceNodes::kDeviceDirectory) == 0) {
        if (std::shared_ptr<DeviceNode> node = DeviceNodes::Find(name)) {
            // When a registered node refuses to open, the call fails; a device file of the same
            // name is not tried.
            const int result = node->Open();
            if (result != 0) {
                errno = toErrno(result);
                return false;
            }
            m_node = std::move(node);
            return true;
        }
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Reads wait in poll(), together with this descriptor that Interrupt()
    // signals, so a close never hangs on a device that sends nothing.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        // close() may change errno, and the caller needs the reason eventfd failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    m_wakeFd = wake;
    return true;
}

// May be called repeatedly, as Open and the destructor do. No lock guards the members, so a Read
// on another thread must have returned first.
void DeviceNodeFile::Close()
{
    if (m_node) {
        m_node->Close();
        m_node.reset();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
}

bool DeviceNodeFile::IsOpen() const
{
    return m_node || m_fd >= 0;
}

ssize_t DeviceNodeFile::Read(void *buffer, size_t length, int timeoutMs)
{
    if (m_node)
        return fromNodeResult(m_node->Read(buffer, length, timeoutMs));
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0)
        return -1;
    if (ready == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    // An interruption wins over waiting data, which stays in the device for the next Read. Reading
    // the eventfd resets its counter to 0; otherwise every later poll would return at once.
    if (fds[1].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] ssize_t drained = ::read(m_wakeFd, &count, sizeof count);
        errno = EINTR;
        return -1;
    }
    // A lost device is reported even if POLLIN is set as well.
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        errno = ENODEV;
        return -1;
    }
    return ::read(m_fd, buffer, length);
}

ssize_t DeviceNodeFile::Write(const void *buffer, size_t length)
{
    if (m_node)
        return fromNodeResult(m_node->Write(buffer, length));
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return ::write(m_fd, buffer, length);
}

int DeviceNodeFile::Ioctl(unsigned long request, void *argument)
{
    if (m_node) {
        // Unlike Read and Write, a node's Ioctl gives its error codes unnegated, so they go to
        // toErrno as they are.
        const int result = m_node->Ioctl(request, argument);
        if (result != 0) {
            errno = toErrno(result);
            return -1;
        }
        return 0;
    }
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return ::ioctl(m_fd, request, argument) < 0 ? -1 : 0;
}

void DeviceNodeFile::Interrupt()
{
    if (m_node) {
        m_node->Interrupt();
    } else if (m_wakeFd >= 0) {
        // An eventfd takes 8-byte values and adds them up, so a signal sent before Read starts is
        // kept, and several signals end just one Read.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

} // namespace CCoreSpace
