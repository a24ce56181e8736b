/*
 * Keeps a status strip and an assessment panel in one container, of which controller() shows one
 * at a time. Live data comes in two ways: beats reach onIbi(), which averages the heart rate and
 * runs the clock, and scores reach onScore(), which stores them for onUpdate() to turn into tones,
 * bubble, shares and totals. A stored session instead fills the same labels through
 * setValuesForSession(). The view mode decides the buttons: setButtonStates() maps it to a
 * ButtonState and handleButtons() applies that. Counts and times build up from score to score, so
 * reset() has to run before a new session starts.
 */
#include "statusandcontrol.h"

#include "backgroundwidget.h"
#include "coherencebar.h"
#include "inspectormodel.h"
#include "kylog.h"
#include "kysound.h"
#include "kywidgets.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "sensormanager.h"
#include "striphost.h"
#include "tcpxml.h"
#include "ui_assess.h"
#include "ui_statusandcontrol.h"
#include "userclass.h"
#include "usermodel.h"
#include "usersettings.h"
#include "widgetstyle.h"

#include <QApplication>
#include <QSpinBox>
#include <QTime>

#include <cmath>

namespace {

const char kMuteImage[] = ":/kyronaQt/resources/volumeButton(MUTE)";
const char kVolumeImage[] = ":/kyronaQt/resources/volumeButton";
const char kBubbleOff[] = ":/kyronaQt/resources/coherenceBubble(OFF)";
const char kTransparent[] = "background: rgba(0,0,0,0)";

// Asked again at each decision and not cached; while it is true, setButtonStates() and readOnly()
// disable both buttons whatever state was wanted.
bool sensorBusy()
{
    return SensorManager::getInstance()->busy();
}

// Changes the pixel size on a copy of the widget's current font, so its other font attributes stay
// as they were.
void applyPixelSize(QWidget *widget, int size)
{
    WidgetStyle(widget, WidgetStyle::Plain, 0, QColor(), nullptr, 0);
    QFont font = widget->font();
    font.setPixelSize(size);
    widget->setFont(font);
}

QString percentText(int value)
{
    return QString::number(value) + QLatin1Char('%');
}

} // namespace

StripHost::~StripHost() = default;

// Clock ------------------------------------------------------------------------

Clock::Clock(StatusAndControl *owner)
    : strip(owner)
{}

// Shows the counter first and then moves it on, so between ticks the counter holds the time of the
// next tick. Started by a beat at 800 ms, the label shows 00:00:00 and the counter goes to 1800.
// onIbi() relies on this when it compares a beat's time with the counter.
void Clock::onTimer()
{
    strip->form()->sessionTime->setText(StatusAndControl::clockText(counter));
    strip->repaintBackground();
    emit currentTime(counter);
    counter += 1000;
}

// Hours are split off because a QTime wraps at 24 hours. 90061000 ms gives 25 hours and a rest of
// 61000 ms, so the text is "25:01:01". The rest stays below 3600000 and fits an int.
QString StatusAndControl::clockText(qint64 ms)
{
    const qint64 hours = ms / 3600000;
    const QTime rest = QTime(0, 0).addMSecs(int(ms % 3600000));
    return QStringLiteral("%1:").arg(hours, 2, 10, QLatin1Char('0')) +
           rest.toString(QStringLiteral("mm:ss"));
}

// The strip ----------------------------------------------------------------------

