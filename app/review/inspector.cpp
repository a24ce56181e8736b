/*
 * Fills the User and Session pages of a tab widget from the user and summary models. setup()
 * builds both pages once; after that onSessionChanged() refills the session page and setUserId()
 * the user page. The session last given to onSessionChanged() is kept in m_session, and the
 * journal, date and time methods all work on it. A press on the date label opens DateTimeDialog,
 * which calls back into the inspector to shift the stored times and show them. The models, the tab
 * widget and the host may each be null, and the methods that use them check for it.
 */
#include "inspector.h"

#include "datetimedialog.h"
#include "formatting.h"
#include "inspectorhost.h"
#include "inspectormodel.h"
#include "journaltable.h"
#include "kylog.h"
#include "usermodel.h"
#include "viewmode.h"
#include "widgetstyle.h"

#include "ui_inspectorsession.h"
#include "ui_inspectoruser.h"

#include <QLocale>
#include <QPushButton>
#include <QTabWidget>

namespace {

const char kTimeFormat[] = "h:mm ap";

QString shortDate(const QDate &date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString timeOfDay(const QDateTime &when)
{
    return when.time().toString(QLatin1String(kTimeFormat));
}

// Labels of user data show their text as typed, never as markup.
void plain(std::initializer_list<QLabel *> labels)
{
    for (QLabel *label : labels)
        label->setTextFormat(Qt::PlainText);
}

// Plain frames and separator lines do not scale their own geometry.
void rescalePlainFrames(QWidget *page)
{
    // Labels derive from QFrame and are found here too. Comparing the meta object picks out the
    // objects that are exactly QFrame.
    for (QFrame *frame : page->findChildren<QFrame *>()) {
        if (frame->metaObject() == &QFrame::staticMetaObject)
            KyHiDPI::rescaleGeometry(frame, HighDPIEngine::GeometryOnly);
    }
}

// The forms give font sizes in points of the 72 dpi screen the panel was
// laid out on, that is in logical pixels.
void fontPointsToPixels(QWidget *page)
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
        QFont font = label->font();
        // A font already sized in pixels reports -1 points and is left alone, so a second run
        // would not scale it again.
        if (font.pointSize() > 0) {
            font.setPixelSize(int(double(KyHiDPI(font.pointSize()))));
            label->setFont(font);
        }
    }
}

void styleLines(std::initializer_list<QFrame *> lines)
{
    for (QFrame *line : lines)
        line->setStyleSheet(QStringLiteral("color: rgb(194,194,194)"));
}

void plainStyle(std::initializer_list<QWidget *> widgets)
{
    for (QWidget *widget : widgets)
        WidgetStyle(widget, WidgetStyle::Plain, 0, QColor(), nullptr, 0);
}

// The order of the tests matters, since a description can match several of them. The sensor type
// wins over the system, and the system type 3 over the software type: sensor type 1 with system
// type 3 gives "Kyrona Pro ".
QString deviceName(const DeviceDescription &device)
{
    if (device.sensorType == 3 || device.sensorType == 4)
        return QStringLiteral("Kyrona2");
    if (device.sensorType == 1 || device.sensorType == 2)
        return QStringLiteral("Kyrona Pro ");
    if (device.osType == 3) {
        switch (device.devType) {
        case 6:
            return QStringLiteral("Tranqo iPod");
        case 5:
            return QStringLiteral("Tranqo iPad");
        case 4:
            return QStringLiteral("Tranqo Phone");
        default:
            return QStringLiteral("Tranqo");
        }
    }
    if (device.softwareType == 1)
        return QStringLiteral("KyronaPC v1");
    if (device.devType == 9)
        return QStringLiteral("Kindle");
    if (device.osType == 4)
        return QStringLiteral("Android");
    return QStringLiteral("Unknown");
}

// Every value outside 1 to 3, 0 included, reads as "Highest".
QString levelName(int level)
{
    switch (level) {
    case 1:
        return QObject::tr("%1").arg(QObject::tr("Low"));
    case 2:
        return QObject::tr("%1").arg(QObject::tr("Medium"));
    case 3:
        return QObject::tr("%1").arg(QObject::tr("High"));
    default:
        return QObject::tr("%1").arg(QObject::tr("Highest"));
    }
}

} // namespace

