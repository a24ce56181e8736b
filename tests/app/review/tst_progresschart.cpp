// The progress chart over a real database: what each slot shows, lazy
// drawing while scrolling, the messages, the date order and the legends.
#include "documentcontroller.h"
#include "inspectormodel.h"
#include "progressfixture.h"

#include <QDir>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QtTest>

#include <memory>

using Figures = ProgressFixture::Figures;

namespace {

// Thirty sessions whose bars, lines, numbers and levels all differ.
QList<Figures> variedFigures()
{
    QList<Figures> figures;
    for (int i = 0; i < 30; ++i) {
        Figures one;
        // The multipliers share no factor with their moduli, so 30 steps never repeat a value.
        // Medium peaks at 59 and high at 39, so their sum stays at or below 98 and a low share is
        // always left for the third bar part. Session 3, for example, has medium 21, high 39,
        // achievement 131 and coherence 1.4.
        one.medium = float((i * 7) % 60);
        one.high = float((i * 13) % 40);
        one.achievement = 20 + (i * 37) % 180;
        one.coherence = 0.5f + float((i * 3) % 70) / 10.0f;
        // Levels cycle through 1 to 4, so neighbouring sessions never share one.
        one.level = 1 + i % 4;
        figures << one;
    }
    return figures;
}

} // namespace

// The tests read the chart from outside, through scene items and grabbed pixels. They rely on
// fixed geometry: a slot is 50 pixels wide, its bar starts 10 pixels in and its centre is at 25.
// Stacked bar parts are told apart by z value 4, and items that change with the tab by the mark
// under kOpacityKey. A change to any of these in the chart must be made here too.
class TstProgressChart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stackedBarParts_data();
    void stackedBarParts();
    void barColours();
    void tabEmphasis();
    void bestOfZeroStillScales();
    void scalesFollowTheValues_data();
    void scalesFollowTheValues();
    void captionsFollowTheTab();
    void drawsOnlyVisibleSlots();
    void resizeRedraws();
    void messages_data();
    void messages();
    void dateOrder();
    void leftLegendTicks_data();
    void leftLegendTicks();
    void backgroundGrid_data();
    void backgroundGrid();
    void exposedPartPaintsAsWhole_data();
    void exposedPartPaintsAsWhole();
    void screenshots();

private:
    // Parts of slot 0's stacked bar from the top: (y, height) each.
    QList<QPair<int, int>> barParts(ProgressView *view, int slot);
    // Items the chart drew for a slot, by kind.
    int countAt(ProgressView *view, int slot, int type);

    // Holds the database, the host window and the page for one test row, so a row never sees
    // another row's users or sessions.
    std::unique_ptr<ProgressFixture> f;
};

// Qt Test calls this before each data row, not only before each test function.
void TstProgressChart::init()
{
    f = std::make_unique<ProgressFixture>();
}

void TstProgressChart::cleanup()
{
    // Checked before the fixture goes away, because the responder belongs to it. A failed QCOMPARE
    // returns at once and skips the reset; the next init() then replaces the old fixture.
    QCOMPARE(f->responder.unexpectedCount(), 0);
    f.reset();
}

// Finds the parts by position and z value, as nothing in the scene names the slot. The result is
// empty when the slot has not been drawn, which the scrolling and resize tests use as their sign
// of an undrawn slot.
QList<QPair<int, int>> TstProgressChart::barParts(ProgressView *view, int slot)
{
    QList<QPair<int, int>> parts;
    const int left = slot * 50 + 10;
    for (QGraphicsItem *item : view->scene()->items(Qt::AscendingOrder)) {
        auto *rect = dynamic_cast<QGraphicsRectItem *>(item);
        // Slot 2, for example, matches items placed at x 110. The position is compared, not the
        // rectangle, so the chart has to place its parts with setPos.
        if (!rect || item->zValue() != 4 || int(item->pos().x()) != left)
            continue;
        parts << qMakePair(int(item->pos().y()), int(rect->rect().height()));
    }
    // Scene order follows stacking and insertion, not height, so sorting by y is what gives the
    // top-to-bottom order the expectations are written in.
    std::sort(parts.begin(), parts.end());
    return parts;
}

