/*
 * Keeps the state behind the window's toolbar: its actions, the four view tabs, the user pull-down
 * and the challenge pull-down. The tab holder and the pull-downs made here are hidden, and their
 * changes are passed to macToolbar, which serves the visible toolbar. A tab click arrives at
 * onTabButton, which changes the document's view mode and emits viewModeChanged; that leads to
 * onViewmodeStateChanged, where tabs, menus and pull-downs are set anew. A choice of user goes
 * through filterUserChanged, which is disconnected while the list is rebuilt. TabButton holds one
 * tab's state and paints it.
 */
#include "toolbarui.h"

#include "document.h"
#include "documentcontroller.h"
#include "kylog.h"
#include "mactoolbarfunctions.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usermodel.h"
#include "usersettings.h"
#include "widgetstyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidgetAction>

#include <cmath>

namespace {

const QString kOnePixel = QStringLiteral(":kyronaQt/resources/1px");

} // namespace

// The text doubles as tool tip and object name. `which` is kept as a dynamic property, so it can
// be read through a plain QObject pointer.
KyToolbarAction::KyToolbarAction(const QString &text, int which, Document *document)
    : QAction(text, document)
    , m_document(document)
{
    setProperty("which", which);
    setToolTip(text);
    setObjectName(text);
    setIcon(QIcon());
}

Spacer::Spacer(QWidget *parent)
    : KyWidget(parent)
    , m_parent(parent)
{
    // Takes up spare width but keeps its height, so it pushes its neighbours apart.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The user pull-down ----------------------------------------------------------------

void ToolbarUI::UserPulldown::addItem(const QString &text, UserActions data, int index)
{
    // An index of -1 means the end of the list. Only the box gets the resolved row; macToolbar is
    // handed the index as it was passed, so it must understand -1 itself.
    const int at = index == -1 ? box->count() : index;
    if (data == SeparatorItem)
        box->insertSeparator(at);
    else
        box->insertItem(at, text);
    // Stored for separators too. The other methods find entries by this value and not by row,
    // since rows shift as users and the edit entry come and go.
    box->setItemData(at, int(data), Qt::UserRole);
    if (owner && owner->macToolbar)
        owner->macToolbar->userlistAddItem(data == SeparatorItem ? QString() : text, data, index);
}

void ToolbarUI::UserPulldown::setText(const QString &text, int index)
{
    box->setItemText(index, text);
    if (owner && owner->macToolbar)
        owner->macToolbar->userlistSetText(text, index);
}

void ToolbarUI::UserPulldown::setIndex(int index)
{
    // If the box is connected and the row changes, filterUserChanged runs inside this call, before
    // macToolbar hears of the new row. Callers that do not want this call disconnectBox first.
    box->setCurrentIndex(index);
    if (owner && owner->macToolbar)
        owner->macToolbar->userlistSetIndex(index);
}

QList<QPair<QString, int>> ToolbarUI::UserPulldown::textAndData() const
{
    // The number paired with each text is its row, not its UserActions value, and separators are
    // listed as well.
    QList<QPair<QString, int>> items;
    for (int i = 0; i < box->count(); ++i)
        items.append(qMakePair(box->itemText(i), i));
    return items;
}

int ToolbarUI::UserPulldown::indexOfData(int data) const
{
    // The first match wins, so looking for UserItem gives the first user's row. The result is -1
    // when no entry has the value.
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i, Qt::UserRole).toInt() == data)
            return i;
    return -1;
}

// The model ----------------------------------------------------------------------------