StatusAndControl::StatusAndControl(InspectorModel *model, QWidget *container, StripHost *window)
    : QObject(dynamic_cast<QObject *>(window))
    , m_container(container)
    , m_strip(new QWidget(container))
    , m_form(new Ui_StatusAndControlClass)
    , m_assess(new AssessData(this))
    , m_clock(this)
    , m_window(window)
    , m_mutePixmap(QString::fromLatin1(kMuteImage))
    , m_volumePixmap(QString::fromLatin1(kVolumeImage))
    , m_muteIcon(m_mutePixmap)
    , m_volumeIcon(m_volumePixmap)
{
    // The form has to be filled before the lines below: the panel's setup takes its size from the
    // strip, and reset() writes to the form's labels.
    m_form->setupUi(m_strip);
    m_assess->setup();
    KyHiDPI::rescaleGeometry(container, HighDPIEngine::GeometryOnly);

    m_form->recordSessionButton->setIcon(
        QIcon(KyPixmap(QStringLiteral(":/kyronaQt/resources/actions/active/play_button-active"))));
    // The object name is part of the icon's resource path in changeImage(), so renaming the button
    // breaks its pictures.
    m_form->recordSessionButton->setObjectName(QStringLiteral("play"));
    m_form->stopButton->setIcon(
        QIcon(KyPixmap(QStringLiteral(":/kyronaQt/resources/actions/active/stop_button-active"))));
    m_form->stopButton->setObjectName(QStringLiteral("stop"));

    for (QWidget *value : {static_cast<QWidget *>(m_form->coherenceValue),
                           static_cast<QWidget *>(m_form->achievement)})
        applyPixelSize(value, 13);
    m_model = model;
    m_form->loCoherence->clear();
    m_form->medCoherence->clear();
    m_form->hiCoherence->clear();
    const KyPixmap frame(QStringLiteral(":/kyronaQt/resources/lower_widget_frame_21x81"));
    for (RLabel *value :
         {m_form->sessionTime, m_form->averageHRT, m_form->coherenceWidget, m_form->achievement})
        value->setPixmap(frame);

    PreferencesModel *settings = UserSettings::store();
    // Without a settings store the strip starts with sound on.
    m_muted = settings && settings->get(QStringLiteral("Mute")).toBool();
    showMuteIcon();
    m_appletConnected = false;
    emit muteChange(m_muted);

    m_tcp = Tcpxml::getInstance(nullptr, false, 20480);
    connect(m_tcp, &Tcpxml::appletStarted, this, &StatusAndControl::onAppletStarted);
    connect(m_tcp, &Tcpxml::lastAppletClosed, this, &StatusAndControl::onLastAppletClosed);

    m_hundredPlayed = false;
    reset();
    m_recordingAllowed = true;
    m_buttonSet = 1;

    // The click goes to the window and changes nothing in the strip itself; the buttons follow
    // when setButtonStates() is called with the new mode.
    connect(m_form->recordSessionButton, &QPushButton::clicked, this,
            [this] { m_window->startRecording(); });
    for (QPushButton *button : {static_cast<QPushButton *>(m_form->recordSessionButton),
                                static_cast<QPushButton *>(m_form->stopButton)}) {
        // The button is captured, so the handlers get it as an argument and need not fall back on
        // sender().
        connect(button, &QPushButton::pressed, this, [this, button] { onButtonPressed(button); });
        connect(button, &QPushButton::released, this, [this, button] { onButtonReleased(button); });
    }
    connect(m_form->stopButton, &QPushButton::clicked, this,
            [this] { m_window->stopRecordingOrReplaying(); });
    m_window->connectSessionStop(this, [this] { onStop(); });
    connect(m_form->muteButton, &QPushButton::clicked, this, &StatusAndControl::onMuteButton);

    // Without a view mode the buttons keep the state the form gave them.
    if (Viewmode *mode = m_window->getViewmode())
        setButtonStates(*mode);

    // Has to come before the loop over the three shares, which are in this list too: run
    // afterwards, it would set their 11 pixels back to 12.
    for (QWidget *caption :
         {static_cast<QWidget *>(m_form->sessionTime), static_cast<QWidget *>(m_form->averageHRT),
          static_cast<QWidget *>(m_form->loCoherence), static_cast<QWidget *>(m_form->medCoherence),
          static_cast<QWidget *>(m_form->hiCoherence),
          static_cast<QWidget *>(m_form->label_Coherence),
          static_cast<QWidget *>(m_form->label_Achievement),
          static_cast<QWidget *>(m_form->label_Session_Time),
          static_cast<QWidget *>(m_form->label_Avg_HR), static_cast<QWidget *>(m_form->startLabel),
          static_cast<QWidget *>(m_form->stopLabel), static_cast<QWidget *>(m_form->label_4)})
        applyPixelSize(caption, 12);
    // "100%" is wider than its 30-px label in the stand-in face at 12 px: the
    // shares take its condensed cut one pixel smaller.
    for (QLabel *share : {m_form->loCoherence, m_form->medCoherence, m_form->hiCoherence}) {
        QFont font = share->font();
        font.setStretch(QFont::SemiCondensed);
        font.setPixelSize(11);
        share->setFont(font);
    }
}

StatusAndControl::~StatusAndControl()
{
    // Only the form object is freed here. The widgets it points to are children of the strip,
    // which the container owns, and the assessment data is a child of this object.
    delete m_form;
}

void StatusAndControl::repaintBackground()
{
    // The strip shows what changed: the background and the other parts
    // repaint themselves when they change, and a framed value whose text
    // changed since it was drawn repaints its frame. Drawing the whole strip
    // at each tick of the clock gave the same picture.
    for (RLabel *value :
         {m_form->sessionTime, m_form->averageHRT, m_form->coherenceWidget, m_form->achievement})
        value->refresh();
}

