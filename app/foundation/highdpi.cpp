/*
 * Scales pixel constants and images by the percentage of the engine that highDPIengine points to.
 * A KyHiDPI scales once, in its constructor, and keeps that result if the pointer is changed
 * later. KyPixmap chooses its file by the high-density flag, resizes the image by the engine's
 * factor, and divides its pixel size by 2 whenever the flag is set at the time of asking. The flag
 * therefore has to be set before images are loaded.
 */
#include "highdpi.h"

#include "kylog.h"
#include "widgetstyle.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace {
// Constant-initialised: no start-up order can see it unbuilt.
HighDPIEngine s_defaultEngine(100);
} // namespace

HighDPIEngine &defaultHighDPIEngine()
{
    return s_defaultEngine;
}

// Initialised with the address of a static object, so the pointer, like the engine, is ready
// before dynamic initialisers run.
HighDPIEngine *highDPIengine = &s_defaultEngine;

void HighDPIEngine::setSmallValues()
{
    // Slot i holds the value for i + 1, because small() subtracts one from its argument.
    for (int i = 0; i < 5; ++i)
        m_small[i] = smallValue(m_percentage, i + 1);
}

void HighDPIEngine::init()
{
    setSmallValues();
}

int HighDPIEngine::scale(int v) const
{
    // The product in 64 bits: Qt's size limits (16777215) times 150 % would
    // overflow an int.
    return m_percentage == 100 ? v : int((qint64(m_percentage) * v) / 100);
}

double HighDPIEngine::scale(double v) const
{
    return m_percentage == 100 ? v : (v * 0.01) * m_percentage;
}

// Starts from the widget's current geometry, so calls add up: at 150 % a width of 100 becomes 150,
// and 225 after a second call.
void HighDPIEngine::rescaleGeometry(QWidget *widget, StyleSwitch styleSwitch)
{
    const QRect g = widget->geometry();
    widget->setGeometry(scale(g.x()), scale(g.y()), scale(g.width()), scale(g.height()));
    if (styleSwitch == GeometryAndFont)
        WidgetStyle(widget, WidgetStyle::LabelType(0), widget->font().pixelSize(), QColor(),
                    nullptr, 0);
}

void HighDPIEngine::resize(QWidget *widget)
{
    widget->resize(scale(widget->width()), scale(widget->height()));
}

double HighDPIEngine::getImageScaleFactor(const QString &name) const
{
    if (name.contains(QLatin1String("tabs")))
        return 1.0;
    // From 150 % up the factor is halved: 125 % gives 1.25, but 150 % gives 0.75 and 200 % gives
    // 1.0.
    return is2x() ? m_percentage / 200.0 : m_percentage / 100.0;
}

KyHiDPI::KyHiDPI(int v)
    : m_kind(Integer)
    , m_int(highDPIengine->scale(v))
{}

KyHiDPI::KyHiDPI(double v)
    : m_kind(Double)
    , m_double(highDPIengine->scale(v))
{}

KyHiDPI::KyHiDPI(const QRect &v)
    : m_kind(Rect)
{
    const HighDPIEngine &e = *highDPIengine;
    m_rect = e.percentage() == 100
                 ? v
                 : QRect(e.scale(v.x()), e.scale(v.y()), e.scale(v.width()), e.scale(v.height()));
}

KyHiDPI::KyHiDPI(const QPoint &v)
    : m_kind(Point)
    , m_point(highDPIengine->scale(v.x()), highDPIengine->scale(v.y()))
{}

KyHiDPI::KyHiDPI(const QPointF &v)
    : m_kind(PointF)
    , m_pointF(highDPIengine->scale(v.x()), highDPIengine->scale(v.y()))
{}

KyHiDPI::KyHiDPI(const QSize &v)
    : m_kind(Size)
    , m_size(highDPIengine->scale(v.width()), highDPIengine->scale(v.height()))
{}

namespace {

// Nearest integer, halves up.
int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

} // namespace

KyPixmap::KyPixmap(const QString &name, const char *format, Qt::ImageConversionFlags flags)
{
    const QString fileName = getFileName(name);
    const QPixmap loaded(fileName, format, flags);
    const double factor = highDPIengine->getImageScaleFactor(name);
    const QSize target(roundHalfUp(loaded.width() * factor), roundHalfUp(loaded.height() * factor));
    // A failed load leaves this pixmap null, and the size test below then logs the file name.
    if (!loaded.isNull())
        QPixmap::operator=(loaded.scaled(target, Qt::KeepAspectRatio, Qt::FastTransformation));
    if (QPixmap::width() == 0 && QPixmap::height() == 0 && !name.isEmpty())
        Ky::debug() << "empty" << fileName;
}

KyPixmap::~KyPixmap() = default;

QString KyPixmap::getFileName(const QString &name)
{
    if (highDPIengine->isHighDensity()) {
        QString highDensity = name;
        highDensity.replace(QLatin1String("kyronaQt"), QLatin1String("kyrona2x"));
        return highDensity + QLatin1String("@2x.png");
    }
    return name + QLatin1String(".png");
}

int KyPixmap::ratio() const
{
    return highDPIengine->isHighDensity() ? 2 : 1;
}

QSize KyPixmap::size() const
{
    const double r = ratio();
    return QSize(roundHalfUp(QPixmap::width() / r), roundHalfUp(QPixmap::height() / r));
}

int KyPixmap::width() const
{
    // Integer division drops the half that size() rounds up: 15 pixels at ratio 2 are 7 here and 8
    // there.
    return QPixmap::width() / ratio();
}

int KyPixmap::height() const
{
    return QPixmap::height() / ratio();
}

void KyPixmap::draw(QPainter &painter, const QPointF &at) const
{
    // The source is in image pixels and the target in logical units, so 30 pixels at ratio 2 cover
    // 15 units.
    painter.drawPixmap(QRectF(at, QSizeF(size())), *this, QRectF(QPixmap::rect()));
}
