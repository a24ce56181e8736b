// The window's users: making one current, the User menu's per-user entries,
// adding, editing and deleting users, the cloud state that follows the
// current user, the challenge level and the breath cycle time.

#include "document.h"

#include "challenge.h"
#include "documentui.h"
#include "inspector.h"
#include "inspectormodel.h"
#include "journal.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "nubo.h"
#include "primarytable.h"
#include "progress.h"
#include "statusandcontrol.h"
#include "tcpxml.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "userclass.h"
#include "userform.h"
#include "usermodel.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace {

// Tells a window's close, by its title bar or close(), from the dialog's own
// ending, which only hides it.
class WindowCloseWatch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            closed = true;
        return QObject::eventFilter(watched, event);
    }
    bool closed = false;
};

} // namespace

void Document::on_newUser_triggered()
{
    UserModel &users = controller.userModel();
    controller.addingNewUser(1);
    // A database must not be left without users: the form comes back after
    // a cancel until one exists. Closing the form's window is the way out,
    // which leaves the database without users for the caller to close.
    UserForm::Mode mode = UserForm::Automatic;
    int result = 1;
    bool windowClosed = false;
    do {
        const std::unique_ptr<UserForm> form(new UserForm(this, UserId(), mode));
        WindowCloseWatch watch;
        form->installEventFilter(&watch);
        result = form->exec();
        windowClosed = watch.closed;
        mode = UserForm::LocalProfile;
    } while (result != 0 && users.size() == 0 && !windowClosed);
    controller.addingNewUser(0);
    if (result == 0)
        controller.syncUsers(users.userIdx2userId(users.currentIdx()));
}

void Document::onUserChanged(int index)
{
    UserModel &users = controller.userModel();
    // The entry being written belongs to the user of the moment.
    const bool journalOpen = journal && journal->isVisible();
    if (journalOpen)
        journal->apply();
    const bool switched = index != users.currentIdx();
    if (switched) {
        if (InspectorModel *cache = controller.inspectorModel())
            cache->setSessionTimes(0, 0, 1, SessionId());
        if (toolbarActions)
            toolbarActions->updateSession(SessionId());
    }

    users.setCurrentIdx(index);
    if (Inspector *inspector = controller.inspector())
        inspector->setUserId();
    if (Tcpxml *server = controller.tcpxml())
        server->NAME = users.getFirstAndLastNameOrEmail(index);
    users.setbRecent(index);

    UserClass *user = users.userAt(index);
    controller.setChallenge(user->defaultChallenge());
    if (toolbarActions)
        toolbarActions->setChallenge(controller.challengeLevel());
    if (journalOpen && journal)
        journal->setUser(users.userIdx2userId(index));

    // The same user chosen again keeps the view; the toolbar repeats its
    // choice as its state changes.
    if (switched)
        onUsersChanged();
    else
        fillUserMenus();

    if (user->presentUpgradeCloudPrompt() && user->userId().kind() == UserId::LocalUser) {
        users.setPromptCloudUpgrade(-1, false);
        const std::unique_ptr<UserForm> form(
            new UserForm(this, user->userId(), UserForm::Automatic));
        form->exec();
        // The form may have replaced the record.
        user = users.userAt(users.currentIdx());
    }

    const bool service = controller.cloud() && controller.cloud()->serverAvailable();
    updateCloudState(service && !user->getCloudToken(nullptr).isEmpty(), user);
    // The cloud window shows the previous user's account.
    if (switched)
        closeCloudWindow();

    stripReadOnly(user->isReadOnly());

    setMenuStates(viewmode);
    emit userSwitched();

    const bool current = !user->userId().isNull();
    for (MenuOptions option : {MenuAssessment, MenuGames, MenuProgress, MenuSession})
        setMenuEnabled(option, current);
    if (ToolbarUI *toolbar = toolbarActions ? toolbarActions->toolbarUI : nullptr) {
        for (ToolbarUI::ButtonTypes tab : {ToolbarUI::GamesTab, ToolbarUI::SessionTab,
                                           ToolbarUI::ProgressTab, ToolbarUI::AssessmentTab})
            toolbar->enableTab(tab, current);
    }
}

void Document::updateCloudState(bool service, const UserClass *user)
{
    bool readOnly = false;
    const bool hasToken = !user->getCloudToken(&readOnly).isEmpty();
    const bool actions =
        service && !readOnly && user->userId().kind() == UserId::CloudUser && hasToken;
    if (toolbarActions)
        toolbarActions->cloudAvailable(actions);
    viewmode.cloudAvailable = service;
    if (m_progress)
        m_progress->cloudAvailable(service);
    setMenuEnabled(MenuNubeta, actions);
}

void Document::onUsersChanged()
{
    fillUserMenus();
    // Nothing of the view may stay with a user who is no longer current; a
    // run keeps its graphs until it ends, when it resets them itself.
    if (!viewmode.isRecording() && !viewmode.isReplaying() &&
        sensorManager->getSemaphoreDatabaseLock() != &controller) {
        resetAllGraphs();
        setMenuStates(viewmode);
    }
}

void Document::fillUserMenus()
{
    UserModel &users = controller.userModel();
    const UserMenu::Actions &menus = ui->userMenu.actions;
    menus.select->clear();
    menus.deleteUser->clear();
    menus.edit->clear();
    const auto add = [this](QMenu *menu, const QString &name, int index, void (Document::*slot)()) {
        QAction *entry = menu->addAction(name);
        entry->setProperty("Index", index);
        connect(entry, &QAction::triggered, this, slot);
    };
    for (int j = 0; j < users.size(); ++j) {
        const UserClass *user = users.userAt(j);
        const QString name = users.getName(user->userId());
        add(menus.select, name, j, &Document::onUserSelectTriggered);
        add(menus.deleteUser, name, j, &Document::onUserDeleteTriggered);
        if (!user->isReadOnly())
            add(menus.edit, name, j, &Document::onUserMenuEditTriggered);
    }
}

