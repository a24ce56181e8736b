#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

class QMainWindow;
class QObject;

namespace KyTest {

// Walks the menu commands (KyMenuAction) and hidden shortcuts (QShortcut)
// owned by one window. Every command must have its slot on the window
// ("on_" + object name + "_triggered", taking the check state when the
// action is checkable) and exactly one typed connection, which the window's
// menus make; every shortcut must have exactly one typed connection; no key
// sequence may be bound twice in the window. Each action is enabled for its
// trigger and then set back, and each shortcut is activated once. Triggering
// runs the real slots: the caller keeps the ones that would close the window
// from doing so.
struct MenuWalk
{
    struct Shortcut
    {
        QKeySequence key;
        QByteArray className;
        Qt::ShortcutContext context;
        int typedConnections; // of its activated(): the command it runs
    };

    QStringList commands;      // object names of the walked actions
    QList<Shortcut> shortcuts; // in creation order
    QStringList faults;        // one line per fault found
};

MenuWalk walkMenus(QMainWindow *window);

// How many typed connections (function pointers, functors) a signal of the
// object has, as Qt's own object dump lists them; `signal` as "name(args)".
int typedConnections(QObject *object, const QByteArray &signal);

} // namespace KyTest
