/*
 * Helpers for checking what widgets paint. One group turns a widget or part of its window into an
 * image, either read from the screen or painted anew; the other judges such images by pixel
 * colour. The text checks draw the expected text alone on a transparent mask of the image's size,
 * then compare image and mask pixel by pixel, so position, font and colour must all agree. A small
 * event spy also records reported sizes.
 */
#include "viewgrab.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ViewGrab {

QImage grab(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

namespace {

// The widget's area (all of it when null) in its window's coordinates.
QRect onWindow(QWidget &widget, QRect area)
{
    // A QRect is null when width and height are both zero, so an area with just one zero side is
    // passed on as given.
    if (area.isNull())
        area = widget.rect();
    return {widget.mapTo(widget.window(), area.topLeft()), area.size()};
}

} // namespace

QImage shown(QWidget &widget, QRect area)
{
    QWidget *window = widget.window();
    const QRect place = onWindow(widget, area);
    // Reads the pixels the screen holds for the window, so a repaint that never happened shows up
    // here, whereas drawnAfresh() makes the window paint again and would hide it.
    return window->screen()
        ->grabWindow(window->winId(), place.x(), place.y(), place.width(), place.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage drawnAfresh(QWidget &widget, QRect area)
{
    return widget.window()
        ->grab(onWindow(widget, area))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void save(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(KY_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Each channel is compared by itself and the limit is inclusive; alpha is ignored.
bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance &&
           qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

int count(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test)
{
    int n = 0;
    // Clipping keeps pixel() within the image. If nothing overlaps, bottom is less than top, the
    // loops do not run and the count is 0.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

QFont pixelFont(const QWidget &widget, int size)
{
    QFont font = widget.font();
    font.setPixelSize(size);
    return font;
}

void SizeSpy::notifyEvent(QEvent *event)
{
    // The type test must come first, as the static_cast does no check of its own.
    if (event->type() == GraphSizeEvent::kType)
        sizes << static_cast<GraphSizeEvent *>(event)->size();
}

bool hasInk(const QImage &image, const QRect &area, QRgb background, int tolerance)
{
    return count(image, area, [&](QRgb p) { return !near(p, QColor(background), tolerance); }) > 0;
}

namespace {

// The largest difference of the three channels, not their sum.
int distance(QRgb a, const QColor &b)
{
    return std::max(
        {qAbs(qRed(a) - b.red()), qAbs(qGreen(a) - b.green()), qAbs(qBlue(a) - b.blue())});
}

// `mask` holds the text drawn alone on a transparent image. Where the text
// covers at least half a pixel, the grab must show the text's colour blended
// over the background as much; where it leaves a pixel bare, the grab must
// not show the text's colour. Faint edge pixels are not judged.
bool matchesMask(const QImage &image, const QImage &mask, const QColor &colour, QRgb background)
{
    QRect ink;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (qAlpha(mask.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
    if (ink.isEmpty() || !image.rect().contains(ink))
        return false;
    // The one-pixel margin brings in bare pixels around the text, so a solid block in the text's
    // colour is counted against the match.
    ink = ink.adjusted(-1, -1, 1, 1) & image.rect();
    const QColor under(background);
    // Scales with contrast: black on white differs by 255 and allows 76, while colours 40 apart
    // would give 12 and are raised to 16.
    const int tolerance = std::max(16, distance(background, colour) * 3 / 10);
    auto blend = [&](int alpha) {
        const double a = alpha / 255.0;
        return QColor(int(colour.red() * a + under.red() * (1 - a)),
                      int(colour.green() * a + under.green() * (1 - a)),
                      int(colour.blue() * a + under.blue() * (1 - a)));
    };
    int core = 0;
    int wrong = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        for (int x = ink.left(); x <= ink.right(); ++x) {
            const int alpha = qAlpha(mask.pixel(x, y));
            const QRgb got = image.pixel(x, y);
            if (alpha >= 128) {
                ++core;
                wrong += distance(got, blend(alpha)) <= tolerance ? 0 : 1;
            } else if (alpha == 0) {
                wrong += distance(got, colour) <= tolerance ? 1 : 0;
            }
        }
    }
    // Wrong pixels of both kinds may reach 4% of the well-covered ones: with 100 of those, 4 pass
    // and 5 fail. Text with no well-covered pixel fails instead of passing unjudged.
    return core > 0 && wrong * 25 <= core;
}

template <typename Draw>
QImage textMask(const QImage &image, const QFont &font, const QColor &colour, Draw draw)
{
    QImage mask(image.size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents, and matchesMask() reads alpha as the text's coverage,
    // so the mask must start fully clear.
    mask.fill(Qt::transparent);
    // Point sizes resolve as on the screen the widgets painted on.
    const int dotsPerMetre =
        qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch() / 0.0254);
    // At 96 dots per inch this is 96 / 0.0254, rounded to 3780.
    mask.setDotsPerMeterX(dotsPerMetre);
    mask.setDotsPerMeterY(dotsPerMetre);
    QPainter painter(&mask);
    painter.setFont(font);
    painter.setPen(colour);
    draw(painter);
    painter.end();
    return mask;
}

} // namespace

// The baseline point is in the image's coordinates, since the mask shares its size and origin.
// Empty text leaves no ink and gives false.
bool showsText(const QImage &image, const QPointF &baseline, const QFont &font,
               const QColor &colour, const QString &text, QRgb background)
{
    const QImage mask =
        textMask(image, font, colour, [&](QPainter &p) { p.drawText(baseline, text); });
    return matchesMask(image, mask, colour, background);
}

bool showsTextIn(const QImage &image, const QRectF &rect, const QFont &font, const QColor &colour,
                 const QString &text, QRgb background)
{
    // Text is centred both ways in the rectangle, so it matches a widget that centres its text in
    // the same one.
    const QImage mask = textMask(image, font, colour,
                                 [&](QPainter &p) { p.drawText(rect, Qt::AlignCenter, text); });
    return matchesMask(image, mask, colour, background);
}

} // namespace ViewGrab
