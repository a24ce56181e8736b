/*
 * Builds the assessment page inside the host's window and connects its parts. The scroll area
 * shows the view, the view's cards list what the tables hold, and sessions report back through the
 * page. A lock state goes outward in steps: setLockState notes it, a timer runs doLockAssessment,
 * and the signal passes it to the host. Size changes go inward through resizeEvent, which updates
 * the page size before the view lays itself out. The calculation is static and keeps no state
 * between calls.
 */
#include "kyassessment.h"

#include "assessmenthost.h"
#include "core/ccore.h"
#include "kymsgbox.h"
#include "oneassessment.h"
#include "onesession.h"
#include "statusandcontrol.h"
#include "usermodel.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

namespace KyAssess {

namespace {

UserId currentUserOf(AssessmentHost *host)
{
    UserModel *users = host ? host->assessmentUsers() : nullptr;
    const UserClass *user = users ? users->ptrUserAt(users->currentIdx()) : nullptr;
    return user ? user->userId() : UserId();
}

} // namespace

// The member order matters. A QScrollArea deletes the widget it holds, so the view is declared
// after it and is destroyed first, which takes it out of the area in time.
KyAssessment::KyAssessment(AssessmentHost *host)
    : QWidget(host ? host->assessmentWindow() : nullptr)
    , scrollArea(this)
    , table(host ? host->assessmentDatabase() : nullptr, currentUserOf(host), this)
    , view(host, this)
{
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setObjectName(QStringLiteral("Assessment"));
    if (QWidget *window = host ? host->assessmentWindow() : nullptr)
        connect(this, &KyAssessment::lockAssessment, window,
                [host](int state) { host->lockAssessment(state); });
    view.setup();
    setMinimumSize(800, 400);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The minimum size set above also bounds this call: a 600 by 300 window still gives a page of
    // 800 by 400.
    if (QWidget *window = parentWidget())
        setGeometry(0, 0, window->width(), window->height() + 30);
    view.pageSize = size();
    view.resize(width(), view.height());
    // The view takes the page's size: a frame around it would leave it two
    // pixels too large for the area, and a page that fits would scroll.
    scrollArea.setFrameShape(QFrame::NoFrame);
    scrollArea.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea.setWidget(&view);
    // The area must not size the view itself, because cards and sessions set the view's height
    // from their own content.
    scrollArea.setWidgetResizable(false);
    show();
}

KyAssessment::~KyAssessment()
{
    // A closing session reports to this page: the cards go while it is whole.
    view.deleteCards();
}

bool KyAssessment::homeButtonOk()
{
    if (!notEditing)
        KyMsgBox::information(nullptr, tr("Please Finish"), tr("Please finish editing"),
                              QMessageBox::Ok, QMessageBox::NoButton);
    return notEditing;
}

// Only the latest state counts when the timer fires. Calling this with 2 and then 1 in one go
// queues two timers, and both emit 1; the 2 is not sent.
void KyAssessment::setLockState(int state)
{
    // A state the window has or is about to get is not sent again: the card,
    // the session and the review each report idle when a recording closes.
    if (state == lockState && (m_lockQueued || state == m_lockSent))
        return;
    lockState = state;
    m_lockQueued = true;
    QTimer::singleShot(1, this, &KyAssessment::doLockAssessment);
}

void KyAssessment::doLockAssessment()
{
    // Both fields are updated before the signal, so a slot that calls setLockState again is
    // compared with the state now being sent.
    m_lockQueued = false;
    m_lockSent = lockState;
    emit lockAssessment(lockState);
}

void KyAssessment::on_stop_triggered()
{
    OneSession *session = view.activeCard ? view.activeCard->session : nullptr;
    if (!session || !session->manager || session->state < OneSession::Calibrating ||
        session->state > OneSession::Measuring)
        return;
    // on_Button reads just the "type" property while a core runs and does not keep the pointer, so
    // a temporary button can stand in for the panel's.
    QPushButton stop;
    stop.setProperty("type", StatusAndControl::Stop);
    session->on_Button(&stop);
}

void KyAssessment::resizeEvent(QResizeEvent *event)
{
    scrollArea.resize(event->size());
    view.pageSize = event->size();
    // The view grows with the page but is not shrunk here: a view of 1000 by 1500 on a page of
    // 1200 by 900 is passed 1200 by 1500.
    view.on_resize(QSize(std::max(view.width(), event->size().width()),
                         std::max(view.height(), event->size().height())),
                   event->size());
    QWidget::resizeEvent(event);
}

void KyAssessment::changeDemographic(int dateOfBirth, UserClass::Gender gender)
{
    UserModel *users = view.document ? view.document->assessmentUsers() : nullptr;
    UserClass *current = users ? users->ptrUserAt(users->currentIdx()) : nullptr;
    if (!current)
        return;
    UserClass::ConstMembers identity = current->identity();
    identity.dateOfBirth = dateOfBirth;
    identity.sex = gender;
    const UserClass changed(identity, *current);
    users->updateUser(changed, current->userId(), true);
    view.readUser();
}

KyAssessment::Computed KyAssessment::computeAssessment(const Merivo::ibi_t *first,
                                                       const Merivo::ibi_t *last,
                                                       Merivo::ChallengeLevels level,
                                                       Merivo::AssessmentIFeelGender gender,
                                                       int age, Merivo::AssessmentType type,
                                                       Merivo::ApplyCoherenceArtifact policy)
{
    Merivo::CCore core;
    core.openForCalcOnly(level, policy);
    const std::vector<Merivo::ibi_t> beats(first, last);
    Computed result;
    // An age of 7 is computed as 10 and one of 95 as 90. The kept beats are fetched after this
    // call and copied, because the core that holds them ends with the function.
    result.assessment = core.convertLiveToAssessment(&beats, std::clamp(age, 10, 90), gender, type);
    if (const std::vector<Merivo::ibi_t> *kept = core.getIbisResult())
        result.beats = QVector<Merivo::ibi_t>(kept->cbegin(), kept->cend());
    return result;
}

} // namespace KyAssess
