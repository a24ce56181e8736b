/*
 * Draws a user's sessions as a scrolling chart in two stacked graphs. reset() loads the ids and
 * scales through fillDatabase(), empties the scene and calls display(), which adds the backgrounds
 * and starts the first drawing pass. Scrolling then adds items for the slots that come into view:
 * visibleRange() sets the range, the drawing methods walk it with startIteration() and nextSlot(),
 * and the context's drawn flags keep a slot from being drawn twice. Slots count from the left;
 * sessionIndex() turns them into positions in the id list, which may run the other way.
 */
#include "progressview.h"

#include "formatting.h"
#include "inspectormodel.h"
#include "kylog.h"
#include "nubo.h"
#include "primarytable.h"
#include "progress.h"
#include "progresshost.h"
#include "usermodel.h"
#include "viewmode.h"
#include "widgetstyle.h"

#include <QDateTime>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The smallest of 1, 2, 5, 10, 20, 50, ... that labels 0 to `top` in at most
// five steps.
int scaleStep(double top)
{
    // A top of 640 gives 6.4 steps of 100 but 3.2 of 200, so the result is 200. The test on `step`
    // ends the search at 1000000000, before the next multiplication could overflow an int.
    for (int step = 1;; step *= 10) {
        for (int multiple : {1, 2, 5}) {
            if (top / (double(step) * multiple) <= 5.0 || step > 100000000)
                return step * multiple;
        }
    }
}

struct LevelColours
{
    QRgb dark;
    QRgb light;
};

// Indexed by coherence level. gradientBrush() checks for 0 to 3 before it reads the table, so a
// row added here needs that range widened.
const LevelColours kLevelColours[] = {
    {qRgb(159, 60, 53), qRgb(232, 88, 76)},   // low
    {qRgb(49, 101, 158), qRgb(71, 149, 232)}, // medium
    {qRgb(0, 136, 58), qRgb(0, 189, 74)},     // high
    {qRgb(209, 209, 209), qRgb(150, 150, 150)},
};

const QColor kGrey(120, 120, 120);
const QColor kSeparator(230, 255, 255);
const QColor kAchievement(253, 132, 36);
const QColor kCoherenceLine(53, 125, 221);

int px(int value)
{
    return int(double(KyHiDPI(value)));
}

// The bar's width, worked out once for the process.
int barWidth(const Layout &layout)
{
    // A pitch of 50 less two margins of 10 gives 30, and setupItem() starts the bar one margin in,
    // which centres it in its slot.
    static const int width = layout.legends.pitch - 2 * layout.barMargin;
    return width;
}

} // namespace

const QVariant kChangesOpacity(1);

bool progressExposed(const ProgressView *view, const QRectF &area)
{
    return view && area.intersects(view->exposed());
}

SessionId ProgressView::Context::sessionId(int slot) const
{
    const int index = sessionIndex(slot);
    if (index < 0) {
        const int requested = slot < 0 ? cursor : slot;
        const int mapped = newestFirst ? count - 1 - requested : requested;
        Ky::debug() << "Internal Error" << mapped << requested << ids.size();
        return SessionId();
    }
    return ids.at(index);
}

int ProgressView::Context::sessionIndex(int slot) const
{
    // -1 and -2 stand for the slot under the cursor. With 10 sessions and the newest first, slot 0
    // is index 9 and slot 9 is index 0; a position outside the list gives -1.
    const int requested = (slot == -1 || slot == -2) ? cursor : slot;
    const int index = newestFirst ? count - 1 - requested : requested;
    if (requested < 0 || index < 0 || index >= count || index >= ids.size())
        return -1;
    return index;
}

void ProgressView::Context::reset()
{
    times.clear();
    ids.clear();
    drawn.clear();
    count = 0;
    cursor = 0;
}

KyPixmap ProgressView::Context::datePix() const
{
    return KyPixmap(newestFirst ? QStringLiteral(":/kyronaQt/resources/dateArrowLeft")
                                : QStringLiteral(":/kyronaQt/resources/dateArrowRight"));
}

