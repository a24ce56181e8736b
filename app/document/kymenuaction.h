#pragma once

#include <QAction>
#include <QKeySequence>
#include <QShortcut>
#include <QString>
#include <QStringList>

class QMainWindow;

// Every menu command of the program. The window that owns it has a slot
// named "on_" + object name + "_triggered", which its menus connect it to
// once they exist. A shortcut is logged as the command is made, so a log
// tells which keys a window binds.
class KyMenuAction : public QAction
{
    Q_OBJECT
public:
    KyMenuAction(QMainWindow *window, const QString &objectName, QAction::MenuRole role,
                 const QString &text, const QKeySequence &shortcut, bool checkable);
    ~KyMenuAction() override;
};

// A hidden keyboard shortcut that writes the same kind of log line as a menu
// command's shortcut.
class KyShortcut : public QShortcut
{
    Q_OBJECT
public:
    // `command` names what the shortcut does, for the log; the caller
    // connects activated() to it.
    KyShortcut(const QKeySequence &key, QWidget *parent, const QString &command,
               Qt::ShortcutContext context);
};

namespace KyKeys {

// A shortcut written in Qt's portable notation, through translation.
QKeySequence portable(const char *keys);

// The key sequence as the log shows it: portable text with the platform's
// key names ("command", "control", "option").
QString logText(const QKeySequence &key);
// `name` with every occurrence of each of `removals` taken out, in order.
QString strip(QString name, const QStringList &removals);

} // namespace KyKeys