ToolbarUI::ToolbarUI(Document *document)
    : QObject(document)
    , document(document)
{
    zidezuzAction = new KyToolbarAction(QStringLiteral("Zidezuz"), 1, document);
    journalAction = new KyToolbarAction(QStringLiteral("Journal"), 2, document);
    nubetaAction = new KyToolbarAction(QStringLiteral("Nubeta"), 0, document);
    helpAction = new KyToolbarAction(QStringLiteral("Help"), 5, document);
    libraryAction = new KyToolbarAction(QStringLiteral("Library"), 4, document);
    inspectorAction = new KyToolbarAction(QStringLiteral("Inspector"), 3, document);

    // An unset variable and an empty one count alike: neither makes the label.
    if (!qEnvironmentVariableIsEmpty("KYTESTCLOUDSERVER")) {
        // Shown by the visible toolbar at its left end.
        m_testServer = new QLabel(QStringLiteral("[Test Server]"), toolbarParent);
        m_testServer->setObjectName(QStringLiteral("testServerLabel"));
        m_testServer->setTextFormat(Qt::PlainText);
        WidgetStyle(m_testServer, WidgetStyle::Plain, 9, QColor(), nullptr, 0);
        m_testServer->move(0, int(double(KyHiDPI(20.0))));
    }

    userPulldown.owner = this;
    userPulldown.box = new QComboBox(document);
    userPulldown.box->setObjectName(QStringLiteral("userPulldown"));
    userPulldown.box->hide();
    challengePulldown = new QComboBox(document);
    challengePulldown->setObjectName(QStringLiteral("challengePulldown"));
    challengePulldown->hide();
    spacer = new Spacer(toolbarParent);
    spacer->setFixedHeight(1);
    spacer->hide();
    // The tabs must exist before macToolbar is built and handed to them below, and before the
    // first tab click at the end.
    doRadio();

    connect(challengePulldown, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ToolbarUI::challengeChanged);
    connect(this, &ToolbarUI::viewModeChanged, this,
            qOverload<>(&ToolbarUI::onViewmodeStateChanged));

    // Adding the first entry moves the current row from -1 to 0, which would emit challengeChanged
    // though nobody chose anything. The blocker lasts until the constructor returns.
    const QSignalBlocker quiet(challengePulldown);
    challengePulldown->addItem(tr("Challenge: Low"));
    challengePulldown->addItem(tr("Challenge: Medium"));
    challengePulldown->addItem(tr("Challenge: High"));
    challengePulldown->addItem(tr("Challenge: Highest"));
    // The separator takes row 4 after the levels in rows 0 to 3, so "Set Default..." is row 5, a
    // command and not a level.
    challengePulldown->insertSeparator(4);
    challengePulldown->addItem(tr("Set Default..."));

    // Until this assignment macToolbar is not there to be called: the pull-down methods test for
    // that, but enableAction and setTabState do not and must not run earlier.
    macToolbar = new MacToolbarFunctions(document, this);
    sessionTab->macToolbar = macToolbar;
    progressTab->macToolbar = macToolbar;
    gamesTab->macToolbar = macToolbar;

    userPulldown.addItem(QString(), SeparatorItem, -1);
    // The timer fires from the event loop, so the first user update waits until this constructor
    // has returned.
    QTimer::singleShot(1, this, &ToolbarUI::forceUpdate);

    macToolbar->tabClicked(SessionTab);
    sessionTab->click();
}

// The spacer and the label were given toolbarParent as parent, not this object, so Qt would not
// delete them along with the model. The actions and the pull-downs belong to the document and are
// left to it.
ToolbarUI::~ToolbarUI()
{
    delete macToolbar;
    delete spacer;
    delete m_testServer;
}

