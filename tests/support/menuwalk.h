#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

class QMainWindow;

namespace KyTest {

// Walks the menu commands (KyMenuAction) and hidden shortcuts (QShortcut)
// owned by one window. Every command must have its slot on the window
// ("on_" + object name + "_triggered", taking the check state when the
// action is checkable), and triggering it must run that slot exactly once;
// every shortcut must run exactly one slot of the window; no key sequence
// may be bound twice in the window. Each action is enabled for its trigger
// and then set back. Triggering runs the real slots: the caller keeps the
// ones that would close the window from doing so.
struct MenuWalk
{
    struct Shortcut
    {
        QKeySequence key;
        QByteArray className;
        Qt::ShortcutContext context;
        QByteArray slot; // the slot its activation ran, empty when none or several
    };

    QStringList commands;      // object names of the walked actions
    QList<Shortcut> shortcuts; // in creation order
    QStringList faults;        // one line per fault found
};

MenuWalk walkMenus(QMainWindow *window);

} // namespace KyTest
