#pragma once

#include <QString>

// What the program keeps holds a person's health data: its files are for
// their user alone. The umask makes new files so; these take the group's
// and others' rights from a file or folder that exists already (kept from
// an earlier version, or a copy that took its source's mode). Only a
// regular file or folder of this user is changed, never one reached through
// a symbolic link, and no right is added: a read-only file stays read-only.
namespace PrivateFiles {

// False when the path is none of this user's files or its mode could not
// be changed; a path that does not exist is no failure.
bool restrictFile(const QString &path);
bool restrictFolder(const QString &path);

} // namespace PrivateFiles
