#include "menuwalk.h"

#include <QAction>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QShortcut>

namespace KyTest {

namespace {

QStringList g_dump;

void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_dump << text;
}

} // namespace

// The typed connections (function pointers and functors) of one signal of
// an object, as Qt's own object dump lists them.
int typedConnections(QObject *object, const QByteArray &signal)
{
    g_dump.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&collect);
    object->dumpObjectInfo();
    qInstallMessageHandler(previous);
    int n = 0;
    bool inSignal = false;
    for (const QString &line : qAsConst(g_dump)) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1String("signal: ")))
            inSignal = text.mid(8).toLatin1() == signal;
        else if (text == QLatin1String("SIGNALS IN"))
            inSignal = false;
        else if (inSignal && text == QLatin1String("<functor or function pointer>"))
            ++n;
    }
    g_dump.clear();
    return n;
}

MenuWalk walkMenus(QMainWindow *window)
{
    MenuWalk walk;
    QHash<QKeySequence, QString> bound;
    const auto bind = [&](const QKeySequence &key, const QString &owner) {
        if (key.isEmpty())
            return;
        if (bound.contains(key))
            walk.faults << QStringLiteral("%1 bound by %2 and %3")
                               .arg(key.toString(QKeySequence::PortableText), bound.value(key),
                                    owner);
        else
            bound.insert(key, owner);
    };

    const QList<QAction *> actions =
        window->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction *action : actions) {
        if (!action->inherits("KyMenuAction"))
            continue;
        const QString name = action->objectName();
        walk.commands << name;
        bind(action->shortcut(), name);
        const QByteArray slot =
            "on_" + name.toLatin1() + "_triggered" + (action->isCheckable() ? "(bool)" : "()");
        if (window->metaObject()->indexOfSlot(slot.constData()) < 0) {
            walk.faults << QStringLiteral("%1: no slot %2").arg(name, QString::fromLatin1(slot));
            continue;
        }
        // Its one typed connection is the window's; the slot's name follows
        // the action's.
        const int typed = typedConnections(action, "triggered(bool)");
        if (typed != 1)
            walk.faults << QStringLiteral("%1: %2 typed connections").arg(name).arg(typed);
        const bool before = action->isChecked();
        // A disabled action triggers nothing; the walk is about wiring.
        const bool enabled = action->isEnabled();
        action->setEnabled(true);
        action->trigger();
        action->setEnabled(enabled);
        if (action->isCheckable() && action->isChecked() == before)
            walk.faults << QStringLiteral("%1: check state did not toggle").arg(name);
    }

    // A key's work may delete widgets that hold keys further down the list
    // (a dialog it closes): those are skipped.
    QList<QPointer<QShortcut>> shortcuts;
    for (QShortcut *shortcut : window->findChildren<QShortcut *>())
        shortcuts << shortcut;
    for (const QPointer<QShortcut> &shortcut : shortcuts) {
        if (!shortcut)
            continue;
        // A dialog the walk opened (the journal) keeps its keys to itself.
        if (shortcut->parentWidget() && shortcut->parentWidget()->window() != window)
            continue;
        MenuWalk::Shortcut seen{shortcut->key(), shortcut->metaObject()->className(),
                                shortcut->context(), 0};
        // A view inside the window (the games view) binds keys of its own:
        // while it shows they count for keys bound twice, their work is the
        // view's. A window of its own (a separate web window) binds apart.
        if (shortcut->parent() != window) {
            const QWidget *owner = shortcut->parentWidget();
            if (owner && owner->window() == window && owner->isVisibleTo(window))
                bind(shortcut->key(), QStringLiteral("shortcut ") +
                                          shortcut->key().toString(QKeySequence::PortableText));
            continue;
        }
        bind(shortcut->key(),
             QStringLiteral("shortcut ") + shortcut->key().toString(QKeySequence::PortableText));
        seen.typedConnections = typedConnections(shortcut, "activated()");
        if (seen.typedConnections != 1)
            walk.faults << QStringLiteral("shortcut %1: %2 typed connections")
                               .arg(shortcut->key().toString(QKeySequence::PortableText))
                               .arg(seen.typedConnections);
        emit shortcut->activated();
        walk.shortcuts << seen;
    }
    return walk;
}

} // namespace KyTest