// Setting the pointer to null keeps a later paint from using the freed brush and lets this run
// twice in a row. The base class update() is named in full because the bar has its own update(),
// which takes shares.
void StatusAndControl::clearBar()
{
    delete m_form->coherenceBar->brush;
    m_form->coherenceBar->brush = nullptr;
    m_form->coherenceBar->QWidget::update();
}

// Undoes the connection that onIbi() makes, and may be called when the clock is not running. The
// counter is left alone: until reset() or onStop() sets it to zero, onIbi() will not start the
// timer again.
void StatusAndControl::stopClock()
{
    m_clock.timer.stop();
    disconnect(&m_clock.timer, &QTimer::timeout, &m_clock, &Clock::onTimer);
}

void StatusAndControl::showMuteIcon()
{
    m_form->muteButton->setIcon(m_muted ? m_muteIcon : m_volumeIcon);
}

void StatusAndControl::setBubble(const QString &name)
{
    m_form->coherenceBubble->setPixmap(KyPixmap(name));
}

void StatusAndControl::setShares(int low, int medium, int high)
{
    m_form->loCoherence->setText(percentText(low));
    m_form->medCoherence->setText(percentText(medium));
    m_form->hiCoherence->setText(percentText(high));
}

// Brings labels and running totals back to an empty session. The timer is not stopped here;
// stopClock() does that.
void StatusAndControl::reset()
{
    m_scoreCount = 0;
    m_achievementTotal = 0;
    m_coherence = 0;
    // All four counts: a level-3 count left over would skew the next
    // session's shares.
    for (double &count : m_levelCounts)
        count = 0;
    m_form->label_Avg_HR->setText(tr("Current HR"));
    m_form->sessionTime->setText(QString());
    m_form->averageHRT->setText(QString());
    m_form->loCoherence->clear();
    m_form->medCoherence->clear();
    m_form->achievement->setText(QString());
    m_form->coherenceValue->clear();
    m_form->hiCoherence->clear();
    clearBar();
    setBubble(QString::fromLatin1(kBubbleOff));
    repaintBackground();
    // Zero means that no score has come yet: onScore() takes the next score's time as the start of
    // the session's score time.
    m_firstScoreTime = 0;
    m_heartRateWindow.clear();
    m_hundredPlayed = false;
    // Zero lets the next tone through without waiting for the three-second gap.
    m_lastToneTime = 0;
    m_accumulated = 0;
    m_rememberedLevel = 0;
    m_level = 0;
    // Zero is the sign for onIbi() to start the clock at the next beat.
    m_clock.counter = 0;
}

void StatusAndControl::handleButtons(ButtonState state)
{
    switch (state) {
    case ButtonsDisabled:
        m_form->stopButton->setEnabled(false);
        m_form->recordSessionButton->setEnabled(false);
        break;
    case ButtonsIdle: {
        m_form->stopButton->setEnabled(false);
        // Without a user model recording is allowed. With one, an index below -1 is passed on as
        // -1, and a read-only user cannot record.
        bool readOnlyUser = false;
        if (UserModel *users = m_window->getUserModel())
            readOnlyUser = users->userAt(std::max(users->currentIdx(), -1))->isReadOnly();
        m_form->recordSessionButton->setEnabled(!readOnlyUser);
        break;
    }
    case ButtonsRunning:
        m_form->stopButton->setEnabled(true);
        m_form->recordSessionButton->setEnabled(false);
        break;
    }
}

// Brings soundtrack, values and buttons in line with the view mode. It does not change the mode,
// so a caller that switches modes has to do so first and then pass the result.
void StatusAndControl::setButtonStates(Viewmode viewmode)
{
    // A busy sensor overrides the state each case asks for, so the cases below need not test for
    // it.
    const auto buttons = [this](ButtonState state) {
        handleButtons(sensorBusy() ? ButtonsDisabled : state);
    };
    switch (viewmode.recording()) {
    case Viewmode::NotRecording:
        // The labels are not cleared here, so the values of the session just ended stay in view.
        stopClock();
        m_window->stopStripSoundtrack();
        buttons(ButtonsIdle);
        break;
    case Viewmode::RecordingSessionView:
        // Clears the last session's counts before the first new beat or score can add to them.
        reset();
        buttons(ButtonsRunning);
        break;
    case Viewmode::RecordingAppletView:
        m_window->setWebPageShown();
        reset();
        buttons(ButtonsRunning);
        break;
    // An assessment leaves the strip's values and buttons as they are.
    case Viewmode::RecordingAssessment:
        break;
    // Replaying does not call reset() here, unlike the two recording cases above.
    case Viewmode::ReplayingSessionView:
    case Viewmode::ReplayingOtherView:
        m_window->startStripSoundtrack();
        buttons(ButtonsRunning);
        break;
    }
    if (viewmode.widget() == Viewmode::ProgressView)
        setBubble(QString::fromLatin1(kBubbleOff));
    emit statusAndControlButtonStateChanged(viewmode);
}

