#pragma once

#include "cwidgetclient.h"
#include "livedataobserver.h"
#include "plotarea.h"

#include <QFrame>
#include <QStringList>

class QLabel;

// The title and the unit label "ms<sup>2</sup>/Hz" that both spectrum frames
// carry; the title starts at `titleX`.
struct SpectrumLabels
{
    SpectrumLabels(QWidget *frame, const QString &title, int titleX);
    QLabel *title;
    QLabel *unit;
};

// The power spectrum that came with the latest coherence score: 32 bars over
// 0 to 0.4 Hz on the three frequency bands. Shows "Waiting ..." until a score
// with a spectrum has arrived.
class SpectrumWidget : public QFrame, public Notifier, public LiveDataObserver, public PlotArea
{
    Q_OBJECT
public:
    static constexpr int kBars = 32;

    explicit SpectrumWidget(QObject *parent);

    // The first 32 power values of the latest score; the window clears them
    // when it clears all graphs and before a replay.
    int powerValues[kBars] = {};
    // The largest value, at least 0, worked out at every paint.
    int powerMaximum = 0;

    // Where the bands and bars are drawn: right of the scale, above the
    // frequency labels.
    QRectF plotArea() const override;

public slots:
    void onScore(int level, int accumulatedScore, float coherence, float heartRate, int *powerArray,
                 int msecs) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QStringList m_axisLabels;
    SpectrumLabels m_labels;
};
