#pragma once

// The geometry of the progress page, shared by the page, its chart and its
// left legend. Every pixel value is scaled when the layout is built; the
// sizes that follow the page height are worked out from `height`.
class Layout
{
public:
    // The values that depend on the page height, in a big and a small set.
    struct VariableVals
    {
        VariableVals(int designHeight, int topMargin, int panelHeight, int cqMinTotal,
                     int barMinHeight, int statusTop);
        int designHeight;
        int topMargin;
        int panelHeight;
        int cqMinTotal;
        int barMinHeight;
        int statusTop;
    };
    struct KLegends
    {
        KLegends();
        int leftWidth;
        int pitch;
        int legendTop;
        int dateTickLength;
        int dateRowGap;
    };

    Layout();

    VariableVals big;
    VariableVals small;
    int height = 0;
    int avgGridStep = 2;
    int avgLabelStep = 2;
    int barMargin;
    int cqTop;
    int cqBottom;
    int tickLength;
    KLegends legends;

    int topMargin() const;
    int panelHeight() const;
    int statusTop() const;
    // Height of the coherence-ratio graph.
    int barArea() const;
    int totalCQGraphHeightIncludingMargins() const;
    // Height of the upper graph's plot area, from cqTop to its baseline.
    int plotHeight() const;
    int sceneHeight() const;

private:
    bool smallPanel() const;
};