void StatusAndControl::processRecordSessionButton()
{
    Viewmode *mode = m_window->getViewmode();
    if (!mode)
        return;
    // From the progress view the session tab is brought up first, before the mode is switched to
    // recording.
    if (mode->widget() == Viewmode::ProgressView)
        m_window->showSessionTab();
    mode->turnOnRecording();
    setButtonStates(*mode);
}

// Touches the button's picture only; no recording is started from here.
void StatusAndControl::recordButton()
{
    if (sensorBusy())
        return;
    changeImage(m_form->recordSessionButton, ToolbarButtonStates::Down);
    changeImage(m_form->recordSessionButton, ToolbarButtonStates::Active);
}

void StatusAndControl::stopButton()
{
    if (sensorBusy())
        return;
    changeImage(m_form->stopButton, ToolbarButtonStates::Down);
    changeImage(m_form->stopButton, ToolbarButtonStates::Active);
}

// Passing false does not guarantee an enabled record button: the idle state still checks whether
// the current user is read-only. The stop button is disabled either way.
void StatusAndControl::readOnly(bool readOnly)
{
    handleButtons(sensorBusy() || readOnly ? ButtonsDisabled : ButtonsIdle);
}

// The value is taken only while button set 1 is chosen, as it is after construction; with another
// set the call does nothing.
void StatusAndControl::enableRecording(bool enable)
{
    if (m_buttonSet == 1)
        m_recordingAllowed = enable;
}

void StatusAndControl::setButtonSet(int set)
{
    m_buttonSet = set;
}

// Builds the path from the state, used twice, and the button's object name: the record button with
// Down gives "actions/down/play_button-down". A null button is ignored, which covers a failed cast
// of sender() in the two handlers below.
void StatusAndControl::changeImage(QPushButton *button, ToolbarButtonStates::ButtonStates state)
{
    if (!button)
        return;
    QString folder;
    switch (state) {
    case ToolbarButtonStates::Active:
        folder = QStringLiteral("active");
        break;
    case ToolbarButtonStates::Inactive:
        folder = QStringLiteral("inactive");
        break;
    case ToolbarButtonStates::Down:
        folder = QStringLiteral("down");
        break;
    }
    const QString name = QStringLiteral(":/kyronaQt/resources/actions/") + folder +
                         QLatin1Char('/') + button->objectName() + QStringLiteral("_button-") +
                         folder;
    button->setIcon(QIcon(KyPixmap(name)));
}

void StatusAndControl::onButtonPressed(QPushButton *button)
{
    // sender() gives a button only when this runs as a slot called by that button's signal; the
    // connections made in this class pass the button instead.
    if (!button)
        button = qobject_cast<QPushButton *>(sender());
    changeImage(button, ToolbarButtonStates::Down);
}

void StatusAndControl::onButtonReleased(QPushButton *button)
{
    if (!button)
        button = qobject_cast<QPushButton *>(sender());
    changeImage(button, ToolbarButtonStates::Active);
}

void StatusAndControl::sessionSelected(SessionId sessionId)
{
    setValuesForSession(sessionId);
}

// Does nothing while a replay is running, so a second click cannot restart it. The signal goes out
// last, when mode and buttons are already set for replaying.
void StatusAndControl::onPlayButtonClicked()
{
    Viewmode *mode = m_window->getViewmode();
    if (!mode || mode->isReplaying())
        return;
    mode->turnOnReplaying();
    setButtonStates(*mode);
    emit playButtonPressed();
}

void StatusAndControl::onStop()
{
    if (Viewmode *mode = m_window->getViewmode())
        setButtonStates(*mode);
    // Stops the clock even if there is no view mode or the mode does not count as stopped yet.
    // With the counter at zero, the next session's first beat starts the clock afresh.
    stopClock();
    m_clock.counter = 0;
}

