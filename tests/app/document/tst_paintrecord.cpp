/*
 * Checks PaintRecord, which replays what a widget tree paints and reports faults as lines of text.
 * Small views are built with one known fault or none, shown in a window, and the whole window is
 * handed to PaintRecord::problems. An empty list means the painting reads well; otherwise the
 * tests expect exactly one line and look for the telling words in it. A table of paint functions
 * covers single views, and separate tests cover texts of different widgets, graphics scenes and
 * scroll areas.
 */
#include "paintrecord.h"
#include "plotarea.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

// The recorder finds painted texts that a reader cannot read and curves that
// leave their plot, and nothing in what reads well.
class TstPaintRecord : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void paintedViews_data();
    void paintedViews();
    void labelUnderALegend();
    void sceneTextsThroughTheViewport();
    void scrolledTextIsReachable();
};

namespace {

using Painting = std::function<void(QPainter &, const QSize &)>;

// A view that paints what a row gives it, with a plot rectangle.
class Painted : public QWidget, public PlotArea
{
public:
    Painted(Painting paint, QRectF plot, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_paint(std::move(paint))
        , m_plot(plot)
    {
        // The name turns up in the reported problems. The class has no Q_OBJECT, so its
        // meta-object gives the class name QWidget, and a report reads "QWidget painted".
        setObjectName(QStringLiteral("painted"));
    }
    QRectF plotArea() const override { return m_plot; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The size is handed on so that a row can place its text relative to the right or bottom
        // edge.
        m_paint(painter, size());
    }

private:
    Painting m_paint;
    QRectF m_plot;
};

// In the view's own coordinates: x from 20 to 180 and y from 10 to 70. In the 200 by 80 view of
// the table this leaves a margin on all four sides for axis texts.
const QRectF kPlot(20, 10, 160, 60);

} // namespace

// Lets the test table carry a std::function as a column value. It stands outside the unnamed
// namespace because the macro specializes a Qt template, which must be done at global scope.
Q_DECLARE_METATYPE(Painting)

namespace {

QString joined(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Widths and heights of texts decide what overlaps or leaves its widget, so one font and size is
// set before any view is made.
void TstPaintRecord::initTestCase()
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
}

void TstPaintRecord::paintedViews_data()
{
    QTest::addColumn<Painting>("paint");
    // Empty when nothing may be found, otherwise a part of the one expected problem.
    QTest::addColumn<QString>("found");
    QTest::newRow("text inside") << Painting([](QPainter &p, const QSize &) {
        p.drawText(QPointF(30, 40), QStringLiteral("01:00"));
    }) << "";
    // The text starts at 200 - 10 = 190 and is wider than the 10 pixels left. The view lies at x
    // 10 in its window, so the report gives 190 + 10 = 200, a window coordinate.
    QTest::newRow("text past the right edge") << Painting([](QPainter &p, const QSize &s) {
        p.drawText(QPointF(s.width() - 10, 40), QStringLiteral("01:00"));
    }) << "text \"01:00\" at 200,";
    // The point is the baseline, so with y at 4 the letters reach above the widget's top.
    QTest::newRow("text above the top") << Painting([](QPainter &p, const QSize &) {
        p.drawText(QPointF(30, 4), QStringLiteral("Min:Sec"));
    }) << "leaves its widget";
    // The position counts after the painter's transform: 30 - 40 = -10 lies left of the widget,
    // though 30 alone would be inside.
    QTest::newRow("text moved out by the painter") << Painting([](QPainter &p, const QSize &) {
        p.translate(-40, 0);
        p.drawText(QPointF(30, 40), QStringLiteral("190"));
    }) << "leaves its widget";
    // Nothing of this text is seen, so there is nothing to misread. The next row is the opposite
    // case: its clip ends at 40 in a text that starts at 30, and a visible part is left.
    QTest::newRow("text clipped to nothing") << Painting([](QPainter &p, const QSize &) {
        p.setClipRect(QRect(0, 0, 10, 10));
        p.drawText(QPointF(100, 60), QStringLiteral("hidden"));
    }) << "";
    QTest::newRow("text cut by its clip") << Painting([](QPainter &p, const QSize &) {
        p.setClipRect(QRect(0, 0, 40, 100));
        p.drawText(QPointF(30, 40), QStringLiteral("Waiting ..."));
    }) << "cut by its clip";
    // Spaces leave no ink, so even a place outside the widget is no fault.
    QTest::newRow("blank text") << Painting([](QPainter &p, const QSize &) {
        p.drawText(QPointF(-20, -20), QStringLiteral("   "));
    }) << "";
    // The starts are 15 pixels apart, less than the width of the first text.
    QTest::newRow("two texts on one place") << Painting([](QPainter &p, const QSize &) {
        p.drawText(QPointF(30, 40), QStringLiteral("00:30"));
        p.drawText(QPointF(45, 40), QStringLiteral("01:00"));
    }) << "overlaps";
    // One call gives two lines, one right below the other, and they must not be taken for
    // overlapping texts.
    QTest::newRow("two lines of text") << Painting([](QPainter &p, const QSize &) {
        p.drawText(QRectF(20, 10, 160, 60), Qt::AlignLeft, QStringLiteral("first\nsecond"));
    }) << "";
    QTest::newRow("a line of two fonts") << Painting([](QPainter &p, const QSize &) {
        // The arrow comes from a fallback font, drawn as a piece of its own.
        p.drawText(QPointF(30, 40), QStringLiteral("Zone \u27f6 high"));
    }) << "";
    QTest::newRow("curve inside") << Painting([](QPainter &p, const QSize &) {
        QPainterPath path(QPointF(25, 60));
        path.lineTo(100, 20);
        path.lineTo(170, 50);
        p.drawPath(path);
    }) << "";
    // The middle point at y 2 lies above the plot's top at 10, though still inside the widget.
    // Curves are held to the plot, not to the widget.
    QTest::newRow("curve above the plot") << Painting([](QPainter &p, const QSize &) {
        QPainterPath path(QPointF(25, 60));
        path.lineTo(100, 2);
        path.lineTo(170, 50);
        p.drawPath(path);
    }) << "leaves the plot";
    // All points lie inside the plot, but half the pen's width is added: 68 + 4 = 72 passes the
    // bottom at 70.
    QTest::newRow("thick pen over the edge") << Painting([](QPainter &p, const QSize &) {
        p.setPen(QPen(Qt::black, 8));
        p.drawPolyline(QPolygonF({QPointF(25, 68), QPointF(100, 30), QPointF(170, 68)}));
    }) << "leaves the plot";
    // The bar ends at 50 + 30 = 80, below the plot's bottom at 70. Filled rectangles are held to
    // the plot as curves are.
    QTest::newRow("bar below the axis") << Painting([](QPainter &p, const QSize &) {
        p.fillRect(QRectF(40, 50, 10, 30), Qt::blue);
    }) << "leaves the plot";
    QTest::newRow("grid lines and a frame") << Painting([](QPainter &p, const QSize &s) {
        // Axes and ticks stand beside the plot; they are no curve.
        p.drawLine(QPointF(0, 70), QPointF(s.width(), 70));
        p.drawLine(QPointF(15, 0), QPointF(15, s.height()));
    }) << "";
    QTest::newRow("curve cut by the widget") << Painting([](QPainter &p, const QSize &) {
        // The part beyond the widget is not seen; the part in the plot is.
        p.setClipRect(kPlot);
        QPainterPath path(QPointF(25, 60));
        path.lineTo(100, -40);
        p.drawPath(path);
    }) << "";
}

void TstPaintRecord::paintedViews()
{
    QFETCH(Painting, paint);
    QFETCH(QString, found);
    QWidget window;
    window.resize(240, 120);
    // The window owns the view. The window is larger than the view on all sides, so it does not
    // cut anything itself.
    auto *view = new Painted(paint, kPlot, &window);
    view->setGeometry(10, 10, 200, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = PaintRecord::problems(&window);
    if (found.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(joined(problems)));
    } else {
        // Exactly one line: a fault must not be reported a second time under another heading.
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(found), qPrintable(problems.first()));
        QVERIFY2(problems.first().contains(QLatin1String("QWidget painted")),
                 qPrintable(problems.first()));
    }
}

void TstPaintRecord::labelUnderALegend()
{
    // A title label, and a graph beside it whose legend is painted over it:
    // the two texts are found together.
    QWidget window;
    window.resize(300, 120);
    auto *graph = new Painted(
        [](QPainter &p, const QSize &) { p.drawText(QPointF(4, 16), QStringLiteral("High")); },
        kPlot, &window);
    // Graph and title are siblings that share the window's top left corner. The overlap shows only
    // when texts of different widgets are compared in common coordinates.
    graph->setGeometry(0, 0, 300, 120);
    auto *title = new QLabel(QStringLiteral("Heart Rate"), &window);
    title->setObjectName(QStringLiteral("title"));
    title->move(2, 4);
    // No layout manages the label, so it must take its size from its text here.
    title->adjustSize();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = PaintRecord::problems(&window);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().contains(QLatin1String("\"High\"")) &&
                 problems.first().contains(QLatin1String("QLabel title \"Heart Rate\"")),
             qPrintable(problems.first()));