// Builds the tabs in a hidden holder. Their `info` is what the rest of the class reads and writes,
// and the exclusive group keeps at most one of them checked.
void ToolbarUI::doRadio()
{
    auto *holder = new QWidget(document);
    holder->setObjectName(QStringLiteral("tabHolder"));
    holder->hide();
    auto *group = new QButtonGroup(holder);
    group->setExclusive(true);
    auto *layout = new QHBoxLayout(holder);
    layout->setMargin(0);
    layout->setSpacing(0);
    const int margin = int(KyHiDPI::scaled2());
    layout->setContentsMargins(margin, margin, margin, margin);
    tabCount = 4;
    // This order is the order in the layout from left to right; the ids themselves play no part in
    // it.
    const int ids[] = {ProgressTab, SessionTab, GamesTab, AssessmentTab};
    for (int id : ids) {
        ButtonInfo info;
        info.buttonId = id;
        auto *button = new TabButton(kOnePixel, kOnePixel, kOnePixel, info, holder);
        connect(button, &QAbstractButton::clicked, this, &ToolbarUI::onModeClick);
        group->addButton(button);
        layout->addWidget(button);
        switch (id) {
        case SessionTab:
            button->setToolTip(tr("Record or review a session"));
            sessionTab = button;
            break;
        case ProgressTab:
            button->setToolTip(tr("Review Progress"));
            progressTab = button;
            break;
        case GamesTab:
            button->setToolTip(tr("Games, Coach or Visualizers"));
            gamesTab = button;
            break;
        case AssessmentTab:
            button->setToolTip(tr("Clinical Assessment"));
            assessmentTab = button;
            break;
        }
    }
    auto *action = new QWidgetAction(document);
    action->setObjectName(QStringLiteral("tabHolderAction"));
    // The action takes ownership of the holder here, and with it of the tabs, the layout and the
    // button group.
    action->setDefaultWidget(holder);
    holder->setContentsMargins(0, 0, 0, 0);
}

TabButton *ToolbarUI::tab(int type) const
{
    switch (type) {
    case SessionTab:
        return sessionTab;
    case ProgressTab:
        return progressTab;
    case GamesTab:
        return gamesTab;
    case AssessmentTab:
        return assessmentTab;
    }
    // An unknown type gives null, which setTabState and onTabButton test for.
    return nullptr;
}

void ToolbarUI::enableAction(KyToolbarAction *action, bool enable)
{
    // The action and its visible button are separate objects, so both must be set or they would
    // disagree.
    action->setEnabled(enable);
    macToolbar->setEnabled(action->which(), enable);
}

void ToolbarUI::enableCloud(bool enable)
{
    enableAction(nubetaAction, enable);
}

void ToolbarUI::enableJournal(bool enable)
{
    enableAction(journalAction, enable);
}

void ToolbarUI::enableInspector(bool enable)
{
    enableAction(inspectorAction, enable);
}

void ToolbarUI::enableZidezuz(bool enable)
{
    enableAction(zidezuzAction, enable);
}

void ToolbarUI::setTabState(int type, bool enable)
{
    if (TabButton *button = tab(type)) {
        // The state is written to `info` and Qt's own enabled flag is not touched. paintEvent and
        // onTabButton go by this value; a pressed state is overwritten too.
        button->info.state = enable ? StateNormal : StateDisabled;
        button->update();
    }
    macToolbar->tabEnable(ButtonTypes(type), enable);
}

void ToolbarUI::enableTab(ButtonTypes type, bool enable)
{
    setTabState(type, enable);
}

void ToolbarUI::enableWebkitTab(bool enable)
{
    setTabState(GamesTab, enable);
}

void ToolbarUI::onModeClick(bool) {}

void ToolbarUI::onViewmodeStateChanged(Viewmode)
{
    onViewmodeStateChanged();
}

