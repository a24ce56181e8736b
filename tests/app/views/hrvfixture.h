#pragma once

#include "graphhost.h"
#include "hrgraphcontainer.h"
#include "hrv.h"
#include "viewmode.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cmath>

// Stands in for the document window: its view mode, the session in view,
// its table object, and counts of what the graph asked of it.
class FakeHost : public GraphHost
{
public:
    Viewmode *getViewmode() override { return &mode; }
    SessionId getSessionInView() override { return inView; }
    PrimaryTable *primaryTable() override { return table; }
    void resetMenuStates() override { ++menuResets; }
    void noDataFromDevice() override
    {
        ++noData;
        mode.setHardwareError(Viewmode::NoPulseData);
    }
    HRGraphContainer *hrGraphContainer() override { return frame; }

    Viewmode mode;
    SessionId inView;
    PrimaryTable *table = nullptr;
    HRGraphContainer *frame = nullptr;
    int menuResets = 0;
    int noData = 0;
};

// The HRV frame as the top pane shows it, in a window of its own.
struct HrvWindow
{
    explicit HrvWindow(const QSize &size = QSize(840, 238))
    {
        frame = new HRGraphContainer(&window, &host);
        host.frame = frame;
        window.resize(size);
        frame->setGeometry(0, 0, size.width(), size.height());
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        // The height share changes on the first resize; its redraw comes 1 ms later.
        QTest::qWait(20);
    }

    HRV &graph() { return frame->graph; }

    // Where a scene point shows in the frame's grab.
    QPoint toFrame(const QPointF &scenePoint)
    {
        HRV &g = graph();
        return g.viewport()->mapTo(frame, g.mapFromScene(scenePoint));
    }

    QImage grab() { return frame->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QWidget window;
    bool exposed = false;
    FakeHost host;
    HRGraphContainer *frame = nullptr;
};

namespace HrvInk {

// What was painted over the white background at a pixel. Antialiased lines
// blend their colour with white, so the colour is told by the direction of
// its difference from white and its strength by the largest difference.
enum Kind
{
    None,
    Neutral, // black, the axis grey #787878 or the grid grey #cccccc
    Red,     // #ff6054
    Blue,    // #4fa4ff
    Other
};

inline double strength(QRgb c)
{
    return std::max({255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)});
}

inline Kind kind(QRgb c)
{
    const double d[3] = {255.0 - qRed(c), 255.0 - qGreen(c), 255.0 - qBlue(c)};
    if (strength(c) < 12)
        return None;
    const double dirs[3][3] = {{1, 1, 1}, {0, 159, 171}, {176, 91, 0}};
    int best = -1;
    double bestResidual = 1e9;
    for (int k = 0; k < 3; ++k) {
        const double dd =
            dirs[k][0] * dirs[k][0] + dirs[k][1] * dirs[k][1] + dirs[k][2] * dirs[k][2];
        const double a = (d[0] * dirs[k][0] + d[1] * dirs[k][1] + d[2] * dirs[k][2]) / dd;
        double r = 0;
        for (int i = 0; i < 3; ++i)
            r += std::pow(d[i] - a * dirs[k][i], 2);
        r = std::sqrt(r) / std::max(1.0, strength(c));
        if (r < bestResidual) {
            bestResidual = r;
            best = k;
        }
    }
    if (bestResidual > 0.25)
        return Other;
    return best == 0 ? Neutral : best == 1 ? Red : Blue;
}

// The strongest pixel of column x between y0 and y1.
inline QRgb strongest(const QImage &image, int x, int y0, int y1)
{
    QRgb best = qRgb(255, 255, 255);
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y) {
        if (strength(image.pixel(x, y)) > strength(best))
            best = image.pixel(x, y);
    }
    return best;
}

} // namespace HrvInk

inline void saveScreenshot(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    image.save(QStringLiteral(KY_SCREENSHOT_DIR) + QLatin1Char('/') + name);
}