ProgressView::ProgressView(QWidget *parent, Progress *page, ProgressHost *host,
                           QGraphicsScene *chart, UserModel *users, bool newestFirst)
    : QGraphicsView(chart, parent)
    , layout(page->pageLayout())
    , host(host)
    , progress(page)
    , inspectorModel(host->progressInspectorModel())
    , textItems(this)
    , barItems(this)
    , rectItems(this)
    , lineItems(this)
    , pixmapItems(this)
    , graphScene(chart)
    , userModel(users)
    , primaryTable(host->primaryTable())
    , messageLabel(new QLabel(parent))
    , tabBar(new QTabBar(this))
    , dataPoint(QStringLiteral(":/kyronaQt/resources/v3/coherence-data-point"))
    , starYellow(QStringLiteral(":/kyronaQt/resources/star_yellow"))
    , starGray(QStringLiteral(":/kyronaQt/resources/star_gray"))
{
    context.newestFirst = newestFirst;
    currentUser = users->userIdx2userId(users->currentIdx());
    labelFont.setFamily(QStringLiteral("ArialMT"));
    labelFont.setPixelSize(px(10));
    dateFont.setFamily(QStringLiteral("ArialMT"));
    dateFont.setPixelSize(px(9));
    legendFont.setFamily(QStringLiteral("ArialMT"));
    legendFont.setPixelSize(px(12));
    textItems.more();
    barItems.more();
    rectItems.more();
    lineItems.more();
    pixmapItems.more();

    tabBar->addTab(tr("Achievement"));
    tabBar->addTab(tr("Average Coherence"));
    WidgetStyle(tabBar, WidgetStyle::Plain, 13, QColor(), nullptr, 0);
    tabBar->move(layout->legends.leftWidth, 0);
    tabBar->hide();
    // Connected after both addTab() calls, because the first of them makes its tab current and
    // emits currentChanged, which would run the slot in the middle of construction.
    connect(tabBar, &QTabBar::currentChanged, this, &ProgressView::onAchievementQuotientTab);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ProgressView::onValueChanged);
    // Qt 5.15 folds high-quality antialiasing into this hint.
    setRenderHints(QPainter::Antialiasing);
    if (Nubo *client = cloud())
        client->onHousekeeping();
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(QColor(250, 250, 250));
    setFrameShape(QFrame::NoFrame);
    messageLabel->setTextFormat(Qt::PlainText);
    WidgetStyle(messageLabel, WidgetStyle::Heading14, 20, kGrey, nullptr, 0);
    messageLabel->move(30, layout->panelHeight() + 30);
    messageLabel->hide();

    // Copy and paste come from the window's Edit menu.
    host->connectClipboardCommands(
        this, [this] { copyClipboard(); }, [this] { pasteClipboard(); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &ProgressView::unSelectAll);
    if (auto *own = qobject_cast<MyGraphicsScene *>(chart))
        connect(own, &MyGraphicsScene::clickOnBackground, this, &ProgressView::unSelectAll);
    display();
}

ProgressView::~ProgressView()
{
    // With no scene left there is nothing to take items out of, so the pools just get their
    // sceneGone flag, set before their own destructors run.
    if (graphScene) {
        removePools();
    } else {
        textItems.sceneGone = barItems.sceneGone = rectItems.sceneGone = true;
        lineItems.sceneGone = pixmapItems.sceneGone = true;
    }
}

// The dark end lies at the left of a horizontal gradient and at the bottom of a vertical one,
// since y grows downwards. x, y and length are in the coordinates of whatever is painted, so
// setupItem() can pass 0, 0 and the bar's width.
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

Nubo *ProgressView::cloud() const
{
    return host->progressCloud();
}

bool ProgressView::syncing() const
{
    Nubo *client = cloud();
    return client && client->isSyncing();
}

bool ProgressView::shown() const
{
    Viewmode *mode = host->getViewmode();
    return mode && mode->widget() == Viewmode::ProgressView;
}

