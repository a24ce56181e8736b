#pragma once

#include "highdpi.h"
#include "kyuuid.h"
#include "progressitems.h"
#include "progresslayout.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsView>
#include <QList>
#include <QPointer>

class InspectorModel;
class Nubo;
class PrimaryTable;
class Progress;
class ProgressHost;
class QGraphicsSceneMouseEvent;
class QLabel;
class QTabBar;
class UserModel;

// A coherence level as the views and the progress history colour it:
// 0 low, 1 medium, 2 high, 3 no level.
using CoherenceLevel = int;

// The progress history chart: one slot per stored session of the current
// user, drawn lazily as slots scroll into view, each session once per reset.
// Slots are selected, opened, copied, moved to another user and deleted
// from here.
class ProgressView : public QGraphicsView
{
    Q_OBJECT
public:
    // The current user's sessions and the running slot iteration.
    struct Context
    {
        QList<quint64> times;
        int count = 0;
        int end = 0;
        QList<SessionId> ids;
        QList<bool> drawn;
        int cursor = -1;
        bool newestFirst = true;

        // -1 and -2 stand for the slot under the cursor; an index outside the
        // list gives the null id.
        SessionId sessionId(int slot) const;
        // The session index of a slot, or -1 outside the list.
        int sessionIndex(int slot) const;
        void reset();
        KyPixmap datePix() const;
    };

    enum DatesOrLevels
    {
        Dates = 0,
        Levels = 1,
    };

    ProgressView(QWidget *parent, Progress *page, ProgressHost *host, QGraphicsScene *scene,
                 UserModel *users, bool newestFirst);
    ~ProgressView() override;

    // A linear gradient from the level's dark colour (position 0) to its
    // light one (position 1): from (x, y) to (x + length, y), or when
    // vertical from (x, y + length) up to (x, y). Levels outside 0 to 3 get
    // invalid colours.
    static QBrush gradientBrush(CoherenceLevel level, int length, int x, int y, bool vertical);

    void reset();
    void display();
    void fillDatabase(const UserId &user);

    void onClicked(int slot);
    void onChosen(int slot, QGraphicsSceneMouseEvent *event, bool finish);
    void onChosenFinish();
    void highlightSelections();
    void handleDoubleClick(QGraphicsSceneMouseEvent *event, QGraphicsItem *item);
    void onUserChanged(const UserId &newUser);
    bool deleteSessions();
    QList<SessionId> getSelectedSessions() const;

    // The marker passed as the event by unSelectAll: the slot is removed.
    static QGraphicsSceneMouseEvent *const kRemoveMarker;

    const Context &ctx() const { return context; }
    const Layout *pageLayout() const { return layout; }
    UserId user() const { return currentUser; }
    void setUser(const UserId &user) { currentUser = user; }
    const QList<int> &selectedSlots() const { return selection; }
    int tab() const { return currentTab; }
    QTabBar *tabs() const { return tabBar; }
    QLabel *message() const { return messageLabel; }
    QRectF exposed() const { return exposedRect; }
    void setExposed(const QRectF &rect) { exposedRect = rect; }
    int firstVisibleSlot() const { return firstVisible; }
    int endVisibleSlot() const { return endVisible; }
    float avgScaleMin() const { return avgMin; }
    float avgScaleMax() const { return avgMax; }
    // The average-coherence scale's steps between labels, between grid lines.
    int avgScaleStep() const { return avgStep; }
    int avgScaleGridStep() const { return avgGridStep; }
    int achievementTop() const { return topAchievement; }
    // The values the left axis labels on a tab (0 achievement, 1 average
    // coherence), from the bottom up.
    QList<int> axisValues(int tab) const;
    const QFont &labelFontOf() const { return labelFont; }
    const QFont &legendFontOf() const { return legendFont; }
    // The wait after a scroll before the new slots are drawn (300 ms).
    void setRedrawDelay(int ms) { redrawDelayMs = ms; }
    int pitch() const { return layout->legends.pitch; }

signals:
    void gotSession(SessionId sessionId);
    void clickedSession(SessionId sessionId, bool replay);

public slots:
    void copyClipboard();
    void pasteClipboard();
    void selectAll();
    void unSelectAll();
    void onHovered(int slot);
    void onValueChanged(int value);
    void onAchievementQuotientTab(int index);
    void updateScreenAfterValueChanged();

private:
    void visibleRange(int value);
    void startIteration(int from);
    bool nextSlot();
    bool drawnSlot(int slot) const;
    void cqPoints();
    void cqHorizLegend();
    void caption(QGraphicsTextItem *item, int slot);
    void clrStackedChart();
    void clrLegendDates(DatesOrLevels which);
    void setupItem(QGraphicsRectItem *item, CoherenceLevel level, int height, int slot, int y);
    void markOpacity(QGraphicsItem *item, qreal z, qreal opacity);
    void removePools();
    Nubo *cloud() const;
    bool syncing() const;
    bool shown() const;

    Context context;
    const Layout *layout;
    ProgressHost *host;
    Progress *progress;
    InspectorModel *inspectorModel;
    UserId currentUser;
    QRectF exposedRect;
    int firstVisible = 0;
    int endVisible = 0;
    int visibleCount = 0;
    bool updatePending = false;
    float avgMin = 0.0f;
    float avgMax = 8.1f;
    int avgStep = 2;
    int avgGridStep = 2;
    int currentTab = 0;
    QFont labelFont;
    QFont dateFont;
    QFont legendFont;
    int topAchievement = 0;
    int bottomAchievement = 0;
    CachedItems<ClipItem<QGraphicsTextItem>> textItems;
    // The value under each drawn slot, with its slot: it follows the tab.
    QVector<QPair<QGraphicsTextItem *, int>> captions;
    CachedItems<StackedBarGraph> barItems;
    CachedItems<ClipItem<QGraphicsRectItem>> rectItems;
    CachedItems<ClipItem<QGraphicsLineItem>> lineItems;
    CachedItems<ClipItem<QGraphicsPixmapItem>> pixmapItems;
    QPointer<QGraphicsScene> graphScene;
    QGraphicsRectItem *hoverTop = nullptr;
    QGraphicsRectItem *hoverBottom = nullptr;
    QList<int> selection;
    QList<QGraphicsItem *> highlights;
    UserModel *userModel;
    PrimaryTable *primaryTable;
    QLabel *messageLabel;
    QTabBar *tabBar;
    int lastHovered = -1;
    int redrawDelayMs = 300;
    KyPixmap dataPoint;
    KyPixmap starYellow;
    KyPixmap starGray;
};