    // Moved apart, nothing is found.
    title->move(2, 60);
    QVERIFY2(PaintRecord::problems(&window).isEmpty(),
             qPrintable(joined(PaintRecord::problems(&window))));
}

void TstPaintRecord::sceneTextsThroughTheViewport()
{
    QWidget window;
    window.resize(300, 200);
    auto *scene = new QGraphicsScene(0, 0, 280, 180, &window);
    scene->addText(QStringLiteral("00:30"))->setPos(20, 20);
    // Shifted by only 10 and 2 pixels from the first text, so the two are sure to cover each
    // other.
    scene->addText(QStringLiteral("00:35"))->setPos(30, 22);
    auto *view = new QGraphicsView(scene, &window);
    view->setObjectName(QStringLiteral("graph"));
    view->setGeometry(0, 0, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A graphics view paints its scene on the viewport, so that is the widget to record, not the
    // view itself.
    const QList<PaintRecord::Mark> marks = PaintRecord::record(view->viewport());
    int texts = 0;
    // The comparison adds 1 for a text and 0 for other marks.
    for (const PaintRecord::Mark &mark : marks)
        texts += mark.kind == PaintRecord::Mark::Text;
    QCOMPARE(texts, 2);
    // Asked about the window, the search must get down to the viewport by itself.
    const QStringList problems = PaintRecord::problems(&window);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().contains(QLatin1String("overlaps")), qPrintable(problems.first()));
}

