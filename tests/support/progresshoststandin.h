#pragma once

#include "documentcontroller.h"
#include "progresshost.h"

#include <QList>
#include <QPair>

namespace KyTest {

// What a progress page asks of its window, answered from a real document
// controller and counted: the window widget and view mode are the
// deriving stand-in's.
class ProgressHostStandIn : public ProgressHost
{
public:
    UserModel *getUserModel() override { return &controller->userModel(); }
    PrimaryTable *primaryTable() override { return controller->primaryTable(); }
    InspectorModel *progressInspectorModel() override { return controller->inspectorModel(); }
    Nubo *progressCloud() override { return withCloud ? controller->cloud() : nullptr; }
    void resetMenuStates() override { ++menuResets; }
    int progressDefaultHeight() override { return 690; }
    void setSessionClipboard(const QList<SessionId> &sessions, const UserId &user) override
    {
        copies << qMakePair(sessions, user);
    }
    void pasteSessionClipboard(const UserId &user) override { pastes << user; }
    void toggleProgressDateOrder() override { ++toggles; }
    void setUpCloudForCurrentUser() override { ++cloudSetUps; }
    void openCloudLogin() override { ++cloudLogins; }

    DocumentController *controller = nullptr;
    bool withCloud = true;
    int menuResets = 0;
    int toggles = 0;
    int cloudSetUps = 0;
    int cloudLogins = 0;
    QList<QPair<QList<SessionId>, UserId>> copies;
    QList<UserId> pastes;
};

} // namespace KyTest
