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
    if (Document *doc = windowOf(holder))
        QMetaObject::invokeMethod(doc, "StopDeviceComplete", Qt::DirectConnection, Q_ARG(int, 1));
}

void closeZidezuzIfOpen(Document *doc)
{
    // The mandala window comes with the companion windows; until then no
    // window has one to close.
    if (doc && doc->metaObject()->indexOfMethod("closeZidezuzIfOpen()") >= 0)
        QMetaObject::invokeMethod(doc, "closeZidezuzIfOpen", Qt::DirectConnection);
}

QMenu *recentMenu(Document *doc)
{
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