Inspector::Inspector(UserModel *users, InspectorModel *summaries, QTabWidget *tabs)
    : QWidget(tabs)
    , m_users(users)
    , m_summaries(summaries)
    , m_tabs(tabs)
{
    // The panel itself shows nothing: its pages live in the tab widget.
    hide();
    setup();
}

// data() is null for a page that has already been destroyed, and deleting null does nothing.
Inspector::~Inspector()
{
    // The tab widget may already have freed the pages it held.
    delete m_sessionPage.data();
    delete m_userPage.data();
}

// A clock set in m_clock replaces the system time. DateTimeDialog measures its limits against this
// value.
QDateTime Inspector::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// The order counts: the forms come first, then the scaling, then whatever copies geometry or fonts
// from the forms, and last the first fill of the session page.
void Inspector::setup()
{
    m_sessionPage = new QWidget;
    m_userPage = new QWidget;
    m_sessionForm = std::make_unique<Ui_Session>();
    m_userForm = std::make_unique<Ui_User>();
    m_sessionForm->setupUi(m_sessionPage);
    m_userForm->setupUi(m_userPage);
    KyHiDPI::resize(m_sessionPage);
    KyHiDPI::resize(m_userPage);
    rescalePlainFrames(m_sessionPage);
    rescalePlainFrames(m_userPage);
    fontPointsToPixels(m_sessionPage);
    fontPointsToPixels(m_userPage);
    Ui_Session &s = *m_sessionForm;
    Ui_User &u = *m_userForm;
    // Read after scaling. setReadOnly() shifts the name from this position and setUserId() puts it
    // back there.
    m_nameGeometry = u.name->geometry();

    m_lockLabel = new KyLabel(m_userPage);
    m_lockLabel->setPixmap(KyPixmap(QStringLiteral(":/kyronaQt/resources/v3/mac/icn-lock-chart")));
    m_lockLabel->adjustSize();
    m_lockLabel->hide();

    connect(u.breathTime, &InspectorBreathLabel::breathPressed, this, &Inspector::breathReset);

    if (m_tabs) {
        // The user page has to be the first tab, because showUserPanel() selects it by index 0.
        m_tabs->addTab(m_userPage, tr("User"));
        m_tabs->addTab(m_sessionPage, tr("Session"));
        m_tabs->setGeometry(m_sessionPage->geometry());
        m_tabs->resize(int(double(KyHiDPI(m_sessionPage->width() + 5))),
                       int(double(KyHiDPI(3000))));
    }

    styleLines({s.endLine, s.challengeLine, s.startLine, s.dateLine, s.durationLine,
                s.durationBottomLine, s.avgCoherenceLine, s.avgCoherenceBottomLine,
                s.achievementLine, s.achievementBottomLine, s.deviceLine, u.dobLine, u.genderLine,
                u.firstSessionLine, u.lastSessionLine, u.databaseLine, u.databaseBottomLine});
    u.name->setStyleSheet(QStringLiteral("font: bold"));
    if (m_tabs) {
        m_tabs->setDocumentMode(false);
        m_tabs->setCurrentWidget(m_sessionPage);
    }
    setObjectName(QStringLiteral("Inspector"));
    m_session = SessionId();

    // The form's own journal label serves as a template: the new label takes over its geometry and
    // layout, and the original is hidden. The date label further down is replaced in the same way,
    // to get a label that reports presses.
    m_journalLabel = new InspectorJournalLabel(m_sessionPage);
    m_journalLabel->setGeometry(s.journal->geometry());
    m_journalLabel->setFrameShape(s.journal->frameShape());
    m_journalLabel->setAlignment(s.journal->alignment());
    m_journalLabel->setWordWrap(s.journal->wordWrap());
    // The entry is turned into rich text here, with its own characters
    // escaped.
    m_journalLabel->setTextFormat(Qt::RichText);
    m_journalButton = new QPushButton(m_sessionPage);
    connect(m_journalButton, &QPushButton::pressed, this, &Inspector::on_uiSessionAddJournal);
    WidgetStyle(m_journalButton, WidgetStyle::Body13, 11, QColor(), nullptr, 0);
    m_journalButton->setText(tr("Create Journal"));
    m_journalButton->adjustSize();
    // Button and label share one place, and setJournal() shows one of them at a time.
    m_journalButton->move(m_journalLabel->pos());
    m_journalLabel->show();
    s.journal->hide();
    m_journalButton->hide();

    s.longestCoherenceDuration->setPixmap(
        new KyPixmap(QStringLiteral(":/kyronaQt/resources/inspector-duration-display-mac-all")));
    s.longestCoherenceDuration->repaint();

    plainStyle({s.journalLabel,
                s.sessionDateLabel,
                s.sessionDate,
                s.challengeLabel,
                s.challenge,
                s.startTimeLabel_3,
                s.startTime,
                s.endTimeLabel,
                s.endTime,
                s.durationLabel,
                s.duration,
                s.avgCoherenceLabel,
                s.avgCoherence,
                s.achievementLabel,
                s.achievement,
                s.deviceLabel,
                s.device,
                s.longestCoherenceDuration,
                u.DOB,
                u.dobLabel,
                u.gender,
                u.genderLabel,
                u.firstSession,
                u.firstSessionLabel,
                u.lastSessionLabel,
                u.lastSession,
                u.dbFileNameLabel,
                u.dbFileName,
                u.email,
                u.name,
                u.breathTime,
                u.breathTimeLabel});
    WidgetStyle(m_journalLabel, WidgetStyle::Body13, 11, QColor(), nullptr, 0);
    // The journal label is not in this list because it has to show rich text.
    plain({u.name, u.email, u.DOB, u.gender, u.firstSession, u.lastSession, u.dbFileName,
           u.breathTime, s.sessionDate, s.challenge, s.startTime, s.endTime, s.duration,
           s.avgCoherence, s.achievement, s.device});

    m_dateLabel = new InspectorDateLabel(m_sessionPage);
    WidgetStyle(m_dateLabel, WidgetStyle::Body13, 11, QColor(), nullptr, 0);
    m_dateLabel->setTextFormat(Qt::PlainText);
    const QRect date = s.sessionDate->geometry();
    m_dateLabel->setGeometry(date.translated(0, int(double(KyHiDPI(9)))));
    m_dateLabel->setPalette(s.sessionDate->palette());
    m_dateLabel->setFont(s.sessionDate->font());
    m_dateLabel->show();
    s.sessionDate->hide();
    connect(m_dateLabel, &InspectorDateLabel::datePressed, this, &Inspector::changeDateTime);

    // Must stay last: it writes to the journal and date labels created above.
    onSessionChanged(SessionId());
}