// Counts marked items only, so grid lines and stacked bar parts stay out. A result above 1 means a
// slot was drawn twice.
int TstProgressChart::countAt(ProgressView *view, int slot, int type)
{
    const int centre = slot * 50 + 25;
    int n = 0;
    for (QGraphicsItem *item : view->scene()->items()) {
        if (item->type() != type || item->data(kOpacityKey) != kChangesOpacity)
            continue;
        // Bars and points are matched by the scene area that covers the slot's centre, since a
        // point's image need not start at a known x.
        const QRectF area = item->mapRectToScene(item->boundingRect());
        if (type == QGraphicsLineItem::Type) {
            // A line into the slot ends at its centre.
            const QLineF line = static_cast<QGraphicsLineItem *>(item)->line();
            // For slot 1 this is a line from x 25 to x 75. Slot 0 has no slot before it, so its
            // count is 0.
            if (qRound(line.x2()) == centre && line.x1() < line.x2())
                ++n;
        } else if (area.left() <= centre && area.right() >= centre) {
            ++n;
        }
    }
    return n;
}

void TstProgressChart::stackedBarParts_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<float>("medium");
    QTest::addColumn<float>("high");
    // (y, height) from the top: high, separator, medium, separator, low.
    QTest::addColumn<QList<int>>("parts");
    // The bar is 238 pixels high here. 33.3% of 238 is 79.3, so high and medium take 79 each,
    // separator included (78 + 1), and low gets the remaining 80.
    QTest::newRow("rounding goes to low")
        << 690 << 33.3f << 33.3f << QList<int>{323, 78, 401, 1, 402, 78, 480, 1, 481, 80};
    // The shares add up to 99.8, and the bar is one part over the full 238 pixels, with no
    // separator and no sliver for medium or low.
    QTest::newRow("high takes all") << 690 << 0.4f << 99.4f << QList<int>{323, 238};
    // 30.6 and 70.6 add up to 101.2. High keeps its 70.6% of 238, which is 168, and medium gets
    // the other 70 as a separator and 69 pixels. No low part is drawn.
    QTest::newRow("over 100, medium gives way")
        << 690 << 30.6f << 70.6f << QList<int>{323, 168, 491, 1, 492, 69};
    // The bar is 137 pixels high at this size. Even a high share of 1% stays visible as one pixel
    // above its separator: 1 + 1 + 68 + 1 + 66 = 137.
    QTest::newRow("one-pixel high part, small page")
        << 440 << 50.0f << 1.0f << QList<int>{202, 1, 203, 1, 204, 68, 272, 1, 273, 66};
}

void TstProgressChart::stackedBarParts()
{
    QFETCH(int, height);
    QFETCH(float, medium);
    QFETCH(float, high);
    QFETCH(QList<int>, parts);
    const UserId ann = f->addUser("Ann", "Berg");
    Figures figures;
    figures.medium = medium;
    figures.high = high;
    f->addSessions(ann, 1, {figures});
    Progress *page = f->show(ann, QSize(1100, height));
    QVERIFY(page);
    QList<int> found;
    // The pairs are flattened so that they compare directly with the integer list of the data row;
    // a missing or extra part then shows up as a different length.
    for (const auto &part : barParts(page->progressView(), 0))
        found << part.first << part.second;
    QCOMPARE(found, parts);

    // A part one pixel high is painted in the separator colour.
    for (QGraphicsItem *item : page->progressView()->scene()->items()) {
        // This covers the separators as well as the one-pixel high part of the small page, so both
        // must share the colour.
        auto *rect = dynamic_cast<QGraphicsRectItem *>(item);
        if (rect && item->zValue() == 4 && rect->rect().height() == 1)
            QCOMPARE(rect->brush().color(), QColor(230, 255, 255));
    }
}

void TstProgressChart::barColours()
{
    const UserId ann = f->addUser("Ann", "Berg");
    Figures figures;
    figures.medium = 33.3f;
    figures.high = 33.3f;
    f->addSessions(ann, 1, {figures});
    Progress *page = f->show(ann);
    QVERIFY(page);
    ProgressView *view = page->progressView();
    const QImage chart = ProgressFixture::grabChart(view);
    // Sample points in the middle of the high, medium and low parts of the first row of
    // stackedBarParts_data: tops 323, 402 and 481 plus half of the heights 78, 78 and 80.
    const struct
    {
        int y;
        QColor colour;
    } parts[] = {{323 + 39, QColor(0, 163, 66)},
                 {402 + 39, QColor(60, 126, 196)},
                 {481 + 40, QColor(197, 74, 65)}};
    for (const auto &part : parts) {
        const QPoint at = ProgressFixture::onViewport(view, QPointF(25, part.y));
        // The tolerance of 4 per colour absorbs small rendering differences while the three
        // colours stay far apart.
        QVERIFY2(ProgressFixture::near(chart.pixel(at), part.colour, 4),
                 qPrintable(QColor(chart.pixel(at)).name() + " at y " + QString::number(part.y)));
    }
}

