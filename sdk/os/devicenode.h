#pragma once

// Access to device nodes: character devices under /dev through POSIX open,
// read, write and ioctl, and nodes that in-process drivers register under
// the same names. Callers see one interface for both.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace CCoreSpace {

// A node implemented inside the process (a driver's character device).
// Results follow the system calls: byte counts, or a negative errno; a
// driver result code (0xE00002C0 and the like) comes as the negative of its
// unsigned 32-bit value.
class DeviceNode
{
public:
    virtual ~DeviceNode() = default;
    // 0, or an errno value (EBUSY when the node is already open).
    virtual int Open() = 0;
    virtual void Close() = 0;
    // Waits up to `timeoutMs` (-1: without limit) for data, -ETIMEDOUT on
    // time-out; a node whose driver has no read time-outs waits without limit.
    virtual ssize_t Read(void *buffer, size_t length, int timeoutMs) = 0;
    virtual ssize_t Write(const void *buffer, size_t length) = 0;
    // 0 on success, else an errno value or a driver result code.
    virtual int Ioctl(unsigned long request, void *argument) = 0;
    // Signals the thread waiting in Read, now or the next one to start; how
    // the read ends is the node's (-EINTR, or the driver's own answer).
    virtual void Interrupt() = 0;
};

class DeviceNodes
{
public:
    static constexpr const char *kDeviceDirectory = "/dev";
    // The longest path a node is opened by.
    static constexpr size_t kMaxPathLength = 39;

    // Registers an in-process node under /dev. False for a name that is
    // empty, too long for a node path, holds a '/' or is taken.
    static bool Register(const std::string &name, std::shared_ptr<DeviceNode> node);
    static void Unregister(const std::string &name);

    // Names of the nodes in `directory` that `accept` takes, in-process
    // nodes first (in the order they were registered), then the directory's
    // entries in the order the system lists them.
    static std::vector<std::string> List(const char *directory, bool (*accept)(const char *name));

    // "<directory>/<name>" when it fits kMaxPathLength and the name is a plain
    // file name; else an empty text.
    static std::string NodePath(const char *directory, const char *name);

    static std::shared_ptr<DeviceNode> Find(const std::string &name);
};

// One open node, in-process or a real character device.
class DeviceNodeFile
{
public:
    DeviceNodeFile() = default;
    ~DeviceNodeFile();
    DeviceNodeFile(const DeviceNodeFile &) = delete;
    DeviceNodeFile &operator=(const DeviceNodeFile &) = delete;

    // Opens `name` in `directory` for reading and writing. False with errno
    // set (ENAMETOOLONG or EINVAL for a name that cannot form a node path).
    bool Open(const char *directory, const char *name);
    void Close();
    bool IsOpen() const;

    // -1 with errno set on failure: ETIMEDOUT, EINTR (interrupted), ENODEV, EIO…
    ssize_t Read(void *buffer, size_t length, int timeoutMs);
    ssize_t Write(const void *buffer, size_t length);
    // 0, or -1 with errno set.
    int Ioctl(unsigned long request, void *argument);
    // Ends a Read that is waiting on another thread (or the next one).
    void Interrupt();

private:
    std::shared_ptr<DeviceNode> m_node;
    int m_fd = -1;
    int m_wakeFd = -1;
};

} // namespace CCoreSpace
