#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

class QPainter;
class QWidget;

// The one scaling engine of the process: every pixel constant of the
// interface is multiplied by its percentage (100 in this program), and its
// high-density flag selects the "@2x" images.
class HighDPIEngine
{
public:
    enum StyleSwitch
    {
        GeometryOnly = 0,
        GeometryAndFont = 1
    };

    // constexpr so that the process-wide engine is ready before any static
    // initialiser of another file can reach it.
    explicit constexpr HighDPIEngine(int percentage = 100)
        : m_percentage(percentage)
        , m_small{smallValue(percentage, 1), smallValue(percentage, 2), smallValue(percentage, 3),
                  smallValue(percentage, 4), smallValue(percentage, 5)}
    {}

    void setSmallValues();
    void init();

    int percentage() const { return m_percentage; }
    bool is2x() const { return m_percentage >= 150; }
    bool is125pct() const { return m_percentage == 125; }
    bool isHighDensity() const { return m_highDensity; }
    // Set by the screen query when the main screen is high-density; never
    // cleared again.
    void setHighDensity() { m_highDensity = true; }

    void rescaleGeometry(QWidget *widget, StyleSwitch styleSwitch);
    void resize(QWidget *widget);
    double getImageScaleFactor(const QString &name) const;

    int scale(int v) const;
    double scale(double v) const;
    double small(int i) const { return m_small[i - 1]; }

private:
    static constexpr double smallValue(int percentage, int i)
    {
        return percentage == 100 ? double(i) : percentage * 0.01 * i;
    }

    int m_percentage;
    bool m_highDensity = false;
    double m_small[5];
};

// Every conversion reads the engine through this pointer; it starts at the
// statically built engine of percentage 100.
extern HighDPIEngine *highDPIengine;
// That statically built engine.
HighDPIEngine &defaultHighDPIEngine();

// One scaled quantity tagged with its kind.
class KyHiDPI
{
public:
    enum Kind
    {
        Integer = 1,
        Double = 2,
        Rect = 3,
        Point = 5,
        PointF = 6,
        Size = 7
    };

    KyHiDPI(int v);
    KyHiDPI(double v);
    KyHiDPI(const QRect &v);
    KyHiDPI(const QPoint &v);
    KyHiDPI(const QPointF &v);
    KyHiDPI(const QSize &v);

    operator QRect() const { return m_rect; }
    operator QPoint() const { return m_point; }
    operator QPointF() const { return m_pointF; }
    operator QSize() const { return m_size; }
    operator double() const { return m_kind == Integer ? double(m_int) : m_double; }

    int kind() const { return m_kind; }

    static double scaled1() { return highDPIengine->small(1); }
    static double scaled2() { return highDPIengine->small(2); }
    static double scaled3() { return highDPIengine->small(3); }
    static double scaled4() { return highDPIengine->small(4); }
    static double scaled5() { return highDPIengine->small(5); }
    static void rescaleGeometry(QWidget *widget, HighDPIEngine::StyleSwitch styleSwitch)
    {
        highDPIengine->rescaleGeometry(widget, styleSwitch);
    }
    static void resize(QWidget *widget) { highDPIengine->resize(widget); }
    static bool is2x() { return highDPIengine->is2x(); }

private:
    int m_kind;
    int m_int = 0;
    double m_double = 0.0;
    QRect m_rect;
    QRectF m_rectF;
    QPoint m_point;
    QPointF m_pointF;
    QSize m_size;
    QSizeF m_sizeF{-1.0, -1.0};
};

// A resource image, in its "@2x" variant on high-density screens, reported
// in logical units so layouts need not know which variant was loaded.
class KyPixmap : public QPixmap
{
public:
    KyPixmap() = default;
    explicit KyPixmap(const QString &name, const char *format = nullptr,
                      Qt::ImageConversionFlags flags = Qt::AutoColor);
    virtual ~KyPixmap();
    KyPixmap(const KyPixmap &) = default;
    KyPixmap &operator=(const KyPixmap &) = default;

    static QString getFileName(const QString &name);

    QSize size() const;
    int width() const;
    int height() const;
    void draw(QPainter &painter, const QPointF &at) const;

private:
    int ratio() const;
};
