/*
 * Sets up window placement at construction and turns the desktop's file-open events into opened
 * databases.
 */
#include "myapp.h"

#include "kyronaqt.h"
#include "windowplacement.h"

#include <QFileOpenEvent>

MyApp::MyApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The first start's dialogs come before any document window.
    WindowPlacement::install();
}

bool MyApp::event(QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        if (kyronaQt *window = kyronaQtInstance())
            window->openDatabase(static_cast<QFileOpenEvent *>(event)->file());
    }
    // The base class gets the event too, even after a window took the file.
    return QApplication::event(event);
}