void TstProgressChart::tabEmphasis()
{
    const UserId ann = f->addUser("Ann", "Berg");
    // Figures are given oldest first, so the second entry belongs to the newest session.
    Figures best;
    best.achievement = 100;
    Figures half;
    half.achievement = 50;
    half.coherence = 8.0f;
    // The newest session (slot 0) has half the user's best.
    f->addSessions(ann, 2, {best, half});
    Progress *page = f->show(ann);
    QVERIFY(page);
    ProgressView *view = page->progressView();
    QCOMPARE(view->achievementTop(), 100);
    // With a scale of 0 to 100, the bar of 50 fills the lower half of the plot. This point lies
    // inside that bar, at the centre of slot 0.
    const QPoint at = ProgressFixture::onViewport(view, QPointF(25, 180));
    const QColor bar(253, 132, 36);
    // This is the bar colour at 40% over a background of about 250: for green, 0.4 * 132 + 0.6 *
    // 250 = 202.8, so 203.
    const QColor dimmed(251, 203, 164);

    QVERIFY(ProgressFixture::near(ProgressFixture::grabChart(view).pixel(at), bar, 4));
    view->tabs()->setCurrentIndex(1);
    QCOMPARE(view->tab(), 1);
    QVERIFY(ProgressFixture::near(ProgressFixture::grabChart(view).pixel(at), dimmed, 4));
    view->tabs()->setCurrentIndex(0);
    // Going back and forth matters: emphasis applied on top of the previous one, not set afresh,
    // would leave the bar dimmer here.
    QVERIFY(ProgressFixture::near(ProgressFixture::grabChart(view).pixel(at), bar, 4));
    // Every marked item is back at its first emphasis.
    for (QGraphicsItem *item : view->scene()->items()) {
        if (item->data(kOpacityKey) != kChangesOpacity)
            continue;
        if (item->type() == QGraphicsPixmapItem::Type) {
            // On the first tab the coherence points are the faint ones and lie below the bars, at
            // z value 1 against 2.
            QCOMPARE(item->opacity(), 0.4);
            QCOMPARE(item->zValue(), 1.0);
        } else if (item->type() == QGraphicsRectItem::Type) {
            QCOMPARE(item->opacity(), 1.0);
            QCOMPARE(item->zValue(), 2.0);
        }
    }
}

void TstProgressChart::bestOfZeroStillScales()
{
    const UserId ann = f->addUser("Ann", "Berg");
    Figures none;
    none.achievement = 0;
    f->addSessions(ann, 3, {none});
    Progress *page = f->show(ann);
    QVERIFY(page);
    ProgressView *view = page->progressView();
    // With no value above zero the scale falls back to 100, which keeps the division by the top
    // value defined.
    QCOMPARE(view->achievementTop(), 100);
    // The bars are empty, not of an undefined height.
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *rect = dynamic_cast<QGraphicsRectItem *>(item);
        if (rect && item->data(kOpacityKey) == kChangesOpacity)
            QCOMPARE(rect->rect().height(), 0.0);
    }
}

void TstProgressChart::scalesFollowTheValues_data()
{
    QTest::addColumn<int>("top");
    QTest::newRow("0 to 10") << 10;
    QTest::newRow("0 to 300") << 300;
    QTest::newRow("0 to 5,000") << 5000;
}