void Inspector::onCloseInspectorDrawerButton()
{
    if (m_tabs)
        m_tabs->hide();
}

// Blocks further presses. onJournalAdded() enables the button again, as does setJournal() when it
// offers the button outside a recording.
void Inspector::on_uiSessionAddJournal()
{
    m_journalButton->setEnabled(false);
}

void Inspector::showUserPanel()
{
    if (m_tabs)
        m_tabs->setCurrentIndex(0);
}

// With no session, or the placeholder for a running recording, the page shows a message and empty
// fields. A stored session is filled from its summary entry.
void Inspector::onSessionChanged(SessionId session)
{
    Ui_Session &s = *m_sessionForm;
    m_journalLabel->clear();
    // Has to be set before setJournal(), which reads it to choose between label and button.
    m_session = session;
    if (session.isNull() || session == SessionId::kSessionRecordingInProgressId()) {
        // This label doubles as the message line of the page, and it is hidden again once a stored
        // session is shown.
        s.longestCoherenceDuration->show();
        s.longestCoherenceDuration->setText(session.isNull() ? tr("No Current Session")
                                                             : tr("Recording in Progress"));
        s.longestCoherenceDuration->repaint();
        for (QLabel *label : {s.device, s.challenge, s.duration, s.achievement, s.avgCoherence,
                              static_cast<QLabel *>(m_dateLabel), s.startTime, s.endTime})
            label->setText(QString());
        // A null text means there is no journal. During a recording the button to create one may
        // still appear; without a session it doesn't.
        setJournal(QString());
        return;
    }

    s.longestCoherenceDuration->setText(QString());
    // Without a model the fields show the values of a default entry.
    const InspectorModel::Cache cache =
        m_summaries ? m_summaries->entry(session) : InspectorModel::Cache();
    setJournal(m_summaries ? m_summaries->getJournal(session, false) : QString());
    s.challenge->setText(levelName(cache.level));
    s.device->setText(deviceName(cache.recordingDevice));
    const double seconds = cache.durationSecs.count();
    s.duration->setText(QString::asprintf("%02d:%02d", intMinutes(seconds), modSeconds(seconds)));
    s.avgCoherence->setText(QString::number(double(cache.averageCoherence), 'f', 1));
    s.achievement->setText(QString::number(cache.achievementScore));
    // The length is cut to whole seconds, as the end time is worked out from it.
    showSessionTimes(QDateTime::fromSecsSinceEpoch(qint64(cache.startedAt)), qint64(seconds));
    s.longestCoherenceDuration->hide();
}

