/*
 * Builds the assessment page's list for the current user and relays between the cards, their
 * sessions, the page and the window. setup() reads the user and calls refresh(), which discards
 * the cards and builds them again from the page's table; a user switch and a deletion end in
 * refresh() too. The delayed slot_Setup() then sets up the control strip and may ask for missing
 * demographics. Sessions belong to cards and are reached through activeCard or cardOf(). Page and
 * window may both be null, and then the view answers from its own fields.
 */
#include "assessmentview.h"

#include "assessdialog.h"
#include "assessmenthost.h"
#include "highdpi.h"
#include "kyassessment.h"
#include "oneassessment.h"
#include "onesession.h"
#include "statusandcontrol.h"
#include "usermodel.h"
#include "viewmode.h"
#include "widgetstyle.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace KyAssess {

namespace {

// A child widget paints its own Window colour only with autofill on, so the palette alone would
// not do.
void whiteBackground(QWidget *widget)
{
    QPalette white = widget->palette();
    white.setColor(QPalette::Window, Qt::white);
    widget->setPalette(white);
    widget->setAutoFillBackground(true);
}

} // namespace

AssessmentView::AssessmentView(AssessmentHost *host, KyAssessment *assessmentPage)
    : QWidget(assessmentPage)
    , document(host)
    , page(assessmentPage)
{
    setObjectName(QStringLiteral("AssessmentView"));
    if (document) {
        database = document->assessmentDatabase();
        statusStrip = document->assessmentStrip();
        controller = document->assessmentController();
    }
    // Comes after page is set, so that the page gets the state as well. Called from a constructor,
    // this runs the version of this class even when a subclass overrides it.
    setLockState(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Passing this as the receiver ends the connection with the view, so the lambda cannot outlive
    // it.
    if (document)
        document->connectUserSwitched(this, [this] { slot_UserChanged(); });
}

// With document and page null, user() gives null, currentPageSize() gives pageSize, and the lock
// and recording states live only in this object.
AssessmentView::AssessmentView(QWidget *parent)
    : QWidget(parent)
{}

AssessmentView::~AssessmentView()
{
    // The cards close their sessions while this view can still answer them.
    deleteCards();
}

void AssessmentView::deleteCards()
{
    // activeCard points at one of the two cards, so it is cleared before they go. Each pointer is
    // nulled after its delete, which makes a second call harmless and lets fitCards() and cardOf()
    // see that the card is missing.
    activeCard = nullptr;
    delete oneMinuteDeepCard;
    oneMinuteDeepCard = nullptr;
    delete hrvCard;
    hrvCard = nullptr;
}

QLabel *AssessmentView::addText(QWidget *parent, const QString &text, QPoint pos, int fontSize,
                                QColor colour, Justified justified, QSize size)
{
    auto *label = new QLabel(text, parent);
    WidgetStyle(label, WidgetStyle::Body13, fontSize,
                colour.isValid() ? colour : QColor(QStringLiteral("#818181")), nullptr, 0);
    // A child added to a parent that is already visible stays hidden until shown.
    label->show();
    if (size.width() > 0 && size.height() > 0) {
        label->setWordWrap(true);
        label->resize(size);
    } else {
        label->adjustSize();
    }
    // pos names the right edge here: x 200 with a label 60 wide puts its left at 140. The width
    // must be final, so this follows the sizing above.
    if (justified == RightEdge)
        pos.rx() -= label->width();
    label->move(pos);
    return label;
}

// Copies what sessions need into plain fields. Without a user they fall back to a null id, age 0,
// no gender and level 1, and the null id makes user() return null.
void AssessmentView::readUser()
{
    UserModel *users = document ? document->assessmentUsers() : nullptr;
    const UserClass *user = users ? users->ptrUserAt(users->currentIdx()) : nullptr;
    currentUser = user ? user->userId() : UserId();
    userAge = user ? user->ageToday() : 0;
    userGender = user ? user->identity().sex : UserClass::GenderNotGiven;
    challengeLevel = user ? int(user->defaultChallenge()) : 1;
}

// Goes by the id that readUser() last stored, not by the model's current index, so a switch in the
// model shows here only after readUser().
UserClass *AssessmentView::user() const
{
    UserModel *users = document ? document->assessmentUsers() : nullptr;
    if (!users || currentUser.isNull())
        return nullptr;
    return users->ptrUserAt(users->Uuid2Idx(currentUser));
}

QSize AssessmentView::currentPageSize() const
{
    return page ? page->size() : pageSize;
}

void AssessmentView::setVerticalScrollPolicy(Qt::ScrollBarPolicy policy)
{
    if (QScrollArea *area = scrollArea())
        area->setVerticalScrollBarPolicy(policy);
}

void AssessmentView::setup()
{
    readUser();
    whiteBackground(this);
    // Runs from the event loop after setup() has returned, so a dialog it opens does not block
    // setup(), and refresh() has filled the table it tests. The call is dropped if the view is
    // destroyed first.
    QTimer::singleShot(100, this, &AssessmentView::slot_Setup);
    refresh();
}

void AssessmentView::slot_Setup()
{
    if (statusStrip) {
        statusStrip->controller(StatusAndControl::Panel, __LINE__, true);
        statusStrip->controller(StatusAndControl::Start, __LINE__, true);
        statusStrip->controller(StatusAndControl::Stop, __LINE__, true);
        statusStrip->controllerEnable(StatusAndControl::Stop, false);
        statusStrip->controllerEnable(StatusAndControl::Start, false);
    }
    if (!user()) {
        // A page built without a current user leaves, as a change to none does.
        if (document)
            document->assessmentLeave();
        return;
    }
    // A user with any result is not asked here, even when the record lacks the date of birth or
    // the gender.
    if (page && page->table.oneMinuteDeepItems.isEmpty() && page->table.hrvItems.isEmpty() &&
        demographicsMissing())
        validateUserDialog();
}

bool AssessmentView::demographicsMissing() const
{
    const UserClass *record = user();
    return !record || record->identity().sex == UserClass::GenderNotGiven ||
           record->identity().dateOfBirth == 0;
}

// Deletes both cards with whatever session is open in them, so card and session pointers taken
// before the call are dead after it. Everything below is then laid out from top to bottom, each
// piece placed by the one above it.
void AssessmentView::refresh()
{
    delete problemLabel;
    problemLabel = nullptr;
    // Indexed by sensorProblem. Entry 0 is null and never reaches tr(), because the range test
    // lets only 1 to 3 through.
    static const char *const notices[] = {nullptr, "Kyrona2 sensor unsupported for Assessments.",
                                          "No Sensor Found", "Missing pulse"};
    if (sensorProblem > 0 && sensorProblem <= 3)
        problemLabel = addText(this, tr(notices[sensorProblem]), KyHiDPI(QPoint(20, 5)), 15,
                               Qt::red, LeftEdge, QSize());

    resize(currentPageSize());
    whiteBackground(this);
    activeCard = nullptr;
    if (!page)
        return;
    // Must come before the test for empty lists below, which picks between the welcome and the
    // plain layout.
    page->table.refresh(currentUser);

    // The welcome's picture and texts are children of this view and would pile up with each
    // refresh if they were not deleted here.
    qDeleteAll(textWidgets);
    textWidgets.clear();
    deleteCards();
    oneMinuteDeepCard = new OneMinuteDeep(this);
    hrvCard = new HrvAssessment(this);
    OneAssessment *first = oneMinuteDeepCard;
    OneAssessment *second = hrvCard;

    const int cardWidth = KyHiDPI(980);
    const int cardX = KyHiDPI(90);
    if (page->table.oneMinuteDeepItems.isEmpty() && page->table.hrvItems.isEmpty()) {
        auto *picture = new QLabel(this);
        picture->setPixmap(
            KyPixmap(QStringLiteral(":/kyronaQt/resources/Assessment/Assessment_80_68")));
        picture->adjustSize();
        picture->move(KyHiDPI(QPoint(145, 35)));
        picture->show();
        textWidgets.append(picture);
        const int textX = KyHiDPI(260);
        QLabel *use = addText(this,
                              tr("Use ") + first->title() + tr(" and ") + second->title() + " " +
                                  tr("Assessment"),
                              QPoint(textX, KyHiDPI(35)), 20, QColor(), LeftEdge, QSize());
        textWidgets.append(use);
        QLabel *track =
            addText(this, tr("to track your wellbeing*"),
                    QPoint(textX, KyHiDPI(35) + use->height()), 20, QColor(), LeftEdge, QSize());
        textWidgets.append(track);
        QLabel *note =
            addText(this, tr("* Merivo calculates your wellbeing using neurophysiological markers"),
                    QPoint(textX, track->geometry().bottom() + int(KyHiDPI(10))), 10, QColor(),
                    LeftEdge, QSize());
        textWidgets.append(note);
        // The first card starts below the note, whose position follows from the two lines above
        // it, so a larger font pushes the cards down instead of covering them.
        first->setGeometry(cardX, note->geometry().bottom() + int(KyHiDPI(35)), cardWidth,
                           first->heightWithHistory());
    } else {
        first->setGeometry(cardX, first->getY(), cardWidth, first->heightWithHistory());
    }
    // Reads the first card's position and height, so that geometry has to be set already.
    // Unscaled, a first card at 235 with height 200 puts this one at 235 + 200 + 20 = 455.
    second->setGeometry(cardX, first->y() + first->height() + int(KyHiDPI(20)), cardWidth,
                        second->heightWithHistory());

    first->setup();
    second->setup();
    first->show();
    second->show();
    show();
    // At least as high as the page, so white fills it; taller content leaves 50 scaled pixels
    // below the second card. fitCards() comes last because it needs this height to tell whether a
    // scroll bar takes up width.
    resize(width(), qMax(second->geometry().bottom() + int(KyHiDPI(50)), page->height()));
    fitCards(currentPageSize(), height());
}

void AssessmentView::slot_UserChanged()
{
    // Kept before readUser() overwrites it, to tell a real switch from a repeated signal. For the
    // same user with complete demographics nothing is rebuilt, so an open session survives.
    const UserId before = currentUser;
    readUser();
    const UserClass *user = this->user();
    if (!user) {
        if (document)
            document->assessmentLeave();
        return;
    }
    if (user->userId() != before || demographicsMissing()) {
        if (page)
            page->table.refresh(currentUser);
        refresh();
        if (page && page->table.oneMinuteDeepItems.isEmpty() && page->table.hrvItems.isEmpty() &&
            demographicsMissing())
            validateUserDialog();
    }
}

void AssessmentView::validateUserDialog()
{
    auto *dialog = new AssessDialog(this);
    const int result = dialog->exec();
    delete dialog;
    // Cancel leaves the page only if the record is still incomplete.
    if (result == -1 && demographicsMissing() && document)
        document->assessmentLeave();
}

void AssessmentView::slot_Delete()
{
    OneAssessment *card = activeCard;
    if (!card || !card->session)
        return;
    card->hide();
    card->session->hide();
    // The id is copied first, since the record is reached through the session deleted next.
    // Clearing card->session keeps refresh(), which deletes the cards, from meeting a dead
    // pointer. The database row goes before refresh(), so that the list read there no longer has
    // it.
    const SessionId id = card->session->record ? card->session->record->sessionId : SessionId();
    delete card->session;
    card->session = nullptr;
    activeCard = nullptr;
    if (database)
        AssessmentTable::deleteRec(id, *database);
    refresh();
}

// Unscaled, a page 800 wide with cards at x 90 leaves 710, less than 980, so the cards become 710
// wide; with a 15 pixel scroll bar the texts get 785 - 90 = 695. A page 1200 wide leaves 1110, so
// cards and texts both have 980. Width is judged by the first card's x, which refresh() gives to
// both.
void AssessmentView::fitCards(QSize pageSize, int contentHeight)
{
    if (!oneMinuteDeepCard || !hrvCard)
        return;
    const int cardWidth = KyHiDPI(980);
    // Narrower pages cut the cards at their edge; a page that is wide enough
    // again gives them back their own width.
    const bool narrower = pageSize.width() - oneMinuteDeepCard->x() < cardWidth;
    // What the page's vertical bar covers cannot be read.
    int visible = pageSize.width();
    if (QScrollArea *area = scrollArea())
        if (contentHeight > pageSize.height())
            visible -= area->verticalScrollBar()->sizeHint().width();
    // The casts give both pointers one type, without which the braced list has no common element
    // type.
    for (OneAssessment *card :
         {static_cast<OneAssessment *>(oneMinuteDeepCard), static_cast<OneAssessment *>(hrvCard)}) {
        const int width = narrower ? pageSize.width() - card->x() : cardWidth;
        if (width != card->width())
            card->resize(width, card->height());
        if (card->graySquare)
            card->graySquare->fitTexts(std::min(card->width(), visible - card->x()));
    }
}

// size is what the view is to take on, eventSize the page area that shows it. The session is
// resized first because it may change this view's height, which is read back afterwards so that
// the last resize() does not undo it.
void AssessmentView::on_resize(QSize size, QSize eventSize)
{
    fitCards(eventSize, size.height());
    if (activeCard && activeCard->session) {
        OneSession *session = activeCard->session;
        session->on_resize(size);
        // A session with both graphs has set the height its page needs.
        if (session->pulseGraph)
            size.setHeight(height());
    }
    if (oneMinuteDeepCard && oneMinuteDeepCard->session && oneMinuteDeepCard->session->pulseGraph) {
        // The bar is switched off while the session's lower edge lies inside the page, and
        // otherwise comes when needed.
        const bool fits = oneMinuteDeepCard->session->geometry().bottom() < eventSize.height();
        setVerticalScrollPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
    resize(size);
}

// A null session matches no card; without that test it would equal the null session of an idle
// card.
OneAssessment *AssessmentView::cardOf(const OneSession *session) const
{
    for (OneAssessment *card :
         {static_cast<OneAssessment *>(oneMinuteDeepCard), static_cast<OneAssessment *>(hrvCard)})
        if (card && session && card->session == session)
            return card;
    return nullptr;
}

// Does nothing for a session that neither card holds. Treat the pointer as dead afterwards, since
// the card's closing step deletes the session.
void AssessmentView::finishSession(OneSession *session)
{
    if (OneAssessment *card = cardOf(session))
        card->slot_Finish();
}

void AssessmentView::reportSession(OneSession *session)
{
    if (OneAssessment *card = cardOf(session))
        card->slot_Report();
}

// The state is kept here too, so a view without a page still has one to read.
void AssessmentView::setLockState(int state)
{
    lockState = state;
    if (page)
        page->setLockState(state);
}

// The window's view mode decides when there is one; the view's own flag counts only without it.
bool AssessmentView::isRecording() const
{
    Viewmode *mode = document ? document->assessmentViewmode() : nullptr;
    return mode ? mode->isRecording() : recording;
}

void AssessmentView::setRecording(bool on)
{
    // Stored before the early return, so that isRecording() also works in a view without a window.
    recording = on;
    Viewmode *mode = document ? document->assessmentViewmode() : nullptr;
    if (!mode)
        return;
    if (on)
        mode->turnOnRecording();
    else
        mode->setRecording(Viewmode::NotRecording);
}

QScrollArea *AssessmentView::scrollArea()
{
    return page ? &page->scrollArea : nullptr;
}

void AssessmentView::setEditing(bool on)
{
    // The page keeps the opposite sense, hence the negation.
    if (page)
        page->notEditing = !on;
}

// Empty after refresh() or deleteCards(), as both clear activeCard.
QString AssessmentView::activeCardTitle() const
{
    return activeCard ? activeCard->titleAndSuffix() : QString();
}

QString AssessmentView::currentUserName() const
{
    const UserClass *user = this->user();
    if (!user)
        return QString();
    return user->identity().firstName + QLatin1Char(' ') + user->identity().lastName;
}

void AssessmentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

} // namespace KyAssess