// Takes the interval and the time in milliseconds. A beat with a positive artifact leaves the
// shown heart rate as it was, but still drives the clock below.
void StatusAndControl::onIbi(int interval, int artifact, int time)
{
    if (artifact <= 0) {
        // 333 to 2000 ms is about 180 down to 30 beats per minute. A beat outside is passed on
        // with artifact 1, and addMovAvg() decides whether it counts.
        const bool outside = interval < 333 || interval > 2000;
        const Merivo::ibi_t beat(double(interval), Merivo::ibi_t::kResampled, outside ? 1 : 0);
        m_form->averageHRT->setText(QString::number(addMovAvg(beat, duration(time / 1000.0))));
    }
    // Puts the caption back after setValuesForSession() has changed it to the average of a stored
    // session.
    m_form->label_Avg_HR->setText(tr("Current HR"));

    Viewmode *mode = m_window->getViewmode();
    const bool stopping = mode && mode->stoppingState == Viewmode::StopRequested;
    // The first beat starts the clock at its own time. Once a stop has been requested, a late beat
    // must not start it again.
    if (m_clock.counter == 0 && !stopping) {
        m_clock.counter = time;
        // The unique connection keeps a repeated start from making each tick count twice.
        connect(&m_clock.timer, &QTimer::timeout, &m_clock, &Clock::onTimer, Qt::UniqueConnection);
        m_clock.timer.start(1000);
        // Shows the time at once; otherwise the label would stay empty for the first second.
        m_clock.onTimer();
    } else if (time - m_clock.counter > 900 && !(mode && mode->isReplaying())) {
        // Pulls a lagging clock forward to the beat. With the counter at 5000, a beat at 5950 sets
        // it to 5950, while one at 5900 changes nothing. A clock that runs ahead is not set back,
        // and a replay is left alone.
        m_clock.counter = time;
    }
}

// Returns the mean heart rate over the last five seconds, rounded, or 0 when no beat is left in
// that window. The list runs from newest to oldest, which assumes that times do not go backwards.
int StatusAndControl::addMovAvg(Merivo::ibi_t beat, duration now)
{
    const double at = now.count();
    // A beat removed by the user is dropped in any case; one that is out of range or an outlier is
    // kept if its type says it was accepted. A dropped beat still ages the window by its time.
    const bool dropped = beat.artifact == Merivo::ibi_t::kUserRemoved ||
                         ((beat.artifact == Merivo::ibi_t::kOutOfRange ||
                           beat.artifact == Merivo::ibi_t::kOutlier) &&
                          beat.type != Merivo::ibi_t::kAccepted);
    if (!dropped)
        m_heartRateWindow.push_front({beat, at});

    // The front entry is the newest, so if it is too old, all the others are as well.
    if (!m_heartRateWindow.empty() && m_heartRateWindow.front().time < at - 5.0) {
        m_heartRateWindow.clear();
        return 0;
    }
    m_heartRateWindow.remove_if([at](const Beat &entry) { return entry.time < at - 5.0; });

    float sum = 0;
    int count = 0;
    for (const Beat &entry : m_heartRateWindow) {
        // Averages rates, not intervals: 600 ms and 1000 ms give 100 and 60, so 80, where the mean
        // interval of 800 ms would give 75. An interval near zero counts as rate 0, which avoids
        // the division but still lowers the mean.
        sum += entry.beat.ibi < 0.1 ? 0.0f : float(60000.0 / entry.beat.ibi);
        ++count;
    }
    return count == 0 ? 0 : int(std::lround(sum / count));
}

void StatusAndControl::onScore(int level, int accumulated, float coherence, float, int *, int time)
{
    m_level = level;
    m_coherence = coherence;
    m_accumulated = accumulated;
    if (m_firstScoreTime == 0)
        m_firstScoreTime = time;
    // Score time runs from the first score, which itself gets 0. onUpdate() measures the gap
    // between tones in this time.
    m_scoreTime = time - m_firstScoreTime;
    onUpdate();
}