// Works out afresh what may be used in the current view mode. Tab states are written several times
// and the last write wins, so the order of the blocks matters. With no recording, no stop
// requested and lock 0, all four tabs end up on. With lock 2 instead, Assessment stays on and the
// other three go off. A session recording without a lock leaves just the Session tab on.
void ToolbarUI::onViewmodeStateChanged()
{
    const Viewmode &mode = document->viewmode;
    const int recording = mode.recording();
    const int lock = mode.assessmentLock;
    const bool stopping = mode.stoppingState == Viewmode::StopRequested;
    const bool separate = mode.separateAppletWindow;
    const bool locked = lock == 2 || lock == 3 || lock == 4;
    const bool gamesRun =
        recording == Viewmode::RecordingAppletView || recording == Viewmode::ReplayingOtherView;

    for (int id : {GamesTab, ProgressTab, SessionTab})
        setTabState(id, !locked);

    // A range test on enum values: it holds only while the recording modes stay next to each other
    // between these two.
    const bool isRecording =
        recording >= Viewmode::RecordingSessionView && recording <= Viewmode::RecordingAssessment;
    const bool enabled = !isRecording && !stopping && !locked;
    const bool gamesOn = enabled || (!separate && gamesRun && !locked);
    setTabState(GamesTab, gamesOn);
    setTabState(ProgressTab, enabled);

    if (recording == Viewmode::NotRecording && !stopping) {
        setTabState(AssessmentTab, true);
        for (int id : {GamesTab, ProgressTab, SessionTab})
            setTabState(id, !locked);
    } else {
        // While something runs or is stopping, Games stays on only for a game running in this
        // window. The Session tab keeps the state set by the lock at the top.
        setTabState(GamesTab, !separate && gamesRun && !locked);
        setTabState(AssessmentTab, false);
        setTabState(ProgressTab, false);
    }

    // Comes after the other tab rules because it overrules them: with the applet in its own
    // window, Session is the one tab left on.
    if (separate) {
        setTabState(GamesTab, false);
        setTabState(AssessmentTab, false);
        setTabState(SessionTab, true);
        setTabState(ProgressTab, false);
    }

    // The user and the challenge level cannot be changed during a recording, while stopping or
    // under a lock. Box, visible toolbar and menu each keep their own flag, so each is told.
    userPulldown.box->setEnabled(enabled);
    macToolbar->userPulldownSetEnabled(enabled);
    document->setMenuEnabled(Document::MenuUser, enabled);
    challengePulldown->setEnabled(enabled);
    macToolbar->challengePulldownSetEnabled(enabled);

    document->setMenuEnabled(Document::MenuSeparate,
                             sessionTab->info.options.selected || gamesTab->info.options.selected);
    // The menu entries copy the final tab states, so this has to follow all the setTabState calls
    // above.
    document->setMenuEnabled(Document::MenuGames, gamesTab->info.state == StateNormal);
    document->setMenuEnabled(Document::MenuProgress, progressTab->info.state == StateNormal);
    document->setMenuEnabled(Document::MenuSession, sessionTab->info.state == StateNormal);
    document->setMenuEnabled(Document::MenuAssessment, assessmentTab->info.state == StateNormal);

    macToolbar->onViewmodeChange(&document->viewmode);
    for (int id : {GamesTab, ProgressTab, SessionTab, AssessmentTab})
        macToolbar->setIsSelected(ButtonTypes(id), tab(id)->info.options.selected);
}