// ids, times and drawn run in parallel by session index, not by slot. They are rebuilt together
// here, and the new drawn flags start false so that the next pass draws the slots afresh.
void ProgressView::fillDatabase(const UserId &user)
{
    context.reset();
    topAchievement = bottomAchievement = 0;
    const QList<KyUuid> ids =
        inspectorModel
            ? inspectorModel->userSessionsOrJournals(user, InspectorModel::Sessions, &context.times)
            : QList<KyUuid>();
    for (const KyUuid &id : ids)
        context.ids.append(SessionId(id));
    context.count = context.ids.size();
    for (int i = 0; i < context.count; ++i)
        context.drawn.append(false);
    // Both scales reach the highest value shown, whatever the user's stored
    // best says.
    int best = userModel->getMaxAchievement(currentUser);
    float highest = 0.0f;
    if (inspectorModel) {
        for (const SessionId &id : qAsConst(context.ids)) {
            const InspectorModel::Cache summary = inspectorModel->summaries.value(id);
            best = std::max(best, summary.achievementScore);
            highest = std::max(highest, summary.averageCoherence);
        }
    }
    topAchievement = roundTo(best, 100);
    // A user whose best is 0 still gets a scale.
    if (topAchievement <= bottomAchievement)
        topAchievement = bottomAchievement + 100;
    avgMin = 0.0f;
    // axisValues() stops below avgMax, so the extra 0.1 is what keeps the label 8 on a scale with
    // steps of 2.
    avgMax = 8.1f;
    avgStep = layout->avgLabelStep;
    avgGridStep = layout->avgGridStep;
    // A highest average of 12.3 gets steps of 5, a top label of 15 and an avgMax of 15.25. The
    // layout's own step is the lower bound, and the grid then follows the labels.
    if (highest > 8.0f) {
        avgStep = std::max(avgStep, scaleStep(double(highest)));
        avgGridStep = avgStep;
        // A little room above the top label, as 8.1 leaves above 8.
        avgMax = float(std::ceil(double(highest) / avgStep) * avgStep) + 0.05f * float(avgStep);
    }
}

QList<int> ProgressView::axisValues(int tab) const
{
    QList<int> values;
    if (tab == 0) {
        // The top value gets a label only if the step divides it: 300 is labelled 0, 100, 200 and
        // 300, while 700 with steps of 200 ends at 600.
        const int step = scaleStep(double(topAchievement));
        for (int v = bottomAchievement; v <= topAchievement; v += step)
            values << v;
    } else {
        for (int v = int(avgMin); float(v) < avgMax; v += avgStep)
            values << v;
    }
    return values;
}

void ProgressView::removePools()
{
    // captions holds pointers to items of the text pool, so it is emptied before the pool gives
    // them up.
    captions.clear();
    textItems.remove(graphScene);
    barItems.remove(graphScene);
    rectItems.remove(graphScene);
    lineItems.remove(graphScene);
    pixmapItems.remove(graphScene);
}

void ProgressView::reset()
{
    // The highlight and hover items belong to the scene, and clear() below deletes them, so here
    // their pointers are just dropped. removePools() has to run before clear(), which deletes
    // whatever is still in the scene.
    highlights.clear();
    selection.clear();
    fillDatabase(currentUser);
    messageLabel->hide();
    hoverTop = hoverBottom = nullptr;
    lastHovered = -1;
    removePools();
    if (graphScene)
        graphScene->clear();
    display();
    host->resetMenuStates();
    if (graphScene)
        graphScene->setSceneRect(0, 0, context.count * pitch(), layout->sceneHeight());
}

void ProgressView::display()
{
    if (!shown() || !graphScene)
        return;
    if (currentUser.isNull() || context.count == 0) {
        messageLabel->setText(currentUser.isNull()
                                  ? tr("Please select a user")
                                  : tr("No Sessions for ") + userModel->getName(currentUser));
        messageLabel->adjustSize();
        messageLabel->show();
        return;
    }
    progress->showLegend();
    const int count = context.count;
    const int total = layout->totalCQGraphHeightIncludingMargins();
    const int plotHeight = layout->plotHeight();
    const int barArea = layout->barArea();
    const int topMargin = layout->topMargin();

    auto *cq = new GraphBackground(this, count * pitch(), plotHeight,
                                   int(float(plotHeight) / (avgMax - avgMin) * float(avgGridStep)),
                                   pitch());
    cq->setPos(0, layout->cqTop);
    cq->setZValue(0);
    graphScene->addItem(cq);
    connect(cq, &GraphBackground::hovered, this, &ProgressView::onHovered);

    auto *clr = new GraphBackground(this, count * pitch(), barArea, barArea / 5, pitch());
    clr->setPos(0, total + topMargin);
    clr->setZValue(0);
    graphScene->addItem(clr);
    connect(clr, &GraphBackground::hovered, this, &ProgressView::onHovered);

    auto *ticks = new TickMarks(this, pitch() * count, layout->legends.legendTop, 2);
    ticks->setPos(0, total + topMargin + barArea);
    graphScene->addItem(ticks);

    tabBar->setCurrentIndex(currentTab);
    tabBar->show();
    firstVisible = 0;
    // The extra slot covers one cut off at the right edge: a viewport 620 wide at a pitch of 50
    // takes 13 slots, or fewer if there are fewer sessions.
    endVisible = visibleCount = std::min(viewport()->width() / pitch() + 1, count);
    if (!updatePending) {
        updatePending = true;
        updateScreenAfterValueChanged();
    }
    centerOn(0, 0);
}