void StatusAndControl::onUpdate()
{
    // The level counts hold levels 0 to 3; anything else is no level.
    if (m_level < 0 || m_level > 3) {
        repaintBackground();
        return;
    }

    KySound *sound = m_window->sound();
    // No tones are played while an applet is connected, when muted, or when the window has no
    // sound or its soundtrack is not ready. The values below are updated all the same.
    if (!m_appletConnected && !m_muted && m_window->isSoundtrackOK() && sound) {
        const bool hundred = m_accumulated >= 100 && !m_hundredPlayed;
        // A tone is due when the level changes, when 100 points are first reached, or at each
        // score if the sound is not limited to changes.
        const bool due =
            m_level != m_rememberedLevel || hundred || !sound->getPlayTonesOnChangeOnlyFlag();
        // Tones keep more than three seconds apart: after one at 4000 ms the next can come only
        // past 7000.
        if (due && (m_lastToneTime == 0 || m_scoreTime > m_lastToneTime + 3000)) {
            m_lastToneTime = m_scoreTime;
            KySound::Type type = KySound::Hi;
            if (hundred) {
                // Marked only when the tone really plays, so a hundred held back by the gap is
                // tried again at the next score. reset() makes it possible again for the next
                // session.
                m_hundredPlayed = true;
                type = KySound::Pt100;
            } else if (m_level == 0) {
                type = KySound::Lo;
            } else if (m_level == 1) {
                type = KySound::Med;
            }
            sound->play(type);
        }
    }
    // Remembered even if no tone was played, so a level change that fell within the gap is not
    // sounded later.
    m_rememberedLevel = m_level;

    switch (m_level) {
    case 0:
        setBubble(QStringLiteral(":/kyronaQt/resources/coherenceBubble(RED01)"));
        break;
    case 1:
        setBubble(QStringLiteral(":/kyronaQt/resources/coherenceBubble(BLUE01)"));
        break;
    case 2:
        setBubble(QStringLiteral(":/kyronaQt/resources/coherenceBubble(GREEN01)"));
        break;
    default:
        // Level 3 is counted but has no colour of its own.
        setBubble(QString::fromLatin1(kBubbleOff));
        break;
    }

    m_scoreCount += 1;
    // The range check at the top keeps this index within the four counts.
    m_levelCounts[m_level] += 1;

    // Level 3 adds to the total but has no share, so the three can sum to less than 1. One score
    // at each of the four levels gives 0.25 three times.
    double shares[3];
    for (int i = 0; i < 3; ++i)
        shares[i] = m_levelCounts[i] / m_scoreCount;
    int low = 0;
    int medium = 0;
    int high = 0;
    // Only the medium and high percentages go in; the whole numbers for all three labels come back
    // through the last arguments.
    InspectorModel::roundShares(100 * shares[1], 100 * shares[2], low, medium, high);
    setShares(low, medium, high);
    m_form->coherenceBar->update(shares);

    const float score = float(PrimaryTable::Gamification::coherenceScore(m_coherence, true));
    // The total adds unrounded scores and is rounded only for display: three scores of 1.4 make
    // 4.2, shown as 4.
    m_achievementTotal += score;
    m_form->coherenceValue->setText(QString::number(double(score), 'f', 1));
    m_form->achievement->setText(QString::number(std::lround(m_achievementTotal)));
    repaintBackground();
}

// Replaces the live values with those of a stored session. The running counts are not touched, so
// they still belong to the last live session.
void StatusAndControl::setValuesForSession(SessionId sessionId)
{
    if (sessionId.isNull()) {
        m_form->sessionTime->setText(QString());
        m_form->averageHRT->setText(QString());
        m_form->loCoherence->clear();
        m_form->medCoherence->clear();
        m_form->hiCoherence->clear();
        m_form->coherenceValue->clear();
        clearBar();
        repaintBackground();
        return;
    }
    if (!m_model)
        return;
    int low = 0;
    int medium = 0;
    int high = 0;
    double heartRate = 0;
    InspectorModel::duration length(0);
    float coherence = 0;
    int achievement = 0;
    // A negative result means there are no values to show, and the labels keep what they had.
    if (m_model->getStatusValues(sessionId, low, medium, high, heartRate, length, coherence,
                                 achievement) < 0)
        return;
    // The length is in seconds and clockText() takes milliseconds; widening before the
    // multiplication keeps long sessions from overflowing an int.
    m_form->sessionTime->setText(clockText(qint64(length.count()) * 1000));
    // Cuts off the fraction, so 71.9 shows as 71, whereas the live value from addMovAvg() is
    // rounded.
    m_form->averageHRT->setText(QString::number(int(heartRate)));
    m_form->coherenceValue->setText(QString::number(double(coherence), 'f', 1));
    m_form->achievement->setText(QString::number(achievement));
    m_form->label_Avg_HR->setText(tr("Average HR"));
    // The bar takes fractions of 1, the labels take percentages.
    double shares[3] = {low / 100.0, medium / 100.0, high / 100.0};
    m_form->coherenceBar->update(shares);
    setShares(low, medium, high);
    repaintBackground();
}

