#pragma once

#include <QList>
#include <QRectF>
#include <QStringList>

class QWidget;

// What the widgets of a window paint, as a reader sees it. Each visible
// widget under a root is rendered on its own into a recording device, which
// keeps the box of every text and every stroke or fill it draws.
namespace PaintRecord {

// One thing a widget drew, in its own coordinates.
struct Mark
{
    enum Kind
    {
        Text,
        Line,
        Shape
    };
    Kind kind = Text;
    QRectF box;
    // The painter's clip in force, or a null rectangle when none was set.
    QRectF clip;
    // The text drawn; the baseline for a text.
    QString text;
    qreal baseline = 0;
    // Drawn before the widget's own paint event: its background.
    bool background = false;
};

// Renders one widget without its children and returns what it drew.
QList<Mark> record(const QWidget *widget);

// Every painted text under `root` that leaves its widget or is cut by its
// clip, every two painted texts that lie over one another, and every curve
// of a graph view (a `PlotArea`) that leaves the view's plot, each described
// with the widgets' names and texts. Empty when all can be read.
QStringList problems(const QWidget *root);

} // namespace PaintRecord