void ProgressView::visibleRange(int value)
{
    value = std::max(value, 0);
    // At a pitch of 50, a scroll value of 130 and a width of 620 give slots 2 to 15, with
    // endVisible at 16, one past the last.
    firstVisible = value / pitch();
    endVisible = std::min((value + viewport()->width()) / pitch() + 1, context.count);
    visibleCount = endVisible - firstVisible;
}

void ProgressView::onValueChanged(int value)
{
    visibleRange(value);
    // A burst of scroll signals leads to one pass after the delay, because further signals only
    // update the range while a redraw is pending. A value of 0 skips the wait and draws at once.
    if (updatePending)
        return;
    updatePending = true;
    if (value != 0)
        QTimer::singleShot(redrawDelayMs, this, &ProgressView::updateScreenAfterValueChanged);
    else
        updateScreenAfterValueChanged();
}

void ProgressView::updateScreenAfterValueChanged()
{
    // The bar may have moved on during the delay, so the range is taken from its present value.
    visibleRange(horizontalScrollBar()->value());
    updatePending = false;
    if (context.count == 0 || !graphScene)
        return;
    cqPoints();
    cqHorizLegend();
    clrStackedChart();
    clrLegendDates(Dates);
    clrLegendDates(Levels);
    // The flags are set after all the passes, because each pass skips slots marked as drawn: set
    // earlier, they would suppress the captions, bars or dates still to come.
    for (int slot = firstVisible; slot < endVisible; ++slot) {
        const int index = context.sessionIndex(slot);
        if (index >= 0)
            context.drawn[index] = true;
    }
    horizontalScrollBar()->setFocus();
}

void ProgressView::startIteration(int from)
{
    // The cursor starts one before `from` because nextSlot() advances before it tests. With
    // endVisible still 0 the walk runs to the last session.
    context.cursor = from - 1;
    context.end = endVisible ? endVisible : context.count;
}

bool ProgressView::nextSlot()
{
    ++context.cursor;
    return context.cursor < context.end;
}

bool ProgressView::drawnSlot(int slot) const
{
    // A slot without a session counts as drawn, so the drawing loops pass over it.
    const int index = context.sessionIndex(slot);
    return index < 0 || context.drawn.at(index);
}

void ProgressView::markOpacity(QGraphicsItem *item, qreal z, qreal opacity)
{
    // The tag marks the items whose weight changes with the tab. The stacked bars, stars, numbers
    // and dates set their opacity directly and go without it.
    item->setData(kOpacityKey, kChangesOpacity);
    item->setZValue(z);
    item->setOpacity(opacity);
}

