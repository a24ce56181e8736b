#pragma once

#include "kywidgets.h"
#include "toolbarbuttonstates.h"
#include "viewmode.h"

#include <QAbstractButton>
#include <QAction>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class Document;
class MacToolbarFunctions;
class QComboBox;
class QLabel;
class UserModel;

// A shortcut action of the toolbar; its id is the dynamic property "which".
class KyToolbarAction : public QAction
{
    Q_OBJECT
public:
    KyToolbarAction(const QString &text, int which, Document *document);
    Document *document() const { return m_document; }
    int which() const { return property("which").toInt(); }

private:
    Document *m_document;
};

// An expanding filler of the toolbar layout, one pixel high.
class Spacer : public KyWidget
{
    Q_OBJECT
public:
    explicit Spacer(QWidget *parent);
    QSize sizeHint() const override { return QSize(1, 1); }
    QWidget *parentWidget() const { return m_parent; }

private:
    QWidget *m_parent;
};

class TabButton;

// The document toolbar's model: it holds the state of the view tabs, the
// user and challenge pull-downs and the shortcut actions, decides what is
// enabled in each state of the window, turns tab clicks into view changes
// and user choices into user changes, and mirrors every change into the
// window's visible toolbar.
class ToolbarUI : public QObject, public ToolbarButtonStates
{
    Q_OBJECT
public:
    enum ButtonTypes : int
    {
        SessionTab = 0,
        ProgressTab = 1,
        GamesTab = 2,
        AssessmentTab = 3,
    };
    enum ButtonState : int
    {
        StateNormal = 0,
        StateDisabled = 1,
        StatePressed = 2,
    };
    struct ButtonInfo
    {
        int buttonId = 0;
        int state = StateNormal;
        struct Options
        {
            bool hover = false;
            bool selected = false;
        } options;
        float distance = 0;
    };
    enum UserActions : int
    {
        UserItem = 0,
        SeparatorItem = 1,
        AddUserItem = 100,
        NoCurrentUserItem = 101,
        EditCurrentUserItem = 102,
    };
    enum AddRemoveOption : int
    {
        AddEditOption = 1,
        RemoveEditOption = 2,
    };

    class UserPulldown
    {
    public:
        void addItem(const QString &text, UserActions data, int index);
        void setText(const QString &text, int index);
        void setIndex(int index);
        // The items of `box` as (text, index) pairs.
        QList<QPair<QString, int>> textAndData() const;
        // The index of the first item with this data value, or -1.
        int indexOfData(int data) const;

        QComboBox *box = nullptr;
        ToolbarUI *owner = nullptr;
    };

    explicit ToolbarUI(Document *document);
    ~ToolbarUI() override;

    void enableCloud(bool enable);
    void enableJournal(bool enable);
    void enableInspector(bool enable);
    void enableZidezuz(bool enable);
    void enableTab(ButtonTypes type, bool enable);
    void enableWebkitTab(bool enable);
    void onTabButton(ButtonTypes type);
    void tabClicked(ButtonTypes type);
    void updateUsers(UserModel *model);
    void addRemoveEditOption(AddRemoveOption option);
    int getChallengePulldownIdx();
    void setChallengeLevel(int level);

    TabButton *tab(int type) const;
    MacToolbarFunctions *macToolbarFunctions() const { return macToolbar; }
    QLabel *testServerLabel() const { return m_testServer; }

    Document *document = nullptr;
    int tabCount = 0;
    QWidget *toolbarParent = nullptr;
    Spacer *spacer = nullptr;
    KyToolbarAction *nubetaAction = nullptr;
    KyToolbarAction *zidezuzAction = nullptr;
    KyToolbarAction *journalAction = nullptr;
    KyToolbarAction *inspectorAction = nullptr;
    KyToolbarAction *libraryAction = nullptr;
    KyToolbarAction *helpAction = nullptr;
    TabButton *sessionTab = nullptr;
    TabButton *progressTab = nullptr;
    TabButton *gamesTab = nullptr;
    TabButton *assessmentTab = nullptr;
    UserPulldown userPulldown;
    QComboBox *challengePulldown = nullptr;
    MacToolbarFunctions *macToolbar = nullptr;

signals:
    void viewModeChanged();
    void userChanged(int user);
    void challengeChanged(int level);

public slots:
    void onModeClick(bool checked);
    void onViewmodeStateChanged(Viewmode mode);
    void onViewmodeStateChanged();
    void filterUserChanged(int index);
    void forceUpdate();

private:
    void doRadio();
    void setTabState(int type, bool enable);
    void enableAction(KyToolbarAction *action, bool enable);
    void connectBox();
    void disconnectBox();
    // The current user's index in the pull-down, or the no-user item.
    int currentUserIndex() const;

    QPointer<QLabel> m_testServer;
};

// A view tab of the toolbar model: a state holder the window's code reads,
// drawn only where no visible toolbar shows the tabs.
class TabButton : public QAbstractButton
{
    Q_OBJECT
public:
    TabButton(const QString &normal, const QString &pressed, const QString &third,
              const ToolbarUI::ButtonInfo &info, QWidget *parent);

    ToolbarUI::ButtonInfo info;
    MacToolbarFunctions *macToolbar = nullptr;

    bool event(QEvent *e) override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KyPixmap m_normal;
    KyPixmap m_pressed;
    KyPixmap m_third;
};
