/*
 * Builds menu commands and hidden shortcuts that log their key binding as they are constructed.
 * Both constructors shorten the command's slot-style name with strip() and write the keys with
 * logText(), so their log lines read alike.
 */
#include "kymenuaction.h"

#include "kylog.h"

#include <QMainWindow>

namespace KyKeys {

QKeySequence portable(const char *keys)
{
    return QKeySequence(QObject::tr(keys), QKeySequence::PortableText);
}

// Only the log text is changed, not the binding: "Ctrl+N" is logged as "command+N".
QString logText(const QKeySequence &key)
{
    return key.toString(QKeySequence::PortableText)
        .replace(QLatin1String("Ctrl"), QLatin1String("command"))
        .replace(QLatin1String("Meta"), QLatin1String("control"))
        .replace(QLatin1String("Alt"), QLatin1String("option"));
}

QString strip(QString name, const QStringList &removals)
{
    for (const QString &removal : removals)
        name.remove(removal);
    return name;
}

} // namespace KyKeys

KyMenuAction::KyMenuAction(QMainWindow *window, const QString &objectName, QAction::MenuRole role,
                           const QString &text, const QKeySequence &shortcut, bool checkable)
    : QAction(text, window)
{
    setObjectName(objectName);
    setMenuRole(role);
    if (!shortcut.isEmpty()) {
        // The order matters: "_triggered" has to go before "_", or "triggered" would be left
        // behind. "on_quit_triggered" becomes "on_quit", then "quit".
        const QString name =
            KyKeys::strip(objectName, {QStringLiteral("()"), QStringLiteral("_triggered"),
                                       QStringLiteral("on_"), QStringLiteral("_")});
        Ky::info() << "Menu  shortcut" << name << KyKeys::logText(shortcut);
        setShortcut(shortcut);
    }
    setCheckable(checkable);
}

KyMenuAction::~KyMenuAction() = default;

KyShortcut::KyShortcut(const QKeySequence &key, QWidget *parent, const QString &command,
                       Qt::ShortcutContext context)
    : QShortcut(key, parent, nullptr, nullptr, context)
{
    const QString name = KyKeys::strip(
        command, {QStringLiteral("_triggered"), QStringLiteral("on"), QStringLiteral("_")});
    Ky::info() << "Shortcut:" << name << KyKeys::logText(key);
}
