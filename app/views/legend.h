#pragma once

#include <QGraphicsView>

class HRGraphContainer;
class HRV;

// The BPM scale strip at the left edge of the HRV graph's frame.
class Legend : public QGraphicsView
{
    Q_OBJECT
public:
    Legend(HRGraphContainer *frame, HRV *graph);

    // Rebuilds the ticks and numbers for the graph's current axis.
    void doTicks();
    // The scene's rectangle, the legend's width across and `height` down.
    void setSceneHeight(int height);
    // Where a rate's number starts: two-digit rates stand in from the edge,
    // wider and narrower ones not.
    static double labelX(int rate);

private:
    HRV *m_graph;
};
