#pragma once

#include <QList>
#include <QRectF>
#include <QSize>
#include <QStringList>

class QWidget;

// Whether the texts of a window can be read: walks the visible widgets under
// a root and describes each label, button, tab or combo box whose text is
// wider than the rectangle it is drawn in, or whose text is cut by a widget
// it lies in. Empty when every text fits.
namespace TextFit {

QStringList overflows(const QWidget *root);

// A widget's name for a message: its class, object name and text.
QString describe(const QWidget *widget);

// The available area of a 1600 x 1000 screen under a window manager's
// panel: the size the walks give a maximized window.
inline const QSize kMaximized(1600, 970);

// Whether `widget` is the viewport of a scroll area, whose content moves.
bool isScrolledContent(const QWidget *widget);

// The rectangles, on the window, of the opaque widgets stacked over
// `widget`: later siblings of it or of one of its ancestors that fill their
// background. What lies within one of them cannot be seen.
QList<QRectF> coversOf(const QWidget *widget);
bool covered(const QRectF &box, const QList<QRectF> &covers);
// Whether all of a widget that its ancestors let show lies under such a
// cover.
bool isCovered(const QWidget *widget);

} // namespace TextFit
