#pragma once

#include "toolbarui.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>

class QMouseEvent;
class QPaintEvent;
class TabController;
class ToolbarController;

// The four view tabs of the window's toolbar as one row of cells. Each cell
// keeps its tab's state, hover and selection packed into a 32-bit tag, and
// the matrix draws the hover and selection frames itself.
class MatrixWithStates : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    static constexpr int kCellWidth = 54;
    static constexpr int kCellHeight = 34;

    explicit MatrixWithStates(QWidget *parent);

    // Tab id and column map both ways through 1, 0, 2, 3; -1 otherwise.
    static int buttonIdToIndex(int buttonId);
    static int buttonIndexToButtonId(int index);
    static QString buttonIdToBaseImageName(int buttonId);
    // "tab_<base>-active" for normal and disabled, "tab_<base>-down" when pressed.
    static QString buttonInfoToImageName(const ToolbarUI::ButtonInfo &info);
    static QColor backgroundColorWith(const ToolbarUI::ButtonInfo &info);
    static QColor borderColorWith(const ToolbarUI::ButtonInfo &info);
    static quint32 tagFromButtonInfo(const ToolbarUI::ButtonInfo &info);
    static ToolbarUI::ButtonInfo buttonInfoFromTag(quint32 tag);

    void setTabController(TabController *controller) { m_tabController = controller; }
    TabController *tabController() const { return m_tabController; }

    int currentButton() const { return current_Button; }
    int prevButton() const { return prev_Button; }
    int selectedButton() const { return selected_Button; }

    void resetCurrentButton(int buttonId);
    void resetSelected(int buttonId);
    // The cells' action; a null sender is a click made by the program.
    void matrixButton(QObject *sender);
    void assignTagFromButtonInfo(const ToolbarUI::ButtonInfo &info);
    ToolbarUI::ButtonInfo buttonInfoFromButtonId(int buttonId) const;
    quint32 tagOfButtonId(int buttonId) const;
    QString imageNameOfButtonId(int buttonId) const;
    // The cell's rectangle, or an empty one for an unknown id.
    QRect cellRect(int buttonId) const;
    // The tab under `pos` and its distance from the cell's centre relative
    // to half the cell's diagonal; -1 when none.
    int buttonFromPosition(const QPoint &pos, float *distancePercent) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void mouseExited();
    void hoverAt(const QPoint &pos);

    int current_Button = -1;
    int prev_Button = 0;
    int selected_Button = 0;
    bool m_tracking = false;
    bool m_releaseInside = false;
    QPointer<TabController> m_tabController;
    std::array<quint32, kColumns> m_tags{};
    std::array<QString, kColumns> m_images;
};

// Builds the matrix of view tabs and hands its clicks to the toolbar model.
class TabController : public QObject
{
    Q_OBJECT
public:
    TabController(ToolbarController *toolbarController, ToolbarUI *toolbarUI, QObject *parent);

    void loadView();
    QWidget *view() const { return area; }
    MatrixWithStates *matrix() const { return m_matrix; }
    ToolbarController *toolbarController() const { return m_toolbarController; }

    void onTab(int buttonId, QObject *sender);
    void onSession(QObject *sender) { onTab(ToolbarUI::SessionTab, sender); }
    void onProgress(QObject *sender) { onTab(ToolbarUI::ProgressTab, sender); }
    void onGames(QObject *sender) { onTab(ToolbarUI::GamesTab, sender); }
    void onAssessment(QObject *sender) { onTab(ToolbarUI::AssessmentTab, sender); }
    void setEnabled(bool enabled, int buttonId);

private:
    ToolbarController *m_toolbarController;
    ToolbarUI *m_toolbarUI;
    QWidget *area = nullptr;
    MatrixWithStates *m_matrix = nullptr;
};
