#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The open and save panels of the program: a QFileDialog, run modally by one
// replaceable runner so that callers' tests can answer a panel without one.

// What a panel is asked to show.
struct FileDialogRequest
{
    enum class Mode
    {
        Open, // choose one existing file
        Save  // name a new file (or one to replace, after asking)
    };

    Mode mode = Mode::Open;
    QString title;
    QString folder;
    // The name within folder that the panel opens with selected (the first
    // file by name that matches the patterns); empty when none matches.
    QString selectedFile;
    // "*." + each extension, in the caller's order; the panel shows only
    // files that match one of them.
    QStringList patterns;
    // The save panel appends it to a name given without it.
    QString defaultSuffix;
};

// Runs a panel and returns the chosen path, or a null QString when the panel
// was cancelled.
using FileDialogRunner = std::function<QString(const FileDialogRequest &)>;

// Installs the runner every panel goes through and returns the one it
// replaces; an empty runner puts the real panel back.
FileDialogRunner setFileDialogRunner(FileDialogRunner runner);
// The real panel: a modal QFileDialog on the active window.
QString runFileDialog(const FileDialogRequest &request);

// The request the open panel makes of these arguments: the patterns of
// extension (when not empty), then of each of extensions.
FileDialogRequest openFileRequest(const QString &title, const QString &folder,
                                  const QString &extension, const QStringList &extensions);
// The request of the save panel: extension is the one pattern and the
// default suffix.
FileDialogRequest newFileRequest(const QString &title, const QString &folder,
                                 const QString &extension);

// Lets the user choose an existing file of folder whose name ends in
// "." + extension or "." + one of extensions. Null QString when cancelled.
QString openExistingFileDialog(const QString &title, const QString &folder,
                               const QString &extension,
                               const QStringList &extensions = QStringList());
// Lets the user name a file in folder with extension; replacing an existing
// file is asked first. Null QString when cancelled.
QString openNewFileDialog(const QString &title, const QString &folder, const QString &extension);
