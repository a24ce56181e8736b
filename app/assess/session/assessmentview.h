#pragma once

#include "kyuuid.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;
class QScrollArea;
class QSqlDatabase;
class DocumentController;
class StatusAndControl;

namespace KyAssess {

class OneSession;

// The assessment view as a running assessment reaches it: the page size it
// covers, the sensor notice, the assessment panel of the session strip, the
// database and the current user its results are stored for, and the texts
// it places. The assessment page fills it; what it needs of the page that
// is not here yet is null or empty.
class AssessmentView : public QWidget
{
public:
    enum Justified
    {
        RightEdge = 0,
        LeftEdge = 1
    };

    explicit AssessmentView(QWidget *parent = nullptr);
    ~AssessmentView() override;

    // A label with the text in the body style at the pixel size, #818181
    // for an invalid colour; wrapped to `size` when both members are positive.
    static QLabel *addText(QWidget *parent, const QString &text, QPoint pos, int fontSize,
                           QColor colour, Justified justified, QSize size);

    // The size of the assessment page the session covers.
    QSize pageSize;
    // 0 none, 1 handheld refused, 2 no sensor found, 3 missing pulse.
    int sensorProblem = 0;
    StatusAndControl *statusStrip = nullptr;
    QSqlDatabase *database = nullptr;
    UserId currentUser;
    // The current user's age today, gender code and default challenge level.
    int userAge = 0;
    int userGender = -1;
    int challengeLevel = 1;
    // The window whose sensor lock a session takes.
    DocumentController *controller = nullptr;

    // The card's closing step (stores the record, deletes the session) and
    // its report; the page's cards fill them.
    virtual void finishSession(OneSession *session);
    virtual void reportSession(OneSession *session);

    // The page's lock state as its window reads it (1 idle, 2 a session
    // screen open, 3 the review open, 4 the device core running) and the
    // window's recording view mode; the page and its window fill them.
    virtual void setLockState(int state) { lockState = state; }
    virtual bool isRecording() const { return recording; }
    virtual void setRecording(bool on) { recording = on; }
    int lockState = 0;
    bool recording = false;

    // What the beat review needs of the page: the scroll area it widens,
    // refusing to leave the page while editing, deleting the assessment in
    // review, and the title of the card in view.
    virtual QScrollArea *scrollArea() { return nullptr; }
    virtual void setEditing(bool) {}
    virtual void slot_Delete() {}
    virtual QString activeCardTitle() const { return QString(); }
    // The current user's first and last name, as the report heads its page.
    virtual QString currentUserName() const { return QString(); }
};

} // namespace KyAssess