void ToolbarUI::onTabButton(ButtonTypes type)
{
    TabButton *button = tab(type);
    // Tabs are disabled only through `info`, so a click on a disabled one can still arrive and has
    // to be dropped here.
    if (!button || button->info.state == StateDisabled)
        return;
    Viewmode &mode = document->viewmode;
    // The assessment page may refuse to be left while beats are edited; the
    // visible tabs, which selected the clicked one already, go back to it.
    if (mode.widget() == Viewmode::AssessmentView && !document->assessmentMayClose()) {
        macToolbar->setIsSelected(AssessmentTab, true);
        return;
    }
    switch (type) {
    case SessionTab:
        // Asked before setWidget, after which the mode no longer tells that Progress was the view
        // being left.
        if (mode.widget() == Viewmode::ProgressView) {
            if (PreferencesModel *settings = UserSettings::store())
                settings->set(PrefStrings::NUBETA_IN_USE_AT_PROGRESS_END,
                              document->cloudWindowShowing());
        }
        mode.setWidget(Viewmode::SessionView);
        document->setMenuEnabled(Document::MenuProgress, true);
        document->setMenuEnabled(Document::MenuSession, false);
        if (!mode.separateAppletWindow) {
            document->setMenuEnabled(Document::MenuGames, true);
            document->setMenuEnabled(Document::MenuSeparate, true);
        }
        break;
    case ProgressTab:
        // Unlike the other tabs, the change of view is left to the document instead of calling
        // setWidget here.
        document->onProgress();
        document->setMenuEnabled(Document::MenuProgress, false);
        document->setMenuEnabled(Document::MenuSession, true);
        document->setMenuEnabled(Document::MenuGames, true);
        document->setMenuEnabled(Document::MenuSeparate, true);
        break;
    case GamesTab:
        mode.setWidget(Viewmode::AppletView);
        document->setMenuEnabled(Document::MenuProgress, true);
        document->setMenuEnabled(Document::MenuSession, true);
        document->setMenuEnabled(Document::MenuGames, false);
        document->setMenuEnabled(Document::MenuSeparate, false);
        break;
    case AssessmentTab:
        mode.setWidget(Viewmode::AssessmentView);
        document->setMenuEnabled(Document::MenuProgress, true);
        document->setMenuEnabled(Document::MenuSession, true);
        document->setMenuEnabled(Document::MenuGames, true);
        document->setMenuEnabled(Document::MenuSeparate, false);
        break;
    }
    macToolbar->setIsSelected(type, true);
    // onViewmodeStateChanged is connected to this signal and works from the document's mode, so
    // the mode must be set by now. It also writes the menu entries set above again, from the tab
    // states.
    emit viewModeChanged();
}

void ToolbarUI::tabClicked(ButtonTypes type)
{
    onTabButton(type);
}

void ToolbarUI::connectBox()
{
    // UniqueConnection lets connectBox be called when the box is already connected; a second
    // connection would handle each choice twice.
    connect(userPulldown.box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ToolbarUI::filterUserChanged, Qt::UniqueConnection);
}

void ToolbarUI::disconnectBox()
{
    disconnect(userPulldown.box, qOverload<int>(&QComboBox::currentIndexChanged), this,
               &ToolbarUI::filterUserChanged);
}

// User rows come first in the list and in the model's order, so a model index is also a row. With
// user 1 current the result is row 1; with none it is the row of the "Select User" or "Done"
// entry.
int ToolbarUI::currentUserIndex() const
{
    const int current = document->controller.userModel().currentIdx();
    return current >= 0 ? current : userPulldown.indexOfData(NoCurrentUserItem);
}

// Acts on the kind of entry chosen, not on its row. Adding and editing are commands, so the
// pull-down then returns to the current user. The no-user entry clears the current user. A user
// row is passed on by userChanged. Afterwards the edit entry and the cloud action are fitted to
// the current user.
void ToolbarUI::filterUserChanged(int index)
{
    UserModel &users = document->controller.userModel();
    const int data = userPulldown.box->itemData(index, Qt::UserRole).toInt();
    bool reselect = false;
    switch (data) {
    case AddUserItem:
        document->on_newUser_triggered();
        reselect = true;
        break;
    case EditCurrentUserItem:
        document->onCurrentUserEditTriggered();
        reselect = true;
        break;
    case NoCurrentUserItem:
        document->controller.setNoCurrentUser();
        addRemoveEditOption(RemoveEditOption);
        userPulldown.setText(tr("Select User"), userPulldown.indexOfData(NoCurrentUserItem));
        break;
    default: {
        const int done = userPulldown.indexOfData(NoCurrentUserItem);
        // One entry serves two purposes: it reads "Done" while a user is chosen and "Select User"
        // when none is.
        if (done >= 0)
            userPulldown.setText(tr("Done"), done);
        // Sent before the checks below, which ask the model for its current user and do not use
        // `index`.
        emit userChanged(index);
        break;
    }
    }

    if (reselect) {
        // Without the disconnect, moving back to the user's row would enter this method again and
        // emit userChanged for a user who was not newly chosen.
        disconnectBox();
        userPulldown.setIndex(currentUserIndex());
        connectBox();
    }

    // With no user current there is nothing to edit: the edit entry stays
    // away until a user is chosen.
    if (data == NoCurrentUserItem)
        return;

    if (userPulldown.indexOfData(EditCurrentUserItem) < 0) {
        if (userPulldown.indexOfData(AddUserItem) >= 0)
            addRemoveEditOption(AddEditOption);
        else if (users.size() > 0)
            Ky::debug() << "Internal Error: User drop-down missing Done";
    }

    UserClass *user = users.userAt(users.currentIdx());
    bool tokenReadOnly = false;
    const QString token = user->getCloudToken(&tokenReadOnly);
    const Nubo *cloud = document->controller.cloud();
    // All of these must hold: a cloud object whose server is available, and a user who is not
    // read-only, is of the cloud kind and has a token.
    enableCloud(cloud && cloud->serverAvailable() && !user->isReadOnly() &&
                user->userId().kind() == UserId::CloudUser && !token.isEmpty());

    // A read-only user cannot be edited, so the entry goes away even if it was put back just
    // above.
    addRemoveEditOption(user->isReadOnly() ? RemoveEditOption : AddEditOption);
}

