/*
 * Watches the application's events and corrects a window's geometry as it is shown. The choices
 * made through leaveAlone() and openOver() are kept as properties on the window itself, so they
 * vanish with it and must be set before the show they are to affect. The filter picks a screen,
 * decides whether to centre, and lets placed() compute the final rectangle.
 */
#include "windowplacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

const char kPlaced[] = "kyWindowPlaced";
const char kLeftAlone[] = "kyWindowPlacesItself";
const char kOpensOver[] = "kyWindowOpensOver";

// Popups, tooltips and other window types fall to the default and stay where their owner puts
// them.
bool isPlacedWindow(const QWidget &widget)
{
    if (!widget.isWindow() || widget.property(kLeftAlone).toBool())
        return false;
    switch (widget.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

// Dialogs and the small windows that stand in for them (an about box): not
// main windows, whose place is their own, nor tool windows, which keep theirs.
bool opensCentred(const QWidget &window)
{
    // The property is valid even when it holds a null pointer, which is how openOver() without a
    // window still asks for centring.
    if (qobject_cast<const QDialog *>(&window) || window.property(kOpensOver).isValid())
        return true;
    return window.windowType() != Qt::Tool && !qobject_cast<const QMainWindow *>(&window);
}

// The window a window opens over: the one it was asked to, else its parent's,
// else the active one.
const QWidget *openedOver(const QWidget &window)
{
    const QVariant asked = window.property(kOpensOver);
    if (asked.isValid()) {
        // The QPointer turns null when that window is destroyed, and the search then goes on to
        // the parent and the active window.
        if (QWidget *over = asked.value<QPointer<QWidget>>())
            return over->window();
    }
    if (window.parentWidget())
        return window.parentWidget()->window();
    return asked.isValid() ? QApplication::activeWindow() : nullptr;
}

QScreen *screenOf(const QWidget &window)
{
    const QWidget *parent = openedOver(window);
    const QPoint centre =
        parent && parent->isVisible() ? parent->geometry().center() : window.geometry().center();
    // No screen contains the centre when, for instance, a stored position belongs to a monitor
    // since unplugged; the primary screen then stands in.
    if (QScreen *screen = QGuiApplication::screenAt(centre))
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

void WindowPlacement::install()
{
    // The application object must exist first. It owns the filter, and finding that child makes a
    // second call do nothing.
    if (!qApp || qApp->findChild<WindowPlacement *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new WindowPlacement(qApp));
}

void WindowPlacement::leaveAlone(QWidget *window)
{
    window->setProperty(kLeftAlone, true);
}

void WindowPlacement::openOver(QWidget *window, QWidget *over)
{
    window->setProperty(kOpensOver, QVariant::fromValue(QPointer<QWidget>(over)));
}

QRect WindowPlacement::placed(QRect frame, const QRect &over, const QRect &available)
{
    if (over.isValid())
        frame.moveCenter(over.center());
    if (!available.isValid())
        return frame;
    // On a screen spanning 0 to 1919, a 400 wide frame at 1800 moves to 1919 - 400 + 1 = 1520. A
    // 2000 wide one gives -80, and the outer max brings it back to 0.
    frame.moveLeft(
        std::max(available.left(), std::min(frame.left(), available.right() - frame.width() + 1)));
    frame.moveTop(
        std::max(available.top(), std::min(frame.top(), available.bottom() - frame.height() + 1)));
    return frame;
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!isPlacedWindow(*window) || window->isMaximized() || window->isFullScreen())
        return false;
    QScreen *screen = screenOf(*window);
    if (!screen)
        return false;
    const QRect available = screen->availableGeometry();
    QRect over;
    // Only the first show centres. Later ones leave over invalid, so a window the user has moved
    // stays there unless it lies off the available area.
    if (opensCentred(*window) && !window->property(kPlaced).toBool()) {
        const QWidget *parent = openedOver(*window);
        if (!parent)
            parent = QApplication::activeWindow();
        // The active window may be this very window, and a hidden parent gives no useful place;
        // both cases centre on the screen instead.
        over = parent && parent != window && parent->isVisible() ? parent->geometry() : available;
    }
    window->setProperty(kPlaced, true);
    const QRect now = window->geometry();
    const QRect wanted = placed(now, over, available);
    if (wanted != now)
        window->setGeometry(wanted);
    // The event is never consumed, so the window still handles its own show.
    return false;
}
