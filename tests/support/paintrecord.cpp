#include "paintrecord.h"

#include "plotarea.h"
#include "textfit.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWidget>

#include <cmath>

namespace PaintRecord {

namespace {

// A pixel's slack: positions are fractional, and font boxes reach a little
// beyond what their glyphs cover.
constexpr qreal kSlack = 1.0;

class Engine : public QPaintEngine
{
public:
    Engine()
        : QPaintEngine(AllFeatures)
    {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return User; }

    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &,
                   Qt::ImageConversionFlags) override
    {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        // The font's own metrics. A font that spaces its lines closer than
        // its ascent and descent (a negative leading) means its lines to
        // meet there: its ascent keeps room for accents that rarely come.
        const QFontMetricsF metrics(item.font(), painter()->device());
        const qreal ascent = metrics.ascent() + std::min<qreal>(0, metrics.leading());
        const QRectF logical(p.x(), p.y() - ascent, item.width(), ascent + metrics.descent());
        Mark mark = made(Mark::Text, transform().mapRect(logical));
        mark.text = text;
        mark.baseline = transform().map(p).y();
        marks << mark;
    }

    void drawPath(const QPainterPath &path) override
    {
        shape(path.controlPointRect(), Mark::Shape, path.elementCount() > 2);
    }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        if (count <= 0)
            return;
        QRectF box(points[0], QSizeF(0, 0));
        for (int i = 1; i < count; ++i)
            box = box.united(QRectF(points[i], QSizeF(0, 0)));
        // A polyline is a curve; so is a filled polygon.
        shape(box, count == 2 && mode == PolylineMode ? Mark::Line : Mark::Shape,
              mode != PolylineMode);
    }

    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            shape(QRectF(lines[i].p1(), lines[i].p2()).normalized(), Mark::Line, false);
    }

    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            shape(rects[i].normalized(), Mark::Shape, true);
    }

    void drawEllipse(const QRectF &rect) override { shape(rect.normalized(), Mark::Shape, true); }

    QList<Mark> marks;
    bool inPaintEvent = false;

private:
    QTransform transform() const { return painter()->deviceTransform(); }

    Mark made(Mark::Kind kind, const QRectF &box) const
    {
        Mark mark;
        mark.kind = kind;
        mark.box = box;
        mark.background = !inPaintEvent;
        if (painter()->hasClipping())
            mark.clip = transform().mapRect(painter()->clipBoundingRect());
        return mark;
    }

    // What a stroke with the painter's pen, or a fill with its brush, covers.
    void shape(const QRectF &logical, Mark::Kind kind, bool fillable)
    {
        const QPen pen = painter()->pen();
        const bool stroked = pen.style() != Qt::NoPen;
        const bool filled = fillable && painter()->brush().style() != Qt::NoBrush;
        if (!stroked && !filled)
            return;
        QRectF box = transform().mapRect(logical);
        if (stroked) {
            // A cosmetic pen is as wide on the device as it says; another
            // one grows with the painter's scale.
            qreal half = std::max<qreal>(pen.widthF(), 1.0) / 2;
            if (!pen.isCosmetic())
                half *= std::sqrt(std::abs(transform().determinant()));
            box.adjust(-half, -half, half, half);
        }
        marks << made(kind, box);
    }
};

class Device : public QPaintDevice
{
public:
    explicit Device(const QWidget *widget)
        : m_size(widget->size())
        , m_dpiX(widget->logicalDpiX())
        , m_dpiY(widget->logicalDpiY())
    {}
    QPaintEngine *paintEngine() const override { return &engine; }

    mutable Engine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return qRound(m_size.width() * 25.4 / m_dpiX);
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / m_dpiY);
        case PdmNumColors:
            return 0;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_dpiX;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_dpiY;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    int m_dpiX;
    int m_dpiY;
};

// Tells the engine when the widget's own paint event begins: what comes
// before it is the background Qt fills for the widget.
class PaintEventWatch : public QObject
{
public:
    PaintEventWatch(QWidget *widget, Engine &engine)
        : m_widget(widget)
        , m_engine(engine)
    {
        widget->installEventFilter(this);
    }
    ~PaintEventWatch() override { m_widget->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            m_engine.inPaintEvent = true;
        return false;
    }

private:
    QWidget *m_widget;
    Engine &m_engine;
};

// A widget's drawings, placed on its window.
struct Drawn
{
    const QWidget *widget;
    Mark mark;
    QRectF full;    // on the window, the whole box
    QRectF clipped; // as far as the clip lets it through
    QRectF box;     // as far as it can be seen in the widget
};

