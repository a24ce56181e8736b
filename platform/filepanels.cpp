/*
 * Turns the arguments of an open or save panel into a FileDialogRequest and hands it to the runner
 * in force. The two dialog functions build their request and pass it to run, which calls the
 * installed runner or, when that is empty, the real panel. The runner is a single static value
 * without a lock, so a replacement holds for the whole process and must not be installed while
 * another thread opens a panel.
 */
#include "filepanels.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace {

FileDialogRunner &installedRunner()
{
    // Starts out empty, which run takes to mean the real panel.
    static FileDialogRunner runner;
    return runner;
}

// "wav" with {"aif", "mp3"} gives "*.wav", "*.aif", "*.mp3". An empty extension is left out, while
// the entries of extensions are taken as they are.
QStringList patternsOf(const QString &extension, const QStringList &extensions)
{
    QStringList patterns;
    if (!extension.isEmpty())
        patterns.append(QLatin1String("*.") + extension);
    for (const QString &e : extensions)
        patterns.append(QLatin1String("*.") + e);
    return patterns;
}

// The first matching file by name: a directory listing comes in whatever
// order the file system keeps, and the panel must open on the same file
// everywhere.
QString firstMatchingFile(const QString &folder, const QStringList &patterns)
{
    // With no patterns the listing is unfiltered, so the first file of any type is picked. The
    // result is a bare name, not a path.
    const QStringList files = QDir(folder).entryList(patterns, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : files.first();
}

QString run(const FileDialogRequest &request)
{
    const FileDialogRunner &runner = installedRunner();
    return runner ? runner(request) : runFileDialog(request);
}

} // namespace

FileDialogRunner setFileDialogRunner(FileDialogRunner runner)
{
    // A moved-from std::function has an unspecified value, so the assignment that follows must not
    // be skipped, even for an empty runner.
    FileDialogRunner previous = std::move(installedRunner());
    installedRunner() = std::move(runner);
    return previous;
}

QString runFileDialog(const FileDialogRequest &request)
{
    // Without an active window the parent is null and the dialog stands alone.
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.folder);
    // One filter entry for all patterns, so that every allowed type is
    // listed at once.
    if (!request.patterns.isEmpty())
        dialog.setNameFilter(request.patterns.join(QLatin1Char(' ')));
    if (request.mode == FileDialogRequest::Mode::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(request.defaultSuffix);
        // The option is worded in the negative: false keeps the question before an existing file
        // is replaced.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    }
    if (!request.selectedFile.isEmpty())
        dialog.selectFile(request.selectedFile);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

FileDialogRequest openFileRequest(const QString &title, const QString &folder,
                                  const QString &extension, const QStringList &extensions)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.title = title;
    request.folder = folder;
    request.patterns = patternsOf(extension, extensions);
    request.selectedFile = firstMatchingFile(folder, request.patterns);
    return request;
}

FileDialogRequest newFileRequest(const QString &title, const QString &folder,
                                 const QString &extension)
{
    // Built on the open request, so a save panel also starts with the first matching file
    // selected; accepting that name unchanged means replacing the file.
    FileDialogRequest request = openFileRequest(title, folder, extension, QStringList());
    request.mode = FileDialogRequest::Mode::Save;
    request.defaultSuffix = extension;
    return request;
}

QString openExistingFileDialog(const QString &title, const QString &folder,
                               const QString &extension, const QStringList &extensions)
{
    return run(openFileRequest(title, folder, extension, extensions));
}

QString openNewFileDialog(const QString &title, const QString &folder, const QString &extension)
{
    return run(newFileRequest(title, folder, extension));
}
