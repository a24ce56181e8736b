/*
 * Serves in-process device nodes through a table of driver entry points. A driver takes a major
 * with cdevsw_add and publishes a node with devfs_make_node; an operation on the node then looks
 * up its major and calls the entry found there. Reads and writes wrap the caller's buffer in a uio
 * that the driver consumes through uiomove, and the bytes left in it give the result. Reads,
 * writes and ioctls run through enter, which lists the calling thread so that Interrupt can signal
 * it. The table and each node have separate locks, neither of which is held while a driver entry
 * runs.
 */
#include "bsd.h"

#include "kthread.h"
#include "os/devicenode.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

ssize_t uio_resid(const struct uio *uio)
{
    return uio ? ssize_t(uio->resid) : 0;
}

int uiomove(char *cp, int n, struct uio *uio)
{
    if (!uio || n < 0)
        return EINVAL;
    // The smaller count wins: with n = 64 and 10 bytes left, ten bytes move and the result is
    // still 0, so a short move shows only in uio_resid.
    const size_t count = std::min(size_t(n), uio->resid);
    if (count == 0)
        return 0;
    if (!uio->base || !cp)
        return EFAULT;
    if (uio->rw == UIO_READ)
        std::memcpy(uio->base, cp, count);
    else
        std::memcpy(cp, uio->base, count);
    // Advancing the uio lets a driver call uiomove repeatedly for one request, each call going on
    // where the last one ended.
    uio->base += count;
    uio->resid -= count;
    uio->offset += off_t(count);
    return 0;
}

namespace {

std::mutex gSwitchLock;
// A null slot is a free major. The table keeps the driver's pointer, not a copy, so the cdevsw
// must outlive its registration and the calls still running through it.
const cdevsw *gSwitch[kCharacterMajors] = {};

// One node of the device file system, served through the switch of its major.
class DevfsNode : public CCoreSpace::DeviceNode
{
public:
    explicit DevfsNode(kdev_t dev)
        : m_dev(dev)
    {}

    int Open() override
    {
        const cdevsw *csw = cdevsw_at(kmajor(m_dev));
        return csw && csw->d_open ? csw->d_open(m_dev, FREAD | FWRITE, 0, nullptr) : ENXIO;
    }
    void Close() override
    {
        if (const cdevsw *csw = cdevsw_at(kmajor(m_dev)); csw && csw->d_close)
            csw->d_close(m_dev, FREAD | FWRITE, 0, nullptr);
    }
    ssize_t Read(void *buffer, size_t length, int) override
    {
        return transfer(static_cast<char *>(buffer), length, UIO_READ);
    }
    ssize_t Write(const void *buffer, size_t length) override
    {
        return transfer(static_cast<char *>(const_cast<void *>(buffer)), length, UIO_WRITE);
    }
    int Ioctl(unsigned long request, void *argument) override
    {
        const cdevsw *csw = cdevsw_at(kmajor(m_dev));
        if (!csw || !csw->d_ioctl)
            return ENXIO;
        // The argument is copied in before the call and out after it, only
        // when the call succeeded.
        const size_t size = IOCPARM_LEN(request);
        if (size > IOCPARM_MAX)
            return ENOTTY;
        // The buffer holds at least a pointer, because a command with neither IOC_IN nor IOC_OUT
        // passes the argument's own value. Request 0x80047401 has a length of 4 and on a 64-bit
        // system still gets 8 bytes. The zero fill is what an output-only command hands to the
        // driver.
        std::vector<char> data(std::max<size_t>(size, sizeof(void *)), 0);
        if ((request & (IOC_IN | IOC_OUT)) && size && !argument)
            return EFAULT;
        if ((request & IOC_IN) && size)
            std::memcpy(data.data(), argument, size);
        else if (!(request & (IOC_IN | IOC_OUT)))
            std::memcpy(data.data(), &argument, sizeof argument);
        const int answer = enter(
            [&] { return csw->d_ioctl(m_dev, request, data.data(), FREAD | FWRITE, nullptr); });
        if (answer == 0 && (request & IOC_OUT) && size)
            std::memcpy(argument, data.data(), size);
        return answer;
    }
    void Interrupt() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // With no call in progress the signal is kept for the next one. It is a flag, not a count,
        // so several early interrupts end a single call.
        if (m_callers.empty()) {
            m_pendingSignal = true;
            return;
        }
        for (uthread *caller : m_callers)
            uthread_signal(caller);
    }

private:
    // Runs one call on the caller's thread; a signal meant for the call ends
    // with it.
    template <typename Call>
    int enter(Call call)
    {
        uthread *self = current_uthread();
        {
            // Joining the list and taking the pending signal happen under one lock, so a
            // concurrent Interrupt either finds this thread or leaves the flag for it.
            std::lock_guard<std::mutex> guard(m_lock);
            m_callers.push_back(self);
            if (m_pendingSignal) {
                m_pendingSignal = false;
                uthread_signal(self);
            }
        }
        const int answer = call();
        std::lock_guard<std::mutex> guard(m_lock);
        // Once the thread is off the list this node cannot signal it again, so clearing under the
        // same lock leaves no late signal for the thread's next call.
        m_callers.erase(std::find(m_callers.begin(), m_callers.end(), self));
        uthread_clear_signal(self);
        return answer;
    }

