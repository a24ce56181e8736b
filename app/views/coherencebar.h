#pragma once

#include "highdpi.h"

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QWidget>

// The session strip's bar of the low, medium and high shares of a session:
// one gradient from red through blue to green, each colour as wide as its
// share, with soft blends between them, under a frame image.
class CoherenceBar : public QWidget
{
    Q_OBJECT
public:
    explicit CoherenceBar(QWidget *parent = nullptr);
    ~CoherenceBar() override;

    // These hide QWidget's functions of the same names: the rectangle passes
    // through the interface scale and the gradient follows the new width.
    void setGeometry(const QRect &rect);
    // Three fractions (low, medium, high) adding up to 1.
    void update(double *shares);

    // The stop list of three shares over a bar whose blends are `blend`
    // wide (a fraction of the width); empty when no share is above 0.
    static QGradientStops buildStops(const double *shares, double blend);

    const QGradientStops &stops() const { return m_stops; }

    // Low, medium, high.
    static const QColor kColours[3];
    double blendWidth;
    // The strip deletes it and sets it null to show the empty white bar.
    QBrush *brush = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLinearGradient *m_gradient;
    QGradientStops m_stops;
    KyPixmap m_frameImage;
};