void Document::onUserSelectTriggered()
{
    auto *entry = qobject_cast<QAction *>(sender());
    if (!entry)
        return;
    // The pull-down makes the user current, as if chosen there.
    if (toolbarActions)
        toolbarActions->setUserIdx(entry->property("Index").toInt());
    else
        onUserChanged(entry->property("Index").toInt());
}

void Document::onCurrentUserEditTriggered()
{
    editUserByIdx(controller.userModel().currentIdx());
}

void Document::editUserByIdx(int index)
{
    UserModel &users = controller.userModel();
    const UserClass *user = users.ptrUserAt(index);
    if (!user)
        return;
    const std::unique_ptr<UserForm> form(new UserForm(this, user->userId(), UserForm::Automatic));
    form->exec();
    if (toolbarActions)
        toolbarActions->toolbarUI->filterUserChanged(index);
}

void Document::onUserMenuEditTriggered()
{
    auto *entry = qobject_cast<QAction *>(sender());
    UserModel &users = controller.userModel();
    int index = -1;
    if (entry) {
        // The pull-down shows the same names as the menu, which are unique.
        QList<QPair<QString, int>> items;
        if (toolbarActions) {
            items = toolbarActions->toolbarUI->userPulldown.textAndData();
        } else {
            for (int j = 0; j < users.size(); ++j)
                items.append(qMakePair(users.getName(users.userIdx2userId(j)), j));
        }
        for (const auto &item : qAsConst(items)) {
            if (item.first == entry->text()) {
                index = item.second;
                break;
            }
        }
    }
    if (index < 0) {
        Ky::error() << "onUserMenuEditTriggered" << 1026
                    << "internal error: can't find user to edit";
        return;
    }
    editUserByIdx(index);
}

void Document::onUserAddCloud()
{
    UserModel &users = controller.userModel();
    const std::unique_ptr<UserForm> form(
        new UserForm(this, users.userIdx2userId(users.currentIdx()), UserForm::AddCloudAccount));
    form->exec();
    if (toolbarActions)
        toolbarActions->toolbarUI->filterUserChanged(users.currentIdx());
}

void Document::onUserDeleteTriggered()
{
    auto *entry = qobject_cast<QAction *>(sender());
    if (!entry)
        return;
    const QString name = entry->text();
    const int index = entry->property("Index").toInt();
    UserModel &users = controller.userModel();
    if (index == users.currentIdx()) {
        KyMsgBox::information(this, QStringLiteral("Kyrona"),
                              tr("Can't remove current user.\nChange users and then delete"),
                              KyMsgBox::Ok);
        return;
    }
    const UserId id = users.userIdx2userId(index);
    if (id.isNull())
        return;

    QMessageBox box(this);
    box.setText(tr("Delete user ") + name + QStringLiteral("?") +
                tr("\nDo you want to delete this user and all associated data?"));
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.exec();
    if (box.clickedButton() == cancel)
        return;

    if (!users.deleteUserData(id))
        return;
    if (InspectorModel *cache = controller.inspectorModel())
        cache->deleteUser(id);
    users.removeUser(index);
}

void Document::serviceAvailable(bool available)
{
    UserModel &users = controller.userModel();
    updateCloudState(available, users.userAt(users.currentIdx()));
}

void Document::onLogin(bool loggedIn, int code, QString text, bool readOnly)
{
    // A text streams in quotes.
    Ky::info() << (QStringLiteral("Nubeta ") +
                   (loggedIn ? QStringLiteral("login") : QStringLiteral("logout")));
    if (m_progress)
        m_progress->onLogin(loggedIn, code, text, readOnly);
    if (loggedIn && !readOnly)
        setMenuEnabled(MenuNubeta, true);
    stripReadOnly(readOnly);
}

void Document::onChallengeChanged(int choice)
{
    if (Tcpxml *server = controller.tcpxml())
        server->LVL = controller.challengeLevel();
    if (choice >= 0 && choice <= 3) {
        const ChallengeLevel level = choice + 1;
        controller.setChallenge(level);
        if (viewmode.isRecording() && controller.primaryTable())
            controller.primaryTable()->currentSession().challengeLevel = level;
    } else if (choice >= 4) {
        Challenge dialog(controller.clientTable(), &controller.userModel(),
                         controller.challengeLevel(), this);
        const int chosen = dialog.exec();
        // Cancel gives -1 and Escape 0: neither is a level.
        if (chosen >= 1 && chosen <= 4)
            controller.setChallenge(chosen);
    }
    if (toolbarActions)
        toolbarActions->setChallenge(controller.challengeLevel());
}

void Document::updateBreathTime(seconds cycle)
{
    controller.userModel().setBreathCycleTimeMSecs(cycle, -1);
    if (toolbarActions)
        toolbarActions->updateBreathTime(cycle.count());
}

void Document::stripReadOnly(bool readOnly)
{
    // The strip's buttons belong to a recording while it runs: a user chosen
    // or a log-in result arriving then must not take its Stop away.
    if (statusAndControl && !viewmode.isRecording())
        statusAndControl->readOnly(readOnly);
}