// Used when a session is selected and after its start was moved. The end is start plus length, so
// a session that starts at 11:50 pm and lasts 20 minutes ends at 12:10 am, while the date shown
// remains that of the start.
void Inspector::showSessionTimes(const QDateTime &start, qint64 durationSeconds)
{
    m_dateLabel->setText(shortDate(start.date()));
    m_sessionForm->startTime->setText(timeOfDay(start));
    m_sessionForm->endTime->setText(timeOfDay(start.addSecs(durationSeconds)));
}

void Inspector::setUserId()
{
    Ui_User &u = *m_userForm;
    UserClass *user = m_users ? m_users->userAt(m_users->currentIdx()) : nullptr;
    // Stands in when no user is selected, so the page can be filled with default values and needs
    // no null checks. It is static because user and who still point to it further down.
    static UserClass noUser;
    if (!user)
        user = &noUser;
    const UserClass::ConstMembers &who = user->identity();

    setTabOrder(u.name, u.DOB);
    setTabOrder(u.DOB, u.gender);
    setTabOrder(u.gender, u.email);

    u.name->setText(who.firstName + QLatin1Char(' ') + who.lastName);
    QString email = who.email;
    // A long address gets a carriage return after the @; one of 15 characters or fewer stays as it
    // is.
    if (email.size() >= 16)
        email.replace(QLatin1Char('@'), QStringLiteral("@\r"));
    u.email->setText(email);

    // This date stands for "not given", and the caption is blanked together with the value.
    if (who.dateOfBirth == 19700101) {
        u.dobLabel->setText(QString());
        u.DOB->setText(QString());
    } else {
        u.dobLabel->setText(tr("Date of Birth:"));
        const int dob = who.dateOfBirth;
        // The date is stored as one decimal number: 19850214 splits into 1985, 2 and 14. Digits
        // that form no real date leave the value empty but keep the caption.
        const QDate born(dob / 10000, dob / 100 % 100, dob % 100);
        u.DOB->setText(born.isValid() ? shortDate(born) : QString());
    }

    // With -1 both caption and value are empty. Values other than 0 and 1 leave just the value
    // empty.
    u.genderLabel->setText(who.sex == -1 ? QString() : tr("Gender:"));
    u.gender->setText(who.sex == 0 ? tr("Male") : who.sex == 1 ? tr("Female") : QString());

    updateFirstLastSession();

    if (m_summaries) {
        u.dbFileName->setText(m_summaries->getDbFileWithoutPath());
        u.dbFileName->setToolTip(m_summaries->databasePath());
    }
    u.breathTime->setToolTip(tr("Press to reset"));
    m_dateLabel->setToolTip(tr("Press to change date/time"));
    updateBreathTime(user->getBreathCycleTimeMSecs());

    // The panel is reused for different users, so a writable one has to undo what setReadOnly()
    // did to the lock and the name. The journal button is not restored here; setJournal() decides
    // about it.
    if (user->isReadOnly()) {
        setReadOnly();
    } else {
        m_lockLabel->hide();
        u.name->setGeometry(m_nameGeometry);
    }
}

// Hides the QWidget method of the same name: called on an Inspector, it refreshes the two dates
// and requests no repaint of the panel.
void Inspector::update()
{
    updateFirstLastSession();
}

// Without models or a current user the method returns early and the texts shown before remain.
void Inspector::updateFirstLastSession()
{
    if (!m_users || !m_summaries)
        return;
    const UserId user = m_users->userIdx2userId(m_users->currentIdx());
    if (user.isNull())
        return;
    long first = 0;
    long last = 0;
    m_summaries->getFirstAndLastSession(user, first, last);
    // A time of 0 means there is no such session and gives an empty text, not the date of the
    // epoch.
    const auto shown = [](long t) {
        return t == 0 ? QString()
                      : QLocale::system().toString(QDateTime::fromSecsSinceEpoch(t),
                                                   QLocale::ShortFormat);
    };
    m_userForm->firstSession->setText(shown(first));
    m_userForm->lastSession->setText(shown(last));
}