QString boxText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(qRound(r.x()))
        .arg(qRound(r.y()))
        .arg(qRound(r.width()))
        .arg(qRound(r.height()));
}

bool within(const QRectF &inner, const QRectF &outer)
{
    return inner.left() >= outer.left() - kSlack && inner.right() <= outer.right() + kSlack &&
           inner.top() >= outer.top() - kSlack && inner.bottom() <= outer.bottom() + kSlack;
}

// What a reader reaches by scrolling or moving a cursor is not cut for good:
// the directions in which a widget's content moves.
Qt::Orientations scrolls(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget))
        return Qt::Horizontal;
    Qt::Orientations out;
    // A header scrolls with the view it heads.
    if (auto *header = qobject_cast<const QHeaderView *>(widget->parentWidget()))
        if (header->viewport() == widget)
            return header->orientation();
    if (TextFit::isScrolledContent(widget)) {
        auto *area = static_cast<const QAbstractScrollArea *>(widget->parentWidget());
        if (area->horizontalScrollBar()->maximum() > area->horizontalScrollBar()->minimum())
            out |= Qt::Horizontal;
        if (area->verticalScrollBar()->maximum() > area->verticalScrollBar()->minimum())
            out |= Qt::Vertical;
    }
    return out;
}

// `box` with the sides along the scrolled directions moved out to `outer`'s.
QRectF ignoringScrolled(QRectF box, const QRectF &outer, Qt::Orientations along)
{
    if (along & Qt::Horizontal) {
        box.setLeft(std::max(box.left(), outer.left()));
        box.setRight(std::min(box.right(), outer.right()));
    }
    if (along & Qt::Vertical) {
        box.setTop(std::max(box.top(), outer.top()));
        box.setBottom(std::min(box.bottom(), outer.bottom()));
    }
    return box;
}

// A viewport is named after its scroll area.
QString nameOf(const QWidget *widget)
{
    if (TextFit::isScrolledContent(widget))
        return TextFit::describe(widget->parentWidget()) + QStringLiteral(" viewport");
    return TextFit::describe(widget);
}

QString describeText(const Drawn &d)
{
    return QStringLiteral("%1: text \"%2\" at %3")
        .arg(nameOf(d.widget), d.mark.text.left(40), boxText(d.full));
}

// The first ancestor, up to the window, whose rectangle cuts `box` (window
// coordinates); a scroll area's viewport cuts nothing it scrolls.
const QWidget *cutBy(const QWidget *widget, const QRectF &box)
{
    const QWidget *window = widget->window();
    for (const QWidget *w = widget; w != window; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent || TextFit::isScrolledContent(parent))
            break;
        const QRectF area(parent->mapTo(window, QPoint(0, 0)), QSizeF(parent->size()));
        if (!within(box, area))
            return parent;
    }
    return nullptr;
}

void checkTexts(const QList<Drawn> &drawn, QStringList &out)
{
    for (const Drawn &d : drawn) {
        if (d.mark.kind != Mark::Text)
            continue;
        const QWidget *window = d.widget->window();
        const QRectF own(d.widget->mapTo(window, QPoint(0, 0)), QSizeF(d.widget->size()));
        const Qt::Orientations along = scrolls(d.widget);
        if (!d.mark.clip.isNull()) {
            const QRectF clip = d.mark.clip.translated(own.topLeft());
            if (!within(ignoringScrolled(d.full, clip, along), clip)) {
                out << QStringLiteral("%1 cut by its clip %2").arg(describeText(d), boxText(clip));
                continue;
            }
        }
        const QRectF seen = ignoringScrolled(d.clipped, own, along);
        if (!within(seen, own))
            out << QStringLiteral("%1 leaves its widget %2").arg(describeText(d), boxText(own));
        else if (const QWidget *cut = cutBy(d.widget, seen))
            out << QStringLiteral("%1 cut by %2").arg(describeText(d), TextFit::describe(cut));
    }
}

// Pieces of one line (runs of another font or script) stand on one baseline
// and follow each other; they are one text.
bool piecesOfOneLine(const Drawn &a, const Drawn &b)
{
    if (a.widget != b.widget || std::abs(a.mark.baseline - b.mark.baseline) > 0.5)
        return false;
    return std::abs(a.full.right() - b.full.left()) <= kSlack ||
           std::abs(b.full.right() - a.full.left()) <= kSlack;
}

