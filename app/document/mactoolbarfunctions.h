#pragma once

#include "toolbarui.h"

#include <QComboBox>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolBar>
#include <QWidget>

#include <memory>

class Document;

class QToolButton;
class TabController;
class ToolbarActions;
class ToolbarController;
class Viewmode;

// One pop-up of the visible toolbar: the user list (0) or the challenge
// level (1). Only the user's own choices are reported.
class PullDownController : public QObject
{
    Q_OBJECT
public:
    PullDownController(int which, ToolbarController *toolbarController, QObject *parent);
    ~PullDownController() override;

    int which = 0;
    ToolbarController *toolbarController = nullptr;
    QComboBox *popup() const { return m_popup.data(); }
    QWidget *pullDownView() const;

public slots:
    void change(int index);

private:
    QPointer<QComboBox> m_popup;
};

// Three shortcut buttons of the visible toolbar side by side.
class ShortcutsController : public QObject
{
    Q_OBJECT
public:
    // `first` is the shortcut id of the leftmost button (0 or 3).
    ShortcutsController(const QString &name, int first, ToolbarController *toolbarController,
                        QObject *parent);
    ~ShortcutsController() override;

    ToolbarController *toolbarController = nullptr;
    QWidget *view() const { return m_view; }
    QToolButton *segment(int i) const { return m_buttons.value(i); }
    int first() const { return m_first; }

private:
    QPointer<QWidget> m_view;
    QList<QToolButton *> m_buttons;
    int m_first;
};

// Keeps the matrix centred in the toolbar: its width is whatever puts the
// item after it in the middle.
class AdaptiveSpace : public QWidget
{
    Q_OBJECT
public:
    explicit AdaptiveSpace(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(m_width, 1); }
    QSize minimumSizeHint() const override { return QSize(m_width, 1); }
    void setSpaceWidth(int width);

private:
    int m_width = 0;
};

// The window's visible toolbar: one Qt tool bar, not movable and without a
// context menu, with the pull-downs, the centred view tabs and the two
// groups of shortcut buttons.
class ToolbarController : public QObject
{
    Q_OBJECT
public:
    ToolbarController(Document *document, ToolbarUI *toolbarUI);
    ~ToolbarController() override;

    // The default items in order.
    static QStringList defaultItemIdentifiers();
    QWidget *item(const QString &identifier) const { return toolbarItems.value(identifier); }

    QToolBar *toolbar() const { return m_toolbar; }
    Document *document() const { return m_document; }
    ToolbarUI *toolbarUI() const { return m_toolbarUI; }
    TabController *tab() const { return m_tab.get(); }
    PullDownController *userPullDown() const { return m_userPullDown.get(); }
    PullDownController *challengePullDown() const { return m_challengePullDown.get(); }
    ShortcutsController *shortcuts1() const { return m_shortcuts1.get(); }
    ShortcutsController *shortcuts2() const { return m_shortcuts2.get(); }

    void tabClicked(int buttonId);
    void setTabIsSelected(bool selected, int buttonId);
    void onViewmode();
    // Each shortcut button reaches its slot of `actions`.
    void connectShortcuts(ToolbarActions *actions);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addItem(const QString &identifier, QWidget *content, const QString &toolTip);
    void centreMatrix();

    Document *m_document;
    ToolbarUI *m_toolbarUI;
    QPointer<QToolBar> m_toolbar;
    std::unique_ptr<PullDownController> m_userPullDown;
    std::unique_ptr<PullDownController> m_challengePullDown;
    std::unique_ptr<TabController> m_tab;
    std::unique_ptr<ShortcutsController> m_shortcuts1;
    std::unique_ptr<ShortcutsController> m_shortcuts2;
    QPointer<AdaptiveSpace> m_adaptiveSpace;
    QMap<QString, QPointer<QWidget>> toolbarItems;
    bool m_centring = false;
    bool m_centrePending = false;
};

// The toolbar model's way to the visible toolbar. Without a toolbar
// controller (no window) every operation does nothing.
class MacToolbarFunctions
{
public:
    MacToolbarFunctions(Document *document, ToolbarUI *toolbarUI);
    ~MacToolbarFunctions();

    ToolbarController *controller() const { return m_controller.get(); }

    void onViewmodeChange(Viewmode *mode);
    void tabClicked(ToolbarUI::ButtonTypes type);
    void setIsSelected(ToolbarUI::ButtonTypes type, bool selected);
    void tabEnable(ToolbarUI::ButtonTypes type, bool enable);
    void userPulldownSetEnabled(bool enable);
    void challengePulldownSetEnabled(bool enable);
    int getChallengePulldownIdx();
    void setChallengeLevel(int level);
    void setEnabled(int segment, bool enable);
    void userlistSetIndex(int index);
    void userlistClear();
    void userlistDeleteItem(int index);
    void userlistSetText(const QString &text, int index);
    void userlistAddItem(const QString &text, int data, int index);

private:
    std::unique_ptr<ToolbarController> m_controller;
};