void Inspector::updateBreathTime(double seconds)
{
    m_userForm->breathTime->setText(QString::number(modSeconds(seconds)) + tr(" seconds"));
}

// Puts the lock where the name began and moves the name to its right. The position is always
// worked out from m_nameGeometry, so repeated calls, such as from onLogin() and then setUserId(),
// don't push the name further.
void Inspector::setReadOnly()
{
    QLabel *name = m_userForm->name;
    const QRect form = m_nameGeometry;
    const QSize lock = m_lockLabel->size();
    // Centres the lock on the name: with top 20, height 30 and a lock 16 high it goes to 20 + 15 -
    // 8 = 27.
    m_lockLabel->move(form.left(), form.top() + form.height() / 2 - lock.height() / 2);
    m_lockLabel->show();
    QRect moved = form;
    moved.moveLeft(form.left() + lock.width() + int(KyHiDPI::scaled5()));
    name->setGeometry(moved);
    m_journalButton->hide();
}

// No current user counts as not read-only.
bool Inspector::currentUserReadOnly() const
{
    const UserClass *user = m_users ? m_users->userAt(m_users->currentIdx()) : nullptr;
    return user && user->isReadOnly();
}

// Without a host or a view mode the answer is no, so setJournal() then enables the button it
// shows.
bool Inspector::isRecording() const
{
    const Viewmode *mode = m_host ? m_host->getViewmode() : nullptr;
    return mode && mode->isRecording();
}

// Null and empty texts differ here. Null means there is no journal and leads to the button, or to
// nothing if there is no session or the user is read-only. An empty text is a journal without
// content and shows the label.
void Inspector::setJournal(const QString &text)
{
    if (!text.isNull()) {
        m_journalButton->hide();
        m_journalLabel->setText(JournalTable::convertContentToHTML(text, true));
        m_journalLabel->show();
    } else {
        if (m_session.isNull() || currentUserReadOnly()) {
            m_journalButton->hide();
        } else {
            m_journalButton->show();
            // During a recording the enabled state is left alone, so a button disabled by a press
            // stays disabled until onJournalAdded() is called.
            if (!isRecording())
                m_journalButton->setEnabled(true);
        }
        m_journalLabel->hide();
    }
    // The label gets the session in both cases, so it doesn't keep the previous one while hidden.
    m_journalLabel->setSessionId(m_session);
}

// The button is enabled whichever session the entry belongs to, but the text is shown only for the
// session in view.
void Inspector::onJournalAdded(const JournalRecord &record)
{
    m_journalButton->setEnabled(true);
    // Null content becomes an empty text that is not null; otherwise setJournal() would offer to
    // create a journal that already exists.
    if (record.sessionId == m_session)
        setJournal(record.content.isNull() ? QStringLiteral("") : record.content);
}

void Inspector::onJournalRemoved(const JournalRecord &record)
{
    if (record.sessionId == m_session)
        setJournal(QString());
}

// Applies the read-only look and never takes it back; that happens in setUserId() for a writable
// user.
void Inspector::onLogin(bool, int, QString, bool readOnly)
{
    if (readOnly)
        setReadOnly();
}

void Inspector::changeDateTime()
{
    // Neither an empty selection nor a running recording has a stored start that could be moved.
    if (m_session.kind() != SessionId::StoredSession) {
        Ky::warn() << "attempt to set date/time for no session";
        return;
    }
    DateTimeDialog dialog(this);
    // exec() returns after the dialog has closed, so the dialog can live on the stack while it
    // calls back into the inspector.
    dialog.exec();
}

// A null result tells DateTimeDialog that there is nothing to edit.
QDateTime Inspector::getSessionDateTime()
{
    if (m_session.isNull() || !m_summaries)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(qint64(m_summaries->entry(m_session).startedAt));
}

// The model takes a shift in seconds, not a new time: moving a start from 10:00 back to 9:30 gives
// -1800. On false the dialog shows the stored times again.
bool Inspector::resetSessionTimes(const QDateTime &newStart)
{
    if (!m_summaries)
        return false;
    const qint32 delta =
        qint32(newStart.toSecsSinceEpoch()) - qint32(m_summaries->entry(m_session).startedAt);
    return m_summaries->resetSessionTimesByDelta(m_session, delta);
}
