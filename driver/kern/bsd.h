#pragma once

// The BSD part of the kernel layer: device numbers, the character-device
// switch table, the caller's I/O description (uio), the ioctl copy rules and
// the device file system, whose nodes are the SDK's in-process device nodes.

#include "iolib.h"

#include <sys/types.h>

// A device number: the major number in the top 8 bits, the minor in the low 24.
using kdev_t = int32_t;
constexpr kdev_t kmakedev(int major, int minor)
{
    return kdev_t((uint32_t(major) << 24) | (uint32_t(minor) & 0xFFFFFFu));
}
constexpr int kmajor(kdev_t dev)
{
    return int((uint32_t(dev) >> 24) & 0xFFu);
}
constexpr int kminor(kdev_t dev)
{
    return int(uint32_t(dev) & 0xFFFFFFu);
}

struct proc;
struct tty;
using caddr_t = char *;

enum uio_rw
{
    UIO_READ = 0,
    UIO_WRITE = 1
};

// One read or write of a caller: its buffer in the caller's space, the bytes
// still to move and the direction.
struct uio
{
    char *base;
    size_t resid;
    off_t offset;
    uio_rw rw;
};
ssize_t uio_resid(const struct uio *uio);
// Moves up to `n` bytes between `cp` (kernel) and the caller's buffer, in
// the uio's direction. 0, or EFAULT when the caller's buffer is not there.
int uiomove(char *cp, int n, struct uio *uio);

constexpr int FREAD = 0x1;
constexpr int FWRITE = 0x2;
constexpr int D_TTY = 3;

struct cdevsw
{
    int (*d_open)(kdev_t dev, int flags, int devtype, struct proc *p);
    int (*d_close)(kdev_t dev, int flags, int devtype, struct proc *p);
    int (*d_read)(kdev_t dev, struct uio *uio, int ioflag);
    int (*d_write)(kdev_t dev, struct uio *uio, int ioflag);
    int (*d_ioctl)(kdev_t dev, unsigned long cmd, caddr_t data, int fflag, struct proc *p);
    int (*d_stop)(struct tty *tp, int rw);
    int (*d_reset)(int uban);
    struct tty **d_ttys;
    int (*d_select)(kdev_t dev, int which, void *wql, struct proc *p);
    int (*d_mmap)();
    int (*d_strategy)();
    int (*d_reserved_1)();
    int (*d_reserved_2)();
    int d_type;
};

// The switch table has this many majors; below the first free one the
// system's own devices sit.
constexpr int kCharacterMajors = 64;
constexpr int kFirstDriverMajor = 12;

// `index` of a free major, or a negative number -n: the first free major
// from n upwards. Answers the major number, or -1 when none is free.
int cdevsw_add(int index, const struct cdevsw *csw);
// Answers the index, or -1 when that major does not hold `csw`.
int cdevsw_remove(int index, const struct cdevsw *csw);
const struct cdevsw *cdevsw_at(int major);

// ioctl command encoding.
constexpr unsigned long IOC_VOID = 0x20000000ul;
constexpr unsigned long IOC_OUT = 0x40000000ul;
constexpr unsigned long IOC_IN = 0x80000000ul;
constexpr unsigned long IOCPARM_MASK = 0x1FFFul;
constexpr size_t IOCPARM_MAX = 8192;
constexpr size_t IOCPARM_LEN(unsigned long command)
{
    return size_t((command >> 16) & IOCPARM_MASK);
}

// The device file system. The node's owner, group and mode have no meaning
// inside one process: a node is reached only by this process's own code.
constexpr int DEVFS_CHAR = 1;
void *devfs_make_node(kdev_t dev, int chrblk, uid_t uid, gid_t gid, int perms, const char *format,
                      ...) __attribute__((format(printf, 6, 7)));
void devfs_remove(void *handle);
