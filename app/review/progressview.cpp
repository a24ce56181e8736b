#include "progressview.h"

#include "kylog.h"

#include <QLinearGradient>

namespace {

struct LevelColours
{
    QRgb dark;
    QRgb light;
};

const LevelColours kLevelColours[] = {
    {qRgb(159, 60, 53), qRgb(232, 88, 76)},   // low
    {qRgb(49, 101, 158), qRgb(71, 149, 232)}, // medium
    {qRgb(0, 136, 58), qRgb(0, 189, 74)},     // high
    {qRgb(209, 209, 209), qRgb(150, 150, 150)},
};

} // namespace

ProgressView::ProgressView(QWidget *parent)
    : QWidget(parent)
{}

QBrush ProgressView::gradientBrush(CoherenceLevel level, int length, int x, int y, bool vertical)
{
    QLinearGradient gradient =
        vertical ? QLinearGradient(x, y + length, x, y) : QLinearGradient(x, y, x + length, y);
    if (level == -1)
        Ky::debug(__FILE__, __LINE__, "gradientBrush", "default").noquote() << "internal error";
    if (level >= 0 && level <= 3) {
        gradient.setColorAt(0, QColor(kLevelColours[level].dark));
        gradient.setColorAt(1, QColor(kLevelColours[level].light));
    } else {
        gradient.setColorAt(0, QColor());
        gradient.setColorAt(1, QColor());
    }
    return QBrush(gradient);
}
