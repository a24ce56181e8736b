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

private:
    HRV *m_graph;
};