// Can be called repeatedly: adding an entry that is there, or removing one that is not, does
// nothing.
void ToolbarUI::addRemoveEditOption(AddRemoveOption option)
{
    if (option == AddEditOption) {
        if (userPulldown.indexOfData(EditCurrentUserItem) >= 0)
            return;
        // Goes in just above "Add User". If that entry is not there yet, as in updateUsers,
        // indexOfData gives -1 and addItem appends.
        userPulldown.addItem(tr("Edit Current User"), EditCurrentUserItem,
                             userPulldown.indexOfData(AddUserItem));
    } else if (option == RemoveEditOption) {
        const int edit = userPulldown.indexOfData(EditCurrentUserItem);
        if (edit < 0)
            return;
        userPulldown.box->removeItem(edit);
        macToolbar->userlistDeleteItem(edit);
    }
}

void ToolbarUI::updateUsers(UserModel *model)
{
    // With no model or no users the old list and its connection stay as they are.
    if (!model || model->size() < 1)
        return;
    // Clearing and refilling the box moves its current row; connected, each move would be taken
    // for a choice by the user.
    disconnectBox();
    userPulldown.box->clear();
    macToolbar->userlistClear();

    int selected = model->getRecentIdx();
    for (int i = 0; i < model->size(); ++i) {
        const UserClass *user = model->userAt(i);
        userPulldown.addItem(model->getName(user->userId()), UserItem, -1);
        // A user marked as most recent overrides getRecentIdx, and if several are marked the last
        // one wins.
        if (user->isMostRecent())
            selected = i;
    }
    if (selected == -1) {
        userPulldown.addItem(tr("Select User"), NoCurrentUserItem, -1);
    } else {
        userPulldown.addItem(tr("Done"), NoCurrentUserItem, -1);
        addRemoveEditOption(AddEditOption);
    }
    userPulldown.addItem(tr("Add User"), AddUserItem, -1);
    // Put in last, at the row after the users. With two users and a recent one the list is users 0
    // and 1, "Done" 2, edit 3 and add 4; the separator takes row 2 and moves these three to 3, 4
    // and 5.
    userPulldown.addItem(QString(), SeparatorItem, model->size());

    // A user who is current already stays current: the list is rebuilt
    // around the choice, it does not make one.
    if (selected != -1 && model->currentIdx() >= 0)
        selected = model->currentIdx();
    if (selected == -1)
        selected = userPulldown.indexOfData(NoCurrentUserItem);
    else
        model->setCurrentIdx(selected);
    userPulldown.setIndex(selected);
    // Connected again only once the row is set, so a rebuild emits no userChanged.
    connectBox();
}

void ToolbarUI::forceUpdate()
{
    // Handles the present row as if it had just been chosen, since the box gives no signal while
    // its row stays the same.
    filterUserChanged(userPulldown.box->currentIndex());
}