void ProgressView::cqPoints()
{
    const bool achievementTab = currentTab == 0;
    const int total = layout->totalCQGraphHeightIncludingMargins();
    const float plotHeight = float(layout->plotHeight());
    const float baseline = float(total - layout->cqBottom);
    const float half = float(dataPoint.height()) / 2.0f;
    const int w = pitch();
    bool havePrevious = false;
    QPointF previous;
    startIteration(std::max(firstVisible - 1, 0));
    while (nextSlot()) {
        const int s = context.cursor;
        const InspectorModel::Cache summary =
            inspectorModel ? inspectorModel->summaries.value(context.sessionId(s))
                           : InspectorModel::Cache();
        const float x = float(s * w) + float(w) / 2.0f;
        const float avg = summary.averageCoherence - avgMin;
        // An average halfway up the scale, 4.05 of 8.1, puts the point's centre half the plot
        // height above the baseline. `half` is taken off because a pixmap is placed by its top
        // left corner.
        const float u = baseline - plotHeight * (avg / (avgMax - avgMin)) - half;
        const int ur = qRound(u);
        // The slot before the visible ones only starts the line into them;
        // its own items come when it scrolls into view.
        if (s >= firstVisible && !drawnSlot(s)) {
            if (havePrevious && s > 0) {
                auto *line = lineItems.next();
                // The line into a slot is drawn with that slot. `half` is added back to the
                // rounded top, so both ends meet the centres of the points.
                line->setLine(QLineF(previous, QPointF(x, ur + half)));
                line->setPen(QPen(kCoherenceLine, 5));
                markOpacity(line, achievementTab ? 1 : 2, achievementTab ? 0.4 : 1);
                graphScene->addItem(line);
            }
            // fillDatabase() keeps topAchievement above bottomAchievement, so the divisor is not
            // 0.
            const float r = float(summary.achievementScore - bottomAchievement) /
                            float(topAchievement - bottomAchievement);
            auto *bar = rectItems.next();
            bar->setRect(0, 0, px(15), plotHeight * r);
            bar->setPos(x - float(double(KyHiDPI(7.5))), baseline - plotHeight * r);
            bar->setPen(QPen(kAchievement));
            bar->setBrush(kAchievement);
            bar->setAcceptHoverEvents(false);
            markOpacity(bar, achievementTab ? 2 : 1, achievementTab ? 1 : 0.4);
            graphScene->addItem(bar);

            auto *point = pixmapItems.next();
            point->setPixmap(dataPoint);
            point->setPos(x - half, ur);
            markOpacity(point, achievementTab ? 1.1 : 3, achievementTab ? 0.4 : 1);
            graphScene->addItem(point);
        }
        // Kept for skipped slots too, so that a line can start from a point drawn in an earlier
        // pass.
        previous = QPointF(x, ur + half);
        havePrevious = true;
    }
}

void ProgressView::cqHorizLegend()
{
    const bool achievementTab = currentTab == 0;
    const int total = layout->totalCQGraphHeightIncludingMargins();
    const int baseline = total - layout->cqBottom;
    startIteration(firstVisible);
    while (nextSlot()) {
        const int s = context.cursor;
        if (drawnSlot(s))
            continue;
        auto *number = textItems.next();
        number->setFont(labelFont);
        number->setDefaultTextColor(kGrey);
        number->setZValue(2);
        number->setOpacity(1);
        caption(number, s);
        // Remembered so that a change of tab can rewrite the text in place.
        captions.append({number, s});
        graphScene->addItem(number);

        auto *tick = lineItems.next();
        tick->setLine(s * pitch(), baseline, s * pitch(), total);
        tick->setPen(QPen(kGrey));
        markOpacity(tick, achievementTab ? 2 : 1, achievementTab ? 1 : 0.4);
        graphScene->addItem(tick);
    }
}

// The achievement on its tab, the average coherence on the other.
void ProgressView::caption(QGraphicsTextItem *item, int slot)
{
    const int total = layout->totalCQGraphHeightIncludingMargins();
    const InspectorModel::Cache summary =
        inspectorModel ? inspectorModel->summaries.value(context.sessionId(slot))
                       : InspectorModel::Cache();
    const QString text = currentTab == 0 ? QString::number(summary.achievementScore)
                                         : QString::number(summary.averageCoherence, 'f', 1);
    item->setPlainText(text);
    // Each character moves the start 3 pixels left, which keeps the text roughly centred: three
    // characters start 12 pixels into the slot, four start at 9.
    item->setPos(slot * pitch() - 3 * text.size() + 21, total - layout->cqBottom);
}

void ProgressView::setupItem(QGraphicsRectItem *item, CoherenceLevel level, int height, int slot,
                             int y)
{
    const int w = barWidth(*layout);
    item->setRect(0, 0, w, height);
    item->setPos(slot * pitch() + layout->barMargin, y);
    item->setPen(Qt::NoPen);
    item->setZValue(4);
    item->setOpacity(1);
    item->setAcceptHoverEvents(true);
    // A height of 1 stands for the separator line. The gradient runs over the item's own width
    // from 0, so a bar shows it in full wherever it stands.
    item->setBrush(height == 1 ? QBrush(kSeparator) : gradientBrush(level, w, 0, 0, false));
    graphScene->addItem(item);
}

