#pragma once

#include "kyuuid.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <Qt>

class QLabel;
class QScrollArea;
class QSqlDatabase;
class DocumentController;
class StatusAndControl;
class UserClass;

namespace KyAssess {

class AssessmentHost;
class HrvAssessment;
class KyAssessment;
class OneAssessment;
class OneMinuteDeep;
class OneSession;

// The list of the assessment page: the two cards of the current user, the
// welcome above them while the user has no result, the sensor notice, and
// in place of the cards the session that a card opened.
class AssessmentView : public QWidget
{
    Q_OBJECT
public:
    enum Justified
    {
        RightEdge = 0,
        LeftEdge = 1
    };

    AssessmentView(AssessmentHost *document, KyAssessment *page);
    // A view without page or window that only holds a running session.
    explicit AssessmentView(QWidget *parent = nullptr);
    ~AssessmentView() override;

    // A label with the text in the body style at the pixel size, #818181
    // for an invalid colour; wrapped to `size` when both members are positive.
    static QLabel *addText(QWidget *parent, const QString &text, QPoint pos, int fontSize,
                           QColor colour, Justified justified, QSize size);

    void setup();
    void refresh();
    void validateUserDialog();
    void on_resize(QSize size, QSize eventSize);
    // The cards' widths and texts for a page of `pageSize` whose content is
    // `contentHeight` high.
    void fitCards(QSize pageSize, int contentHeight);

    // Deletes both cards and with them their sessions and reports.
    void deleteCards();
    // The card whose session this is, or null.
    OneAssessment *cardOf(const OneSession *session) const;
    // Reads the current user of the window's user model.
    void readUser();
    // That user's record, looked up by id at each use: the list replaces its
    // records (a cloud read, a changed date of birth) while the page is open.
    // Null when the page has none or the user is gone.
    UserClass *user() const;
    // The norms need both; the dialog asks only for what the user record lacks.
    bool demographicsMissing() const;
    // The size of the assessment page that a session covers.
    QSize currentPageSize() const;
    // The page's scroll bar policy while a session is on screen.
    void setVerticalScrollPolicy(Qt::ScrollBarPolicy policy);

    OneMinuteDeep *oneMinuteDeepCard = nullptr;
    HrvAssessment *hrvCard = nullptr;
    AssessmentHost *document = nullptr;
    OneAssessment *activeCard = nullptr;
    KyAssessment *page = nullptr;
    DocumentController *controller = nullptr;
    StatusAndControl *statusStrip = nullptr;
    // 0 none, 1 handheld refused, 2 no sensor found, 3 missing pulse.
    int sensorProblem = 0;
    QLabel *problemLabel = nullptr;
    QList<QWidget *> textWidgets;

    // What a session reads of the user and the database; readUser() fills
    // them from the current user, a view without window is given them.
    QSize pageSize;
    QSqlDatabase *database = nullptr;
    UserId currentUser;
    int userAge = 0;
    int userGender = -1;
    int challengeLevel = 1;

    // The card's closing step (stores the record, deletes the session) and
    // its report, reached through the session's card.
    virtual void finishSession(OneSession *session);
    virtual void reportSession(OneSession *session);

    // The page's lock state (1 idle, 2 a session screen open, 3 the review
    // open, 4 the device core running) and the window's recording view mode.
    virtual void setLockState(int state);
    virtual bool isRecording() const;
    virtual void setRecording(bool on);
    int lockState = 0;
    bool recording = false;

    // The page's scroll area (null without a page), whether beats are being
    // edited, the title of the card in view and the current user's name.
    virtual QScrollArea *scrollArea();
    virtual void setEditing(bool on);
    virtual QString activeCardTitle() const;
    virtual QString currentUserName() const;

public slots:
    void slot_UserChanged();
    void slot_Setup();
    virtual void slot_Delete();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace KyAssess
