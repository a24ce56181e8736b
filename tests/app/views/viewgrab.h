#pragma once

#include "graphsizeevent.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <QList>
#include <QSize>

#include <functional>

class QWidget;

// Grabbing views offscreen and reading their pixels.
namespace ViewGrab {

// The widget as it paints now, in 32-bit ARGB.
QImage grab(QWidget &widget);

// What the widget's window holds of the widget (or of `area`, in the
// widget's coordinates) in its backing store, in 32-bit RGB: the pixels the
// screen got, not a fresh rendering.
QImage shown(QWidget &widget, QRect area = QRect());
// The same place as the window draws it afresh, to hold against shown().
QImage drawnAfresh(QWidget &widget, QRect area = QRect());

// Keeps an image under the build folder's screenshots/ for a look.
void save(const QImage &image, const QString &name);

// Every channel within `tolerance` of the colour.
bool near(QRgb pixel, const QColor &colour, int tolerance = 8);

// Pixels of `area` that satisfy `test`.
int count(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test);

// Whether `text`, drawn with its baseline at `baseline` in `font` and
// `colour` over `background`, gives the grab's own pixels where the text has
// ink. Other drawing over a few of those pixels is allowed for.
bool showsText(const QImage &image, const QPointF &baseline, const QFont &font,
               const QColor &colour, const QString &text, QRgb background);
// The same for text centred in a rectangle.
bool showsTextIn(const QImage &image, const QRectF &rect, const QFont &font, const QColor &colour,
                 const QString &text, QRgb background);

// Any ink (a pixel unlike `background`) in the area.
bool hasInk(const QImage &image, const QRect &area, QRgb background, int tolerance = 24);

// The widget's font at a pixel size, as a painter on it sets it.
QFont pixelFont(const QWidget &widget, int size);

// Stands in for the pane that shows a graph frame: keeps the sizes the
// frame reports.
struct SizeSpy : Notifiable
{
    void notifyEvent(QEvent *event) override;
    QList<QSize> sizes;
};

} // namespace ViewGrab
