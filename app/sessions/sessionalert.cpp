/*
 * Chooses for each call between a message box and the log, depending on the kind of application
 * and the thread that calls.
 */
#include "sessionalert.h"

#include "kylog.h"
#include "kymsgbox.h"

#include <QApplication>
#include <QThread>

namespace SessionStore {

void showWarning(const QString &title, const QString &text)
{
    const auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread()) {
        KyMsgBox::warning(nullptr, title, text, QMessageBox::Ok);
        return;
    }
    Ky::warn() << title << text;
}

} // namespace SessionStore