void StatusAndControl::onMuteButton()
{
    // Flipped first, because everything below reads the new value: the stored setting, the icon,
    // the soundtrack and the applets' notice.
    m_muted = !m_muted;
    if (PreferencesModel *settings = UserSettings::store()) {
        settings->set(QStringLiteral("Mute"), m_muted);
        settings->sync();
    }
    showMuteIcon();
    Viewmode *mode = m_window->getViewmode();
    if (m_muted)
        m_window->stopStripSoundtrack();
    else if (mode && (mode->isRecording() || mode->isReplaying()))
        m_window->startStripSoundtrack();
    m_tcp->onMuteChange(m_muted);
    emit muteChange(m_muted);
}

void StatusAndControl::onAppletStarted()
{
    // Silences the strip's own tones in onUpdate() until the last applet has closed.
    m_appletConnected = true;
}

void StatusAndControl::onLastAppletClosed()
{
    m_appletConnected = false;
}

// The hidden one of the two is resized as well, so that it already fits when controller() switches
// to it.
void StatusAndControl::onResize(int width, int height)
{
    m_strip->resize(width, height);
    if (m_assess->panel)
        m_assess->panel->resize(width, height);
}

void StatusAndControl::onHRVDurationChanged(int minutes)
{
    if (PreferencesModel *settings = UserSettings::store())
        settings->set(PrefStrings::HRV_ASSESS_DURATION, minutes);
}

// Panel and Strip exclude each other, and for them the show argument is ignored. Any other id
// shows or hides a single control of the panel.
void StatusAndControl::controller(Controller id, int, bool show)
{
    if (id == Panel) {
        m_strip->hide();
        m_assess->panel->show();
    } else if (id == Strip) {
        m_strip->show();
        m_assess->panel->hide();
    } else if (id >= Start && id <= Minutes) {
        for (QWidget *control : m_assess->controls()) {
            // The first match ends the search. For Minutes that is the container, which controls()
            // lists before the spin box of the same type, so caption and box appear together.
            if (control->property("type").toInt() == int(id)) {
                control->setVisible(show);
                return;
            }
        }
    }
}

void StatusAndControl::controllerEnable(Controller id, bool enable)
{
    if (id >= Start && id <= Report) {
        m_assess->button(id)->setEnabled(enable);
    } else if (id == Minutes) {
        m_assess->minutesBox()->setEnabled(enable);
    } else if (id == Panel || id == Strip) {
        // Panel and Strip can be switched but not enabled; such a call is only logged.
        Ky::debug() << "Internal Error"
                    << "controllerEnable"
                    << "c = " << int(id);
    }
}

// The assessment panel ------------------------------------------------------------

StatusAndControl::AssessData::AssessData(StatusAndControl *strip)
    : QObject(strip)
    , owner(strip)
    , form(new Ui_Assess)
{}

StatusAndControl::AssessData::~AssessData()
{
    delete form;
}

QPushButton *StatusAndControl::AssessData::button(Controller id) const
{
    switch (id) {
    case Start:
        return form->pbStart;
    case Stop:
        return form->pbStop;
    case Cancel:
        return form->pbCancel;
    case Delete:
        return form->pbDelete;
    case Done:
        return form->pbDone;
    case Save:
        return form->pbSave;
    case Edit:
        return form->pbEdit;
    case Report:
        return form->pbReport;
    default:
        // For ids without a push button, such as Minutes, Panel and Strip; callers have to stay
        // within Start to Report.
        return nullptr;
    }
}

QSpinBox *StatusAndControl::AssessData::minutesBox() const
{
    return form->spinMinutes;
}

QList<QWidget *> StatusAndControl::AssessData::controls() const
{
    // Keep the minutes container ahead of the spin box: both carry the type Minutes, and
    // controller() takes the first one it finds.
    return {form->wReport, form->wDelete, form->wDone,    form->wEdit, form->wStart,
            form->wStop,   form->wCancel, form->wMinutes, form->wSave, form->spinMinutes};
}

QList<QPushButton *> StatusAndControl::AssessData::buttonsList() const
{
    return {form->pbReport, form->pbDelete, form->pbDone,   form->pbEdit,
            form->pbStart,  form->pbStop,   form->pbCancel, form->pbSave};
}

