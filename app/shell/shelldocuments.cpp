/*
 * Answers the application window's questions about its document windows through free functions
 * that accept null. windowOf() finds the window of a controller by walking the application's open
 * documents, and endRecording() builds on it. The two ask functions open the file panels with the
 * database extension already set.
 */
#include "shelldocuments.h"

#include "document.h"
#include "documentcontroller.h"
#include "documentui.h"
#include "filepanels.h"
#include "kyronaqt.h"
#include "kyronaui.h"

#include <QMenu>
#include <QMetaObject>

namespace {

const char kExtension[] = "kydb";

} // namespace

namespace ShellDocuments {

QString databasePath(Document *doc)
{
    return doc ? doc->getDocumentController()->path() : QString();
}

Document *windowOf(DocumentController *controller)
{
    kyronaQt *application = kyronaQtInstance();
    if (!application || !controller)
        return nullptr;
    for (Document *doc : application->documents()) {
        if (doc->getDocumentController() == controller)
            return doc;
    }
    return nullptr;
}

void endRecording(DocumentController *holder)
{
    // A controller that belongs to no open window ends nothing.
    if (Document *doc = windowOf(holder))
        doc->StopDeviceComplete(1);
}

void closeZidezuzIfOpen(Document *doc)
{
    if (doc)
        doc->closeZidezuzIfOpen();
}

QMenu *recentMenu(Document *doc)
{
    // The window, its Ui and its File menu may each be absent; the checks run in that order.
    DocumentUi *ui = doc ? doc->getUi() : nullptr;
    return ui && ui->fileMenu ? ui->fileMenu->actions.recentMenu : nullptr;
}

QString askNewDatabase(const QString &title, const QString &folder)
{
    return openNewFileDialog(title, folder, QLatin1String(kExtension));
}

QString askExistingDatabase(const QString &title, const QString &folder)
{
    return openExistingFileDialog(title, folder, QLatin1String(kExtension));
}

} // namespace ShellDocuments