void TstProgressChart::scalesFollowTheValues()
{
    QFETCH(int, top);
    const UserId ann = f->addUser("Ann", "Berg");
    QList<Figures> figures;
    // For a top of 300 the sessions have 0, 150, 300 and 60. Zero and the top value test both ends
    // of the plot, and the highest value is neither the first nor the last session.
    for (int v : {0, top / 2, top, top / 5}) {
        Figures one;
        one.achievement = v;
        one.coherence = float(v);
        figures << one;
    }
    f->addSessions(ann, figures.size(), figures);
    Progress *page = f->show(ann);
    QVERIFY(page);
    ProgressView *view = page->progressView();

    // Every bar and every point lies within the plot.
    const Layout *layout = view->pageLayout();
    // The baseline is where value 0 lies, and y grows downwards, so the plot's top has the smaller
    // y.
    const double baseline = layout->totalCQGraphHeightIncludingMargins() - layout->cqBottom;
    const double plotTop = baseline - layout->plotHeight();
    int bars = 0;
    int points = 0;
    for (QGraphicsItem *item : view->scene()->items()) {
        if (item->data(kOpacityKey) != kChangesOpacity)
            continue;
        const QRectF area = item->mapRectToScene(item->boundingRect());
        if (item->type() == QGraphicsRectItem::Type) {
            ++bars;
            // One pixel of slack allows for rounding and for the pen width that a rectangle item's
            // bounding area includes.
            QVERIFY2(area.top() >= plotTop - 1 && area.bottom() <= baseline + 1,
                     qPrintable(QString("bar %1..%2").arg(area.top()).arg(area.bottom())));
        } else if (item->type() == QGraphicsPixmapItem::Type) {
            ++points;
            // Only a point's centre has to lie in the plot; its image may reach over the edge.
            QVERIFY2(area.center().y() >= plotTop - 1 && area.center().y() <= baseline + 1,
                     qPrintable(QString("point at %1").arg(area.center().y())));
        }
    }
    // Without these counts the checks above would pass on a chart that drew nothing.
    QCOMPARE(bars, figures.size());
    QCOMPARE(points, figures.size());
    // The tallest bar and the highest point reach the top part of the plot.
    QVERIFY(view->achievementTop() >= top && view->achievementTop() < 2 * top + 100);
    // The upper limits keep the scale from being far too large for its data, while the added
    // constants leave room for a minimum scale. For a top of 10, the achievement scale may reach
    // up to 119 and the coherence scale must stay below 29.
    QVERIFY(view->avgScaleMax() >= float(top) && view->avgScaleMax() < 2.0f * top + 9);

    // Each tab's axis runs from 0 to at least its highest value, in a few
    // labels.
    for (int tab : {0, 1}) {
        const QList<int> labels = view->axisValues(tab);
        QVERIFY2(labels.size() >= 2 && labels.size() <= 7, qPrintable(QString::number(tab)));
        QCOMPARE(labels.first(), 0);
        QVERIFY2(labels.last() >= top, qPrintable(QString::number(labels.last())));
    }
    QCOMPARE(view->axisValues(0).last(), view->achievementTop());
}

void TstProgressChart::captionsFollowTheTab()
{
    const UserId ann = f->addUser("Ann", "Berg");
    QList<Figures> figures;
    for (const auto &values : {qMakePair(280, 3.4f), qMakePair(80, 1.3f), qMakePair(7, 6.0f)}) {
        Figures one;
        one.achievement = values.first;
        one.coherence = values.second;
        figures << one;
    }
    f->addSessions(ann, figures.size(), figures);
    Progress *page = f->show(ann);
    QVERIFY(page);
    ProgressView *view = page->progressView();
    const Layout *layout = view->pageLayout();
    // Captions are recognised only by their y at the baseline, so other texts in the scene, such
    // as numbers elsewhere, are left out.
    const int captionY = layout->totalCQGraphHeightIncludingMargins() - layout->cqBottom;
    // The captions under the bars, left to right, with how strongly drawn.
    const auto captions = [&] {
        QList<QPair<qreal, QString>> found;
        for (QGraphicsItem *item : view->scene()->items()) {
            auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            if (text && int(text->pos().y()) == captionY) {
                found << qMakePair(text->pos().x(), text->toPlainText());
                // A single-entry list is returned on purpose: it fails the size comparison of the
                // caller and carries the offending text.
                if (text->opacity() != 1.0)
                    return QStringList{QStringLiteral("dimmed ") + text->toPlainText()};
            }
        }
        // Sorting by x puts the captions in slot order, whatever order the scene returns them in.
        std::sort(found.begin(), found.end());
        QStringList texts;
        for (const auto &one : found)
            texts << one.second;
        return texts;
    };
    const QStringList achievements = captions();
    QCOMPARE(achievements.size(), figures.size());
    QStringList sorted = achievements;
    sorted.sort();
    // Text order, not number order: "7" comes between "280" and "80".
    QCOMPARE(sorted, (QStringList{"280", "7", "80"}));

    view->tabs()->setCurrentIndex(1);
    const QStringList coherences = captions();
    QCOMPARE(coherences.size(), figures.size());
    // Each slot's caption turns into the same session's coherence.
    for (int i = 0; i < figures.size(); ++i) {
        // Maps a slot back to its session by the achievement read earlier. This works because the
        // three achievements differ, and the comparison above has shown that each caption is one
        // of them, so the search finds a match.
        const int at =
            int(std::find_if(figures.cbegin(), figures.cend(),
                             [&](const Figures &one) {
                                 return QString::number(one.achievement) == achievements.at(i);
                             }) -
                figures.cbegin());
        QCOMPARE(coherences.at(i), QString::number(double(figures.at(at).coherence), 'f', 1));
    }
    view->tabs()->setCurrentIndex(0);
    QCOMPARE(captions(), achievements);
}