    ssize_t transfer(char *buffer, size_t length, uio_rw rw)
    {
        const cdevsw *csw = cdevsw_at(kmajor(m_dev));
        auto entry = csw ? (rw == UIO_READ ? csw->d_read : csw->d_write) : nullptr;
        if (!entry)
            return -ENXIO;
        uio u{buffer, length, 0, rw};
        const int answer = enter([&] { return entry(m_dev, &u, 0); });
        // A request for 100 bytes that leaves 30 in the uio answers 70.
        if (answer == 0)
            return ssize_t(length - u.resid);
        if (answer > 0 && answer < 4096)
            return -answer;
        // An IOReturn is negative as an int, and negating it directly would look like a byte
        // count. Widened through uint32_t, 0xE00002CA becomes -3758097098 where ssize_t has 64
        // bits.
        return -ssize_t(uint32_t(answer));
    }

    const kdev_t m_dev;
    std::mutex m_lock;
    std::vector<uthread *> m_callers;
    bool m_pendingSignal = false;
};

struct DevfsEntry
{
    std::string name;
};

} // namespace

int cdevsw_add(int index, const struct cdevsw *csw)
{
    if (!csw)
        return -1;
    std::lock_guard<std::mutex> guard(gSwitchLock);
    if (index >= 0) {
        if (index >= kCharacterMajors || gSwitch[index])
            return -1;
        gSwitch[index] = csw;
        return index;
    }
    // The search does not go below the first driver major: -5 starts at 12, -20 at 20.
    for (int major = std::max(-index, kFirstDriverMajor); major < kCharacterMajors; ++major) {
        if (!gSwitch[major]) {
            gSwitch[major] = csw;
            return major;
        }
    }
    return -1;
}

int cdevsw_remove(int index, const struct cdevsw *csw)
{
    std::lock_guard<std::mutex> guard(gSwitchLock);
    if (index < 0 || index >= kCharacterMajors || gSwitch[index] != csw)
        return -1;
    gSwitch[index] = nullptr;
    return index;
}

const struct cdevsw *cdevsw_at(int major)
{
    std::lock_guard<std::mutex> guard(gSwitchLock);
    return major >= 0 && major < kCharacterMajors ? gSwitch[major] : nullptr;
}

void *devfs_make_node(kdev_t dev, int chrblk, uid_t, gid_t, int, const char *format, ...)
{
    if (chrblk != DEVFS_CHAR || !format)
        return nullptr;
    char name[64];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(name, sizeof name, format, arguments);
    va_end(arguments);
    // vsnprintf answers the length the whole name needs, so a name over 63 characters is refused
    // instead of being registered cut short.
    if (length <= 0 || size_t(length) >= sizeof name)
        return nullptr;
    if (!CCoreSpace::DeviceNodes::Register(name, std::make_shared<DevfsNode>(dev)))
        return nullptr;
    return new DevfsEntry{name};
}

void devfs_remove(void *handle)
{
    auto *entry = static_cast<DevfsEntry *>(handle);
    if (!entry)
        return;
    CCoreSpace::DeviceNodes::Unregister(entry->name);
    delete entry;
}
