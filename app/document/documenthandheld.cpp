// The window's handheld transfer: the menu command that runs the transfer
// dialog, and the reload of what shows the stored sessions after each one
// the transfer adds.

#include "applicationwindow.h"
#include "document.h"
#include "inspectormodel.h"
#include "kyrona2transfer.h"
#include "progress.h"
#include "progressview.h"
#include "toolbaractions.h"
#include "windowsettings.h"

#include <QPointer>

void Document::on_syncKyrona2_triggered()
{
    if (m_progress)
        m_progress->progressView()->unSelectAll();
    // The window may go while the dialog runs (the program's quit path).
    QPointer<Kyrona2Transfer> transfer = new Kyrona2Transfer(this);
    transfer->exec();
    if (!transfer)
        return;
    delete transfer;
    controller.forceSync();
}

QVariant Document::transferSetting(const QString &key)
{
    return WindowSettings::setting(key);
}

void Document::storeTransferSetting(const QString &key, const QVariant &value)
{
    WindowSettings::store(key, value);
}

void Document::transferShowsUser(int index)
{
    if (toolbarActions)
        toolbarActions->setUserIdx(index);
}

QString Document::transferLogFolder()
{
    ApplicationWindow *app = ApplicationWindow::instance();
    return app ? app->logFolderPath() : QString();
}