void TstProgressChart::drawsOnlyVisibleSlots()
{
    const UserId ann = f->addUser("Ann", "Berg");
    f->addSessions(ann, 200);
    Progress *page = f->show(ann, QSize(1050, 690));
    QVERIFY(page);
    ProgressView *view = page->progressView();
    // A short delay in milliseconds keeps the test quick, yet leaves time to look at the scene
    // before the redraw runs.
    view->setRedrawDelay(40);
    QCOMPARE(view->viewport()->width(), 1000);
    QCOMPARE(view->scene()->sceneRect().width(), 200 * 50.0);
    const auto barsAt = [&](int slot) { return barParts(view, slot).size(); };
    // A 1000 pixel viewport covers slots 0 to 19, and slot 20 begins right at its edge. That one
    // extra slot is drawn as well, so 21 is the first without items.
    for (int slot : {0, 20})
        QVERIFY(barsAt(slot) > 0);
    for (int slot : {21, 99, 100})
        QCOMPARE(barsAt(slot), 0);

    // Scrolling to 5000 puts slot 100 (100 * 50) at the left edge, so slots 100 to 120 are due.
    view->horizontalScrollBar()->setValue(5000);
    // Nothing yet: the redraw waits for the scroll burst to end.
    QCOMPARE(barsAt(100), 0);
    QTRY_VERIFY(barsAt(100) > 0);
    QVERIFY(barsAt(120) > 0);
    QCOMPARE(barsAt(121), 0);
    QCOMPARE(barsAt(99), 0);
    // The line into slot 100 starts at slot 99, which has no items of its own.
    QCOMPARE(countAt(view, 100, QGraphicsLineItem::Type), 1);
    QCOMPARE(countAt(view, 99, QGraphicsRectItem::Type), 0);
    QCOMPARE(countAt(view, 99, QGraphicsPixmapItem::Type), 0);

    const int before = view->scene()->items().size();
    view->horizontalScrollBar()->setValue(0);
    // Drawn slots stay in the scene after they scroll out of view, and going back to a drawn range
    // adds nothing at once.
    QCOMPARE(view->scene()->items().size(), before);

    view->horizontalScrollBar()->setValue(5000);
    // Longer than the redraw delay, so a redraw runs over slots that already have items.
    QTest::qWait(100);
    // One slot to the left: only slot 99 is new, while its neighbours must not be drawn again.
    view->horizontalScrollBar()->setValue(4950);
    QTRY_VERIFY(barsAt(99) > 0);
    for (int slot : {0, 20, 99, 100, 120}) {
        QCOMPARE(countAt(view, slot, QGraphicsRectItem::Type), 1);
        QCOMPARE(countAt(view, slot, QGraphicsPixmapItem::Type), 1);
        // The line into slot 100 came with that slot, before slot 99 existed. Drawing slot 99
        // later must not add a second one.
        QCOMPARE(countAt(view, slot, QGraphicsLineItem::Type), slot ? 1 : 0);
    }
}

void TstProgressChart::resizeRedraws()
{
    const UserId ann = f->addUser("Ann", "Berg");
    f->addSessions(ann, 40);
    Progress *page = f->show(ann);
    QVERIFY(page);
    ProgressView *view = page->progressView();
    // value(0) gives a pair of zeros when the slot is empty, so a missing bar fails the comparison
    // without an index out of range.
    QCOMPARE(barParts(view, 0).value(0).first, 323);

    // A new height lays the chart out again.
    page->resize(1100, 440);
    // The checks after each resize run without returning to the event loop, so a resize has to
    // redraw directly and not through the scroll delay.
    QCOMPARE(page->pageLayout()->height, 440);
    QCOMPARE(barParts(view, 0).value(0).first, 202);
    const int last = view->viewport()->width() / 50;
    QVERIFY(!barParts(view, last).isEmpty());
    QVERIFY(barParts(view, last + 1).isEmpty());

    // A wider page shows more slots, drawn at once from the start.
    page->resize(1600, 440);
    const int wider = view->viewport()->width() / 50;
    QVERIFY(wider > last + 1);
    QVERIFY(!barParts(view, wider).isEmpty());
    // Three parts and two separators: the repeated redraws have replaced the old items, not
    // stacked new ones on them.
    QCOMPARE(barParts(view, 0).size(), 5);
}

