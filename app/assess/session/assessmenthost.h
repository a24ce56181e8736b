#pragma once

#include <functional>

class DocumentController;
class QObject;
class QSqlDatabase;
class QWidget;
class StatusAndControl;
class UserModel;
class Viewmode;

namespace KyAssess {

// What the assessment page needs of its document window. The window sits
// above the page and implements this; the page never includes the window.
class AssessmentHost
{
public:
    virtual ~AssessmentHost() = default;

    virtual QWidget *assessmentWindow() = 0;
    // The key of the window's sensor lock.
    virtual DocumentController *assessmentController() = 0;
    virtual QSqlDatabase *assessmentDatabase() = 0;
    virtual UserModel *assessmentUsers() = 0;
    virtual StatusAndControl *assessmentStrip() = 0;
    virtual Viewmode *assessmentViewmode() = 0;
    // Leaves the assessment page for the session tab.
    virtual void assessmentLeave() = 0;
    // Hands each user switch of the window to `onSwitch` for as long as
    // `receiver` lives.
    virtual void connectUserSwitched(QObject *receiver, std::function<void()> onSwitch) = 0;
    // The page's lock state, which the window's menus follow.
    virtual void lockAssessment(int state) = 0;
};

} // namespace KyAssess
