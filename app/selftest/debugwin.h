#pragma once

#include <QWidget>

// The developer window as the document window sees it: it receives the live
// beats and scores of a recording while it is open.
class DebugWin : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

public slots:
    virtual void onRealIbi(int interval, int, int timeMs) = 0;
    virtual void onScore(int level, int accumulated, float coherence, float heartRate, int *power,
                         int timeMs) = 0;
};