void TstProgressChart::messages_data()
{
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<QString>("text");
    QTest::newRow("no user") << false << QStringLiteral("Please select a user");
    QTest::newRow("no sessions") << true << QStringLiteral("No Sessions for <b>Ann</b> Berg");
}

void TstProgressChart::messages()
{
    QFETCH(bool, withUser);
    QFETCH(QString, text);
    // The markup in the name is deliberate: as plain text the tags must appear literally, not turn
    // the name bold.
    const UserId ann = f->addUser("<b>Ann</b>", "Berg");
    Progress *page = f->show(withUser ? ann : UserId());
    QVERIFY(page);
    QLabel *message = page->progressView()->message();
    QVERIFY(!message->isHidden());
    QCOMPARE(message->text(), text);
    QCOMPARE(message->textFormat(), Qt::PlainText);
    QCOMPARE(page->progressView()->scene()->items().size(), 0);
}

void TstProgressChart::dateOrder()
{
    const UserId ann = f->addUser("Ann", "Berg");
    // The identifiers come back oldest first, so the newest session, ids.last(), is expected in
    // slot 0.
    const QList<SessionId> ids = f->addSessions(ann, 3);
    Progress *page = f->show(ann);
    QVERIFY(page);
    QCOMPARE(page->progressView()->ctx().sessionId(0), ids.last());

    // The arrow points left: dark at its right end near the top.
    LeftLegend *legend = page->leftLegendWidget();
    const int hl = legend->height();
    // Takes the page as an argument because toggling the order replaces it. The grab covers the
    // whole page, hence the mapping from legend coordinates. Both pages are sampled with the first
    // legend's height.
    const auto arrowPixel = [&](Progress *shown, int x) {
        const QImage image = shown->grab().toImage();
        return image.pixel(shown->leftLegendWidget()->mapTo(shown, QPoint(33 + x, hl - 40 + 2)));
    };
    QVERIFY(qGray(arrowPixel(page, 5)) < 120);
    QVERIFY(qGray(arrowPixel(page, 1)) > 200);

    // Above the captions a press does nothing.
    QTest::mouseClick(legend, Qt::LeftButton, {}, QPoint(10, hl - 60));
    // The toggle arrives through the event loop, so pending events must run before a count of 0
    // proves anything about this press.
    QCoreApplication::processEvents();
    QCOMPARE(f->host->toggles, 0);
    QTest::mouseClick(legend, Qt::LeftButton, {}, QPoint(10, hl - 20));
    // Still 0 straight after the click: the toggle rebuilds the page that contains the legend, and
    // it happens only once the mouse handler has returned.
    QCOMPARE(f->host->toggles, 0);
    QTRY_COMPARE(f->host->toggles, 1);
    // Read again from the host, as the earlier page and legend pointers belong to the page that
    // was replaced.
    Progress *rebuilt = f->host->page;
    QVERIFY(rebuilt != nullptr);
    QCOMPARE(rebuilt->progressView()->ctx().sessionId(0), ids.first());
    QVERIFY(qGray(arrowPixel(rebuilt, 1)) < 120);
    QVERIFY(qGray(arrowPixel(rebuilt, 5)) > 200);
}

void TstProgressChart::leftLegendTicks_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("percentTicks");
    QTest::addColumn<QList<int>>("majorTicks");
    QTest::addColumn<bool>("minorTicks");
    // Percent ticks lie 48 pixels apart here and 27 on the small page, a fifth of the bar area
    // each time. Minor ticks are expected only at the larger height.
    QTest::newRow("690") << 690 << QList<int>{311, 359, 407, 455, 503, 551}
                         << QList<int>{244, 187, 130} << true;
    QTest::newRow("440") << 440 << QList<int>{190, 217, 244, 271, 298, 325}
                         << QList<int>{142, 110, 79} << false;
}

