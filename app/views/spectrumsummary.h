#pragma once

#include "cwidgetclient.h"
#include "kypoint.h"
#include "kyuuid.h"
#include "spectrumwidget.h"

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QVector>

class PrimaryTable;

// The average power spectrum of a whole session, over 0 to 1 Hz: the spectra
// of overlapping windows of its resampled beats, averaged by a calculation-only
// core. A session too short for one window says so.
class SpectrumSummary : public QFrame, public Notifier
{
    Q_OBJECT
public:
    static constexpr int kValues = 64;

    SpectrumSummary(PrimaryTable *table, QObject *parent);

    // Writes the first 64 values of the session's average spectrum to `out`.
    // An empty `beats` reads the session's stored resampled beats instead;
    // when there are none, `out` is left as it was.
    static void computeAveragePower(SessionId id, PrimaryTable *table, float *out,
                                    QList<KyPoint<Merivo::ibi_t>> beats);

    // Recompute; neither repaints by itself.
    void update(SessionId id, QList<KyPoint<Merivo::ibi_t>> beats);
    void update(QList<KyPoint<Merivo::ibi_t>> beats);
    using QFrame::update;
    void reset();

    double averageMaximum() const { return m_averageMaximum; }
    const float *averagePower() const { return m_averagePower; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PrimaryTable *m_table;
    double m_averageMaximum = 0;
    float m_averagePower[kValues] = {};
    QVector<QPoint> m_polygon;
    SpectrumLabels m_labels;
};
