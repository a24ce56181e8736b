// What the progress page asks of its document window.
#include "applicationwindow.h"
#include "document.h"
#include "highdpi.h"

#include <QMetaObject>

InspectorModel *Document::progressInspectorModel()
{
    return controller.inspectorModel();
}

Nubo *Document::progressCloud()
{
    return controller.cloud();
}

int Document::progressDefaultHeight()
{
    return int(double(KyHiDPI(690)));
}

void Document::setSessionClipboard(const QList<SessionId> &sessions, const UserId &user)
{
    if (ApplicationWindow *application = ApplicationWindow::instance())
        application->setSessionClipboard(this, sessions, user);
}

void Document::pasteSessionClipboard(const UserId &user)
{
    if (ApplicationWindow *application = ApplicationWindow::instance())
        application->pasteSessionClipboard(this, user);
}

// The window's slots for these come with its users and its progress
// command; until then the request goes nowhere.
void Document::toggleProgressDateOrder()
{
    if (metaObject()->indexOfSlot("progressDateOrderToggled()") >= 0)
        QMetaObject::invokeMethod(this, "progressDateOrderToggled");
}

void Document::setUpCloudForCurrentUser()
{
    if (metaObject()->indexOfSlot("onUserAddCloud()") >= 0)
        QMetaObject::invokeMethod(this, "onUserAddCloud");
}

void Document::openCloudLogin()
{
    QObject *target =
        ApplicationWindow::instance() ? ApplicationWindow::instance()->commandTarget() : nullptr;
    if (target && target->metaObject()->indexOfSlot("preferencesAdvanced()") >= 0)
        QMetaObject::invokeMethod(target, "preferencesAdvanced");
}