void TstProgressChart::leftLegendTicks()
{
    QFETCH(int, height);
    QFETCH(QList<int>, percentTicks);
    QFETCH(QList<int>, majorTicks);
    QFETCH(bool, minorTicks);
    const UserId ann = f->addUser("Ann", "Berg");
    f->addSessions(ann, 2);
    Progress *page = f->show(ann, QSize(1100, height));
    QVERIFY(page);
    LeftLegend *legend = page->leftLegendWidget();
    QVERIFY(!legend->isHidden());
    const QImage image = page->grab().toImage();
    const auto pixel = [&](int x, int y) { return image.pixel(legend->mapTo(page, QPoint(x, y))); };
    const QColor grey(120, 120, 120);
    const int w = legend->width();
    for (int y : percentTicks) {
        QVERIFY2(ProgressFixture::near(pixel(w - 15, y), grey, 10), qPrintable(QString::number(y)));
        // Two pixels higher there must be no grey, which shows that a thin tick was hit and not a
        // filled area.
        QVERIFY(!ProgressFixture::near(pixel(w - 15, y - 2), grey, 60));
    }
    for (int y : majorTicks)
        QVERIFY2(ProgressFixture::near(pixel(w - 15, y), grey, 10), qPrintable(QString::number(y)));
    // The first minor tick, a fifth of a grid step above the lowest major one.
    const Layout *layout = page->pageLayout();
    // With a plot height of 229 the lowest major tick is at 244 and a grid step is 229 / 8.1 * 2 =
    // 56.5 pixels. A fifth of it is 11.3, which puts the minor tick at y 232.
    const float step = float(layout->plotHeight()) / 8.1f * 2.0f * 0.2f;
    const int minor = int(float(layout->plotHeight() + 28 - 13) - step);
    QCOMPARE(ProgressFixture::near(pixel(w - 5, minor), grey, 10), minorTicks);
    // Minor ticks are shorter than major ones: they may show 5 pixels from the legend's right edge
    // but not 15 pixels from it.
    QVERIFY(!ProgressFixture::near(pixel(w - 15, minor), grey, 60));
}

void TstProgressChart::backgroundGrid_data()
{
    QTest::addColumn<bool>("bars");
    QTest::addColumn<int>("spacing");
    // A grid step of 2 of the 0 to 8.1 coherence scale, and a fifth of the
    // bar area.
    QTest::newRow("coherence graph") << false << 56;
    QTest::newRow("ratio bars") << true << 48;
}

void TstProgressChart::backgroundGrid()
{
    QFETCH(bool, bars);
    QFETCH(int, spacing);
    const UserId ann = f->addUser("Ann", "Berg");
    f->addSessions(ann, 30);
    Progress *page = f->show(ann, QSize(1100, 690));
    QVERIFY(page);
    ProgressView *view = page->progressView();
    const Layout *layout = page->pageLayout();
    const int top =
        bars ? layout->totalCQGraphHeightIncludingMargins() + layout->topMargin() : layout->cqTop;
    const int height = bars ? layout->barArea() : layout->plotHeight();
    const QImage image = ProgressFixture::grabChart(view);
    // Columns beside the slot boundaries and clear of the bars; the
    // dashed grey lines of the grid cross them, the coloured items do not
    // count.
    QList<int> columns;
    for (int slot = 0; (slot + 1) * 50 <= view->viewport()->width(); ++slot)
        for (int dx : {3, 4, 5, 6, 7, 43, 44, 45, 46, 47})
            columns << ProgressFixture::onViewport(view, QPointF(slot * 50 + dx, 0)).x();
    // Nearly equal channels mean grey; the brightness limits leave out the lighter background and
    // darker lines or text.
    const auto gridGrey = [](QRgb p) {
        return std::abs(qRed(p) - qGreen(p)) <= 3 && std::abs(qGreen(p) - qBlue(p)) <= 3 &&
               qRed(p) >= 200 && qRed(p) <= 246;
    };
    QList<int> lines;
    // Starts at -2 so that a line in row 0 would not look like the continuation of an earlier one.
    int previous = -2;
    const int first = ProgressFixture::onViewport(view, QPointF(0, top)).y();
    for (int y = first; y <= first + height; ++y) {
        int grey = 0;
        for (int x : columns)
            grey += gridGrey(image.pixel(x, y)) ? 1 : 0;
        // A dashed line leaves gaps, so a quarter of the columns is enough. Stray grey pixels from
        // text or smoothed edges do not reach that share.
        if (grey * 4 >= columns.size()) {
            // A thin line may shade two rows: it counts once.
            if (y != previous + 1)
                lines << y;
            previous = y;
        }
    }
    // Three lines give at least two distances to compare; with fewer, the loop below would prove
    // little or nothing.
    QVERIFY2(lines.size() >= 3, qPrintable(QString::number(lines.size())));
    for (int i = 1; i < lines.size(); ++i)
        QCOMPARE(lines.at(i) - lines.at(i - 1), spacing);
}

