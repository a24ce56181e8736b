#pragma once

class DocumentController;
class QSqlDatabase;
class QWidget;
class StatusAndControl;
class UserModel;
class Viewmode;

namespace KyAssess {

// What the assessment page needs of its document window. The window sits
// above the page and implements this; the page never includes the window.
// The window widget also carries the signal userSwitched() and the slot
// lockAssessment(int) that the page connects to.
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
};

} // namespace KyAssess