// Runs once, after the owner's container and strip exist, because it builds the panel in the one
// and measures it against the other.
void StatusAndControl::AssessData::setup()
{
    panel = new BackgroundWidget(owner->m_container);
    form->setupUi(panel);
    panel->setMinimumHeight(KyHiDPI(panel->height()));
    // Equal minimum heights let the two swap places without the container having to change its
    // height.
    owner->m_strip->setMinimumHeight(panel->minimumHeight());
    panel->hide();

    QPalette palette = QApplication::palette();
    palette.setBrush(QPalette::All, QPalette::Window, Qt::transparent);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);

    // The strip follows its container's size, which tells it by signal.
    if (auto *sized = qobject_cast<ResizeWidget *>(owner->m_container))
        connect(sized, &ResizeWidget::resizeSignal, owner, &StatusAndControl::onResize);

    // Indexed by the Controller value, so the order has to match the ids from Start to Report. The
    // names are also parts of icon paths.
    static const char *const names[] = {"play", "stop", "cancel", "delete",
                                        "done", "save", "edit",   "report"};
    for (int id = Start; id <= Report; ++id) {
        QPushButton *pb = button(Controller(id));
        QWidget *box = pb->parentWidget();
        // The report and delete buttons sit in an inner container; the
        // control's container is the one in the panel's row.
        if (box->objectName().startsWith(QLatin1String("wInternal")))
            box = box->parentWidget();
        // Set before the icon is loaded below, which reads the name back; changeImage() does the
        // same later.
        pb->setObjectName(QString::fromLatin1(names[id]));
        pb->setStyleSheet(QString::fromLatin1(kTransparent));
        pb->setProperty("type", id);
        // controller() searches the containers for this value, so without it the control could
        // never be shown.
        box->setProperty("type", id);
        box->hide();
        // The calls need the control only, which ends them with it.
        StatusAndControl *control = owner;
        connect(pb, &QPushButton::pressed, control,
                [control, pb] { control->onButtonPressed(pb); });
        connect(pb, &QPushButton::released, control,
                [control, pb] { control->onButtonReleased(pb); });
        pb->setIcon(QIcon(KyPixmap(QStringLiteral(":/kyronaQt/resources/actions/active/") +
                                   pb->objectName() + QStringLiteral("_button-active"))));
        pb->setIconSize(KyHiDPI(QSize(37, 40)));
        pb->setFlat(true);
    }
    // The captions fit the controls' 50 pixels.
    for (QLabel *caption : {form->lSave, form->lDone, form->lEdit, form->lReport, form->lMinutes,
                            form->lStart, form->lStop, form->lCancel, form->lDelete})
        applyPixelSize(caption, 11);
    form->spinMinutes->setObjectName(QStringLiteral("Minutes"));
    form->spinMinutes->setProperty("type", int(Minutes));
    form->wMinutes->setProperty("type", int(Minutes));
    form->wMinutes->hide();

    // Raises a smaller value to 2. As valueChanged is connected only further down, this does not
    // overwrite the stored duration.
    form->spinMinutes->setMinimum(2);
    panel->resize(owner->m_strip->size());
    connect(form->spinMinutes, QOverload<int>::of(&QSpinBox::valueChanged), owner,
            &StatusAndControl::onHRVDurationChanged);
}

// Each handler has one callback at a time: a second call replaces its first, while other handlers
// keep theirs.
void StatusAndControl::AssessData::setCallback(QObject *handler,
                                               std::function<void(QPushButton *)> onClicked)
{
    // A handler's end takes its clicks with it; its entry goes too.
    if (!m_callbacks.contains(handler))
        connect(handler, &QObject::destroyed, this,
                [this, handler] { m_callbacks.remove(handler); });
    // The lookup adds an empty entry for a new handler, so the test for a known handler has to
    // come before it.
    QList<QMetaObject::Connection> &connections = m_callbacks[handler];
    for (const QMetaObject::Connection &connection : qAsConst(connections))
        disconnect(connection);
    connections.clear();
    for (QPushButton *pb : buttonsList()) {
        // The handler is the connection's context object, so Qt drops these connections when it is
        // destroyed. Each one holds its own copy of the callback.
        connections << connect(pb, &QPushButton::clicked, handler,
                               [onClicked, pb] { onClicked(pb); });
    }
}

// A length of 0 only reads the box. Any other value is first limited to the box's range, so 1
// comes back as 2, and if it changes the box, onHRVDurationChanged() stores it as the preference.
StatusAndControl::minutes StatusAndControl::AssessData::getSetSessionDuration(minutes length)
{
    if (length.count() != 0)
        form->spinMinutes->setValue(int(length.count()));
    return minutes(form->spinMinutes->value());
}