void TstProgressChart::exposedPartPaintsAsWhole_data()
{
    QTest::addColumn<int>("scrolled");
    QTest::newRow("at the start") << 0;
    // The exposed part lies in the scene away from the viewport's origin.
    QTest::newRow("scrolled") << 450;
}

void TstProgressChart::exposedPartPaintsAsWhole()
{
    QFETCH(int, scrolled);
    const UserId ann = f->addUser("Ann", "Berg");
    f->addSessions(ann, 30, variedFigures());
    Progress *page = f->show(ann, QSize(1100, 690));
    QVERIFY(page);
    ProgressView *view = page->progressView();
    QWidget *window = f->host.get();
    // Window contents can be grabbed only once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (scrolled) {
        view->setRedrawDelay(40);
        view->horizontalScrollBar()->setValue(scrolled);
        // A scroll bar clamps its value to its range, so this makes sure the intended position was
        // really reached.
        QCOMPARE(view->horizontalScrollBar()->value(), scrolled);
        // Slot 25 lies beyond the first view, so its bar appearing shows that the delayed redraw
        // has run. Otherwise that redraw could fall between the two grabs.
        QTRY_VERIFY(!barParts(view, 25).isEmpty());
    }
    QWidget *viewport = view->viewport();
    const QRect onWindow(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
    // What the window's backing store holds, not a fresh rendering.
    const auto stored = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window->winId(), onWindow.x(), onWindow.y(), onWindow.width(),
                         onWindow.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // repaint() paints at once, unlike update(), so the grab that follows already holds the
    // result.
    viewport->repaint();
    const QImage whole = stored();
    QVERIFY(!whole.isNull());
    // Exposed parts as scrolling leaves them: a strip at the left, then one
    // across slot boundaries, bars, lines and numbers.
    const QRect strip(137, 0, 171, viewport->height());
    viewport->repaint(QRect(0, 0, 40, viewport->height()));
    viewport->repaint(strip);
    const QImage partial = stored();
    // The strip holds the bars' colours, not only the grid.
    int coloured = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x) {
            const QColor c = partial.pixelColor(x, y);
            // The spread between the strongest and weakest channel is near 0 for grey and white,
            // but 163 for the green of the high part.
            coloured += std::max({c.red(), c.green(), c.blue()}) -
                                    std::min({c.red(), c.green(), c.blue()}) >
                                40
                            ? 1
                            : 0;
        }
    QVERIFY2(coloured > 2000, qPrintable(QString::number(coloured)));
    // Images are saved before the verdict, because a failing QVERIFY2 leaves the function.
    // Differences within the tolerance save them too.
    if (partial != whole) {
        QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
        partial.save(QDir(KY_SCREENSHOT_DIR).filePath("progress-partial.png"));
        whole.save(QDir(KY_SCREENSHOT_DIR).filePath("progress-whole.png"));
    }
    // Antialiased edges cut by another clip may round a level apart; a
    // missing item or a shifted dash differs by far more.
    int differing = 0;
    QPoint firstAt;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = whole.pixel(x, y);
            const QRgb b = partial.pixel(x, y);
            if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))}) > 3 &&
                !differing++)
                firstAt = QPoint(x, y);
        }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels, the first at %2, %3")
                                            .arg(differing)
                                            .arg(firstAt.x())
                                            .arg(firstAt.y())));
}

void TstProgressChart::screenshots()
{
    const UserId ann = f->addUser("Ann", "Berg");
    f->addSessions(ann, 30, variedFigures());
    Progress *page = f->show(ann);
    QVERIFY(page);
    ProgressView *view = page->progressView();
    ProgressFixture::click(view, QPointF(2 * 50 + 25, 150));
    // A shift click extends the selection from slot 2 to slot 4 and takes in slot 3 between them.
    ProgressFixture::click(view, QPointF(4 * 50 + 25, 150), Qt::ShiftModifier);
    QCOMPARE(view->selectedSlots(), (QList<int>{2, 3, 4}));
    ProgressFixture::saveScreenshot(f->host.get(), QStringLiteral("progress-690-selection"));

    f->host->resize(1100, 440);
    // The page is built anew for the small height, and the checks below use the returned page, not
    // the earlier page or view.
    Progress *small = f->host->build(true);
    QCoreApplication::processEvents();
    ProgressFixture::saveScreenshot(f->host.get(), QStringLiteral("progress-440"));
    QCOMPARE(small->pageLayout()->topMargin(), 25);
}

QTEST_MAIN(TstProgressChart)
#include "tst_progresschart.moc"
