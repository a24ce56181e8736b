#pragma once

#include <QRectF>

// A painted graph view that knows the rectangle its curves are drawn in:
// the band of its value axis over its time axis, in the coordinates of the
// widget that paints the curves (for a scrolling view, its viewport).
class PlotArea
{
public:
    virtual ~PlotArea() = default;
    virtual QRectF plotArea() const = 0;
};
