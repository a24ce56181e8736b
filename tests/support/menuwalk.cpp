#include "menuwalk.h"

#include "slotspy.h"

#include <QAction>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QShortcut>

namespace KyTest {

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
        SlotSpy spy(window);
        const bool before = action->isChecked();
        // A disabled action triggers nothing; the walk is about wiring.
        const bool enabled = action->isEnabled();
        action->setEnabled(true);
        action->trigger();
        action->setEnabled(enabled);
        if (spy.count(slot) != 1)
            walk.faults << QStringLiteral("%1: slot ran %2 times").arg(name).arg(spy.count(slot));
        if (action->isCheckable()) {
            if (action->isChecked() == before)
                walk.faults << QStringLiteral("%1: check state did not toggle").arg(name);
            else if (spy.count(slot) == 1 && spy.calls().first().boolArgument != !before)
                walk.faults << QStringLiteral("%1: slot got the old check state").arg(name);
        }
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
                                shortcut->context(), QByteArray()};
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
        SlotSpy spy(window);
        emit shortcut->activated();
        if (spy.calls().size() == 1)
            seen.slot = spy.calls().first().signature;
        else
            walk.faults << QStringLiteral("shortcut %1 ran %2 slots")
                               .arg(shortcut->key().toString(QKeySequence::PortableText))
                               .arg(spy.calls().size());
        walk.shortcuts << seen;
    }
    return walk;
}

} // namespace KyTest