void TstPaintRecord::scrolledTextIsReachable()
{
    // A long label in a scroll area is cut by the viewport, but the reader
    // scrolls to it; in a plain frame of the same size it is cut for good.
    const QString text = QStringLiteral("A label much wider than the area that shows it");
    for (bool scrolled : {true, false}) {
        // Made anew in each round, so the scrolled case leaves nothing behind for the plain one.
        QWidget window;
        window.resize(200, 80);
        // It has no parent yet. The scroll area or the frame takes ownership below, and the window
        // deletes it through them.
        auto *painted = new Painted(
            [text](QPainter &p, const QSize &) { p.drawText(QPointF(2, 20), text); }, kPlot);
        // The minimum keeps the widget at 600 pixels, three times the width of the area, so the
        // scroll area has to scroll and cannot shrink it.
        painted->setMinimumSize(600, 40);
        if (scrolled) {
            auto *area = new QScrollArea(&window);
            area->setGeometry(0, 0, 200, 80);
            area->setWidget(painted);
        } else {
            auto *frame = new QWidget(&window);
            frame->setObjectName(QStringLiteral("frame"));
            frame->setGeometry(0, 0, 200, 80);
            painted->setParent(frame);
            // Without a scroll area the size is set by hand, so both rounds paint the same text on
            // the same surface.
            painted->resize(600, 40);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList problems = PaintRecord::problems(&window);
        if (scrolled) {
            QVERIFY2(problems.isEmpty(), qPrintable(joined(problems)));
        } else {
            QCOMPARE(problems.size(), 1);
            // The report names the ancestor that cuts the text, not the widget that paints it.
            QVERIFY2(problems.first().contains(QLatin1String("cut by QWidget frame")),
                     qPrintable(problems.first()));
        }
    }
}

QTEST_MAIN(TstPaintRecord)
#include "tst_paintrecord.moc"