int ToolbarUI::getChallengePulldownIdx()
{
    // The row comes from the visible toolbar, not from the hidden box of this class.
    return macToolbar->getChallengePulldownIdx();
}

void ToolbarUI::setChallengeLevel(int level)
{
    macToolbar->setChallengeLevel(level);
}

// The tab buttons ----------------------------------------------------------------------

TabButton::TabButton(const QString &normal, const QString &pressed, const QString &third,
                     const ToolbarUI::ButtonInfo &info, QWidget *parent)
    : QAbstractButton(parent)
    , info(info)
    , m_normal(normal)
    , m_pressed(pressed)
    , m_third(third)
{
    setCheckable(true);
    setObjectName(normal);
    // Makes Qt send the hover events that event() relies on, HoverMove among them.
    setAttribute(Qt::WA_Hover);
}

QSize TabButton::sizeHint() const
{
    return QSize(2 * m_normal.width(), m_normal.height() + int(double(KyHiDPI(5))));
}

// Tracks the pointer for the hover frame. Entering a disabled tab is ignored, but leaving always
// clears the flag, so a tab disabled under the pointer does not stay lit.
bool TabButton::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        if (info.state != ToolbarUI::StateDisabled) {
            info.options.hover = true;
            update();
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        info.options.hover = false;
        update();
        break;
    case QEvent::HoverMove: {
        const QSize hint = sizeHint();
        const QPoint pos = static_cast<QHoverEvent *>(e)->pos();
        const double dx = pos.x() - hint.width() / 2.0;
        const double dy = pos.y() - hint.height() / 2.0;
        const double halfDiagonal = std::hypot(hint.width(), hint.height()) / 2.0;
        // 0 at the centre and 1 at a corner. With a hint of 60 by 80 the half diagonal is 50; the
        // pointer at (45, 60) is 25 from the centre, giving 0.5. An empty hint gives 0 instead of
        // a division by zero.
        info.distance = halfDiagonal > 0 ? float(std::hypot(dx, dy) / halfDiagonal) : 0.0f;
        update();
        break;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

void TabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The later tests win: pressed over selected, and selected over hover.
    QColor background = Qt::transparent;
    if (info.options.hover)
        background = QColor(0xF6, 0xF6, 0xF6);
    if (info.options.selected)
        background = Qt::white;
    if (info.state == ToolbarUI::StatePressed)
        background = QColor(0xB8, 0xB8, 0xB8);
    painter.fillRect(rect(), background);

    QPen pen(Qt::transparent);
    if (info.options.selected) {
        pen = QPen(QColor(170, 170, 170), double(KyHiDPI(2.0)));
    } else if (info.options.hover) {
        QColor hover(175, 218, 250);
        // The frame fades as the pointer nears a corner: distance 0.5 gives alpha 127. The
        // distance is measured against the size hint, so it can pass 1 on a larger button, and the
        // cap keeps alpha from going negative.
        hover.setAlpha(int((1.0f - std::min(info.distance, 1.0f)) * 255));
        pen = QPen(hover, double(KyHiDPI(3.0)));
    }
    // A stroke is centred on its line, so half the pen width is kept free to hold it inside the
    // widget. With width 54 and pen 2, the rectangle runs from 1 to 52.5 and the stroke ends at
    // 53.5.
    const double inset = pen.widthF() / 2.0;
    const double shrink = pen.widthF() + 0.5;
    painter.setPen(pen);
    painter.drawRect(QRectF(inset, inset, width() - shrink, height() - shrink));

    const KyPixmap &image = info.state == ToolbarUI::StatePressed ? m_pressed : m_normal;
    const QSize hint = sizeHint();
    image.draw(painter, QPointF((hint.width() - image.width()) / 2.0,
                                (hint.height() - image.height()) / 2.0));
    // Painted last so that the faint dark veil covers the image as well as the background.
    if (info.state == ToolbarUI::StateDisabled)
        painter.fillRect(rect(), QColor(0, 0, 0, 15));
}
