#pragma once

#include "cwidgetclient.h"
#include "highdpi.h"
#include "livedataobserver.h"
#include "plotarea.h"
#include "progressview.h"

#include <QFrame>
#include <QRectF>

class QLabel;
class QPainter;

// How the scores of the current session divide among the levels low, medium
// and high: three thermometer bars and three percentage boxes, the box of the
// latest level in its colour. The three shares always add up to 100.
class BigCoherenceBars : public QFrame, public Notifier, public LiveDataObserver, public PlotArea
{
    Q_OBJECT
public:
    explicit BigCoherenceBars(QWidget *parent);

    // A new tally; the static labels stay.
    void reset();
    // The bar of a level (0 low, 1 medium, 2 high) at its current share.
    QRectF calcRect(CoherenceLevel level) const;
    // The three bars at 100 percent: the thermometers' tubes.
    QRectF plotArea() const override;

    int latestLevel() const { return m_latestLevel; }
    double scoreCount() const { return m_scoreCount; }

    // The shares shown, in percent. The window sets them itself when it shows
    // a stored session at once.
    int lowShare = 0;
    int mediumShare = 0;
    int highShare = 0;

public slots:
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setXYValues();
    void doLabels();
    QLabel *doLabel(const QRect &rect, const QString &text, Qt::Alignment alignment,
                    QString *styleSheet, QFont *font);
    void paintPixmaps(QPainter &painter);
    void paintTherms(QPainter &painter);
    void doBigNumbers(QPainter &painter);
    // The latest level is shown in colour; low only once a low score counted.
    bool showsColour(CoherenceLevel level) const;
    int share(CoherenceLevel level) const;
    int centreX(CoherenceLevel level) const;
    QRectF barRect(CoherenceLevel level, double percent) const;

    KyPixmap m_thermometers;
    KyPixmap m_whiteBox;
    KyPixmap m_levelBoxes[3];
    QLabel *m_title;

    int m_levelCounts[3] = {0, 0, 0};
    double m_scoreCount = 0;
    int m_latestLevel = 0;

    // Layout, worked out once for the size set at construction.
    int m_imageLeft = 0;
    int m_imageTop = 0;
    int m_boxTop = 0;
    int m_mediumCentre = 0;
    int m_lowCentre = 0;
    int m_highCentre = 0;
    int m_y100 = 0;
    int m_y50 = 0;
    int m_y0 = 0;
    int m_boxGap;
    int m_barWidth;
    int m_scaleOffset;
    int m_thermSpacing;
    int m_barInset;
};
