// The window's users: making one current, the User menu's per-user entries,
// adding, editing and deleting users, the cloud state that follows the
// current user, the challenge level and the breath cycle time.

#include "document.h"

#include "documentui.h"
#include "inspector.h"
#include "inspectormodel.h"
#include "kylog.h"
#include "nubo.h"
#include "statusandcontrol.h"
#include "tcpxml.h"
#include "userclass.h"
#include "userform.h"
#include "usermodel.h"

#include <memory>

void Document::on_newUser_triggered()
{
    UserModel &users = controller.userModel();
    controller.addingNewUser(1);
    // A database must not be left without users: the form comes back after
    // every cancel until one exists.
    UserForm::Mode mode = UserForm::Automatic;
    int result = 1;
    do {
        const std::unique_ptr<UserForm> form(new UserForm(this, UserId(), mode));
        result = form->exec();
        mode = UserForm::LocalProfile;
    } while (result != 0 && users.size() == 0);
    controller.addingNewUser(0);
    if (result == 0)
        controller.syncUsers(users.userIdx2userId(users.currentIdx()));
}

void Document::onUserChanged(int index)
{
    UserModel &users = controller.userModel();
    if (index != users.currentIdx()) {
        if (InspectorModel *cache = controller.inspectorModel())
            cache->setSessionTimes(0, 0, 1, SessionId());
    }

    users.setCurrentIdx(index);
    if (Inspector *inspector = controller.inspector())
        inspector->setUserId();
    if (Tcpxml *server = controller.tcpxml())
        server->NAME = users.getFirstAndLastNameOrEmail(index);
    users.setbRecent(index);

    UserClass *user = users.userAt(index);
    controller.setChallenge(user->defaultChallenge());

    onUsersChanged();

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

    if (statusAndControl)
        statusAndControl->readOnly(user->isReadOnly());

    setMenuStates(viewmode);
    emit userSwitched();

    const bool current = !user->userId().isNull();
    for (MenuOptions option : {MenuAssessment, MenuGames, MenuProgress, MenuSession})
        setMenuEnabled(option, current);
}

void Document::updateCloudState(bool service, const UserClass *user)
{
    bool readOnly = false;
    const bool hasToken = !user->getCloudToken(&readOnly).isEmpty();
    const bool actions =
        service && !readOnly && user->userId().kind() == UserId::CloudUser && hasToken;
    viewmode.cloudAvailable = service;
    setMenuEnabled(MenuNubeta, actions);
}