void checkOverlaps(const QList<Drawn> &drawn, QStringList &out)
{
    QList<const Drawn *> texts;
    for (const Drawn &d : drawn)
        if (d.mark.kind == Mark::Text && !d.box.isEmpty())
            texts << &d;
    for (int i = 0; i < texts.size(); ++i)
        for (int j = i + 1; j < texts.size(); ++j) {
            const Drawn &a = *texts[i];
            const Drawn &b = *texts[j];
            // Glyphs stand on whole pixels: boxes that share one pixel's row
            // or column at a corner do not put one text over the other.
            const QRect both = a.box.toRect().intersected(b.box.toRect());
            if (both.width() <= kSlack || both.height() <= kSlack || piecesOfOneLine(a, b))
                continue;
            out << QStringLiteral("%1 overlaps %2").arg(describeText(a), describeText(b));
        }
}

// A straight line of another widget that runs through a text, not along
// its edge: a grid line through a title.
void checkLinesThroughTexts(const QList<Drawn> &drawn, QStringList &out)
{
    for (const Drawn &text : drawn) {
        if (text.mark.kind != Mark::Text || text.box.isEmpty())
            continue;
        // The glyphs' core: from a little under the ascent to the baseline.
        const QRectF core =
            text.box.adjusted(kSlack, kSlack, -kSlack, 0)
                .intersected(QRectF(text.box.left(), text.box.top(), text.box.width(),
                                    text.full.top() + text.full.height() - text.box.top()));
        const qreal baseline =
            text.mark.baseline + text.widget->mapTo(text.widget->window(), QPoint(0, 0)).y();
        const QRectF glyphs(core.left(), core.top(), core.width(), baseline - core.top());
        for (const Drawn &line : drawn) {
            if (line.mark.kind != Mark::Line || line.widget == text.widget || line.box.isEmpty())
                continue;
            if (line.box.width() > 2 * kSlack && line.box.height() > 2 * kSlack)
                continue; // a slanted line: its box says little
            if (line.box.intersects(glyphs))
                out << QStringLiteral("%1: line at %2 runs through %3")
                           .arg(nameOf(line.widget), boxText(line.box), describeText(text));
        }
    }
}

void checkCurves(const QWidget *root, const QList<Drawn> &drawn, QStringList &out)
{
    QList<const QWidget *> views{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        views << child;
    for (const QWidget *view : views) {
        auto *plotted = dynamic_cast<const PlotArea *>(view);
        if (!plotted || !view->isVisible())
            continue;
        const QWidget *painter = view;
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(view))
            painter = area->viewport();
        const QWidget *window = painter->window();
        const QRectF own(painter->mapTo(window, QPoint(0, 0)), QSizeF(painter->size()));
        const QRectF plot = plotted->plotArea().translated(own.topLeft());
        for (const Drawn &d : drawn) {
            if (d.widget != painter || d.mark.kind != Mark::Shape || d.mark.background)
                continue;
            // Only what can be seen in the view counts.
            const QRectF seen = d.box.intersected(own);
            if (seen.isEmpty() || within(seen, plot))
                continue;
            out << QStringLiteral("%1: curve at %2 leaves the plot %3")
                       .arg(TextFit::describe(view), boxText(seen), boxText(plot));
        }
    }
}

} // namespace

QList<Mark> record(const QWidget *widget)
{
    Device device(widget);
    auto *target = const_cast<QWidget *>(widget);
    {
        PaintEventWatch watch(target, device.engine);
        target->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    return device.engine.marks;
}

QStringList problems(const QWidget *root)
{
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    const QWidget *window = root->window();
    QList<Drawn> drawn;
    for (const QWidget *widget : widgets) {
        if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0 ||
            widget->window() != window)
            continue;
        const QPointF at = widget->mapTo(window, QPoint(0, 0));
        const QList<QRectF> covers = TextFit::coversOf(widget);
        if (TextFit::isCovered(widget))
            continue;
        for (const Mark &mark : record(widget)) {
            QRectF clipped = mark.box;
            if (!mark.clip.isNull())
                clipped = clipped.intersected(mark.clip);
            const QRectF seen = clipped.intersected(QRectF(QPointF(0, 0), QSizeF(widget->size())));
            // A text clipped to nothing is not seen.
            if (mark.kind == Mark::Text && seen.isEmpty())
                continue;
            // Nor is what an opaque widget above it hides.
            if (TextFit::covered(seen.translated(at), covers))
                continue;
            drawn << Drawn{widget, mark, mark.box.translated(at), clipped.translated(at),
                           seen.translated(at)};
        }
    }
    QStringList out;
    checkTexts(drawn, out);
    checkOverlaps(drawn, out);
    checkLinesThroughTexts(drawn, out);
    checkCurves(root, drawn, out);
    out.removeDuplicates();
    return out;
}

} // namespace PaintRecord
