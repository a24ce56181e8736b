/*
 * Splits the page height between two stacked graphs. barArea() gives the lower one half of what
 * the panel, margins and gaps leave, less 10, the upper one is built up from that same figure, and
 * sceneHeight() adds the two, so a change to barArea() moves both. No result is cached: each call
 * follows the current `height`.
 */
#include "progresslayout.h"

#include "highdpi.h"

#include <algorithm>

namespace {

int px(int value)
{
    return int(double(KyHiDPI(value)));
}

} // namespace

Layout::VariableVals::VariableVals(int designHeight, int topMargin, int panelHeight, int cqMinTotal,
                                   int barMinHeight, int statusTop)
    : designHeight(px(designHeight))
    , topMargin(px(topMargin))
    , panelHeight(px(panelHeight))
    , cqMinTotal(px(cqMinTotal))
    , barMinHeight(px(barMinHeight))
    , statusTop(px(statusTop))
{}

Layout::KLegends::KLegends()
    : leftWidth(px(40))
    , pitch(px(50))
    , legendTop(px(28))
    , dateTickLength(px(33))
    , dateRowGap(px(20))
{}

Layout::Layout()
    : big(690, 44, 57, 249, 210, 14)
    , small(440, 25, 30, 142, 108, 7)
    , barMargin(px(10))
    , cqTop(px(28))
    , cqBottom(px(21))
    , tickLength(px(20))
{}

bool Layout::smallPanel() const
{
    // The switch lies midway between the design heights: at a scale of 1 that is 440 + 125 = 565,
    // and 565 itself counts as big.
    return height < small.designHeight + (big.designHeight - small.designHeight) / 2;
}

int Layout::topMargin() const
{
    return height < big.designHeight ? small.topMargin : big.topMargin;
}

int Layout::panelHeight() const
{
    return smallPanel() ? small.panelHeight : big.panelHeight;
}

int Layout::statusTop() const
{
    return smallPanel() ? small.statusTop : big.statusTop;
}

int Layout::barArea() const
{
    const int margins = px(15);
    // A height of 690 at a scale of 1 gives (690 - 57 - 30 - 44 - 28 - 21 - 10) / 2 - 10 = 240.
    const int avail = ((height - panelHeight() - margins - margins) - topMargin() - cqTop -
                       cqBottom - barMargin) /
                          2 -
                      px(10);
    return std::max(avail, small.barMinHeight);
}

int Layout::totalCQGraphHeightIncludingMargins() const
{
    return std::max(px(10) + barArea() + cqTop, small.cqMinTotal);
}

int Layout::plotHeight() const
{
    return totalCQGraphHeightIncludingMargins() - cqTop - cqBottom;
}

int Layout::sceneHeight() const
{
    return totalCQGraphHeightIncludingMargins() + barArea() + barMargin;
}
