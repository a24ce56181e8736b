#pragma once

#include <QObject>
#include <QRect>

class QWidget;

// Keeps the program's windows on screen. Forms scale their geometry before
// they are shown, which counts as placing them, so the platform no longer
// centres a dialog over its window and a stored position may lie beyond
// today's screens. On its first show a dialog is centred over its window
// (over the active window or the screen when it has none), as are companion
// windows asked to, and every window is moved inside its screen's available
// area.
class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    // Watches the application's windows from now on; once per application.
    static void install();
    // A window that places itself by rules of its own is left alone.
    static void leaveAlone(QWidget *window);
    // A companion window (not a dialog) that opens centred over `over`, or
    // over the active window when `over` is null or gone by then.
    static void openOver(QWidget *window, QWidget *over = nullptr);

    // Where a window of `frame` goes: centred over `over` when that is
    // valid, then moved inside `available`; one larger than that keeps its
    // size and shows its top left corner.
    static QRect placed(QRect frame, const QRect &over, const QRect &available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
