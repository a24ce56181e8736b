#include "privatefiles.h"

#include "kylog.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makePrivate(const QString &path, bool folder)
{
    if (path.isEmpty())
        return false;
    // Asked and changed through one descriptor, so that no link put in the
    // file's place between the two is followed.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat info
    {};
    bool ok = ::fstat(fd, &info) == 0 && (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) &&
              info.st_uid == ::geteuid();
    const mode_t mode = info.st_mode & 07777;
    if (ok && (mode & (S_IRWXG | S_IRWXO)) != 0 &&
        ::fchmod(fd, mode & ~mode_t(S_IRWXG | S_IRWXO)) != 0) {
        Ky::warn() << "Unable to make private:" << path;
        ok = false;
    }
    ::close(fd);
    return ok;
}

} // namespace

namespace PrivateFiles {

bool restrictFile(const QString &path)
{
    return makePrivate(path, false);
}

bool restrictFolder(const QString &path)
{
    return makePrivate(path, true);
}

} // namespace PrivateFiles