void ProgressView::clrStackedChart()
{
    // The two pixels taken off leave room for the two separator lines in a bar that has all three
    // levels.
    const int barHeight = layout->barArea() - 2;
    const int y0 = layout->topMargin() + layout->totalCQGraphHeightIncludingMargins() + 1;
    startIteration(firstVisible);
    while (nextSlot()) {
        const int s = context.cursor;
        if (drawnSlot(s))
            continue;
        const InspectorModel::Cache summary =
            inspectorModel ? inspectorModel->summaries.value(context.sessionId(s))
                           : InspectorModel::Cache();
        const float medium = summary.percentMedium;
        const float high = summary.percentHigh;
        int m = int(std::max(medium, 0.0f) + 0.5f);
        int hi = int(std::max(high, 0.0f) + 0.5f);
        int lo = int(std::max(100.0f - medium - high, 0.0f) + 0.5f);
        // Rounding each share by itself can miss 100, and the difference goes to low, else medium,
        // else high. Medium 33.4, high 33.3 and low 33.3 round to 99, so low becomes 34; medium
        // 50.5 with high 49.5 makes 101 with no low, so medium drops from 51 to 50.
        if (m + hi + lo != 100) {
            if (lo != 0)
                lo = 100 - m - hi;
            else if (m != 0)
                m = 100 - hi;
            else if (hi != 0)
                hi = 100;
        }
        // Division rounds down, so the parts stay within barHeight: at 238, shares of 33, 33 and
        // 34 give 78, 78 and 80.
        const int hiHeight = hi * barHeight / 100;
        const int mHeight = m * barHeight / 100;
        const int loHeight = lo * barHeight / 100;

        int y = y0;
        setupItem(barItems.next(), 2, hiHeight, s, y);
        y += hiHeight;
        if (m != 0) {
            setupItem(rectItems.next(), 1, 1, s, y);
            y += 1;
            setupItem(barItems.next(), 1, mHeight, s, y);
            y += mHeight;
        }
        if (lo != 0) {
            setupItem(rectItems.next(), 0, 1, s, y);
            y += 1;
            setupItem(barItems.next(), 0, loHeight, s, y);
        }
    }
}

void ProgressView::clrLegendDates(DatesOrLevels which)
{
    const int rowTop =
        layout->topMargin() + layout->totalCQGraphHeightIncludingMargins() + layout->barArea();
    const int rowY = rowTop + (which == Levels ? px(3) : layout->legends.dateRowGap);
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Only a four-digit year is shortened, to save width in the slot; a locale whose short format
    // has two digits keeps it unchanged.
    format.replace(QLatin1String("yyyy"), QLatin1String("yy"));
    startIteration(firstVisible);
    while (nextSlot()) {
        const int s = context.cursor;
        if (drawnSlot(s))
            continue;
        const SessionId id = context.sessionId(s);
        if (which == Levels) {
            const int level = inspectorModel ? inspectorModel->summaries.value(id).level : 0;
            for (int j = 1; j <= 4; ++j) {
                auto *star = pixmapItems.next();
                star->setPixmap(j <= level ? starYellow : starGray);
                star->setOpacity(1);
                star->setZValue(0);
                star->setPos(int(double((j - 1) * (starYellow.width() + 2) + s * pitch() + 4)),
                             rowY + px(4));
                graphScene->addItem(star);
            }
        } else {
            const int index = context.sessionIndex(s);
            // The times are in the order of the ids, so the slot has to be turned into an index
            // first.
            const QString text =
                QDateTime::fromSecsSinceEpoch(qint64(context.times.value(index))).toString(format);
            auto *date = textItems.next();
            date->setPlainText(text);
            date->setFont(dateFont);
            date->setDefaultTextColor(kGrey);
            date->setOpacity(1);
            date->setZValue(0);
            date->setPos(s * pitch() - 3 * text.size() + 22, rowY);
            graphScene->addItem(date);
        }
    }
}

// Switches tabs without a rebuild: the items stay, the pools that hold tab-dependent items are
// flipped, and the captions are rewritten from the other value. barItems is left out because the
// stacked bars look the same on both tabs. currentTab must change first, as caption() reads it,
// and the left legend is repainted because its labels follow the tab.
void ProgressView::onAchievementQuotientTab(int index)
{
    currentTab = index;
    textItems.flipOpacity();
    rectItems.flipOpacity();
    lineItems.flipOpacity();
    pixmapItems.flipOpacity();
    for (const auto &shown : qAsConst(captions))
        caption(shown.first, shown.second);
    progress->repaintLeftLegend();
}
