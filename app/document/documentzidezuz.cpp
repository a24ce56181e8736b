/*
 * Ties a document window to its mandala window and governs when the mandala and the breath pacer
 * may show. The link object forwards calls both ways: the mandala reaches the document and its
 * controller through it, and the controller reaches the mandala through mandala(). doZidezuz()
 * creates link and mandala together on first use, and afterwards only shows or hides them until
 * deleteZidezuz() removes both. Changes in the mandala's visibility come back through
 * onZidezuzShow(), which decides again about the pacer.
 */
#include "documentzidezuz.h"

#include "breathpacer.h"
#include "document.h"
#include "nativewidget.h"
#include "prefstrings.h"
#include "progress.h"
#include "statusandcontrol.h"
#include "usermodel.h"
#include "webkitapp.h"
#include "windowsettings.h"

// The mandala may be null here, because it needs the link for its own construction. The forwarding
// methods use the pointer unchecked, so it has to be set before the first of them is called.
ZidezuzLink::ZidezuzLink(Document *document, NativeWidget *mandala)
    : window(mandala)
    , m_document(document)
{}

QWidget *ZidezuzLink::windowWidget()
{
    return m_document;
}

Viewmode *ZidezuzLink::getViewmode()
{
    return m_document->getViewmode();
}

ChallengeLevel ZidezuzLink::challengeLevel()
{
    return m_document->controller.challengeLevel();
}

void ZidezuzLink::setupSessionData(SessionId id, SessionData &data, bool filter)
{
    m_document->controller.setupSessionData(id, data, filter);
}

UserModel *ZidezuzLink::getUserModel()
{
    return &m_document->controller.userModel();
}

BreathPacer *ZidezuzLink::breathPacer()
{
    return m_document->breathPacer;
}

void ZidezuzLink::storeSetting(const QString &key, const QVariant &value)
{
    WindowSettings::store(key, value);
}

void ZidezuzLink::setChallenge(ChallengeLevel level)
{
    window->setChallenge(level);
}

void ZidezuzLink::sessionRequested(const SessionId &session, bool show)
{
    window->sessionRequested(session, show);
}

void ZidezuzLink::sessionSelected(const SessionId &session)
{
    window->sessionSelected(session);
}

void ZidezuzLink::reset()
{
    window->reset();
}

NativeWidget *ZidezuzLink::liveDataReceiver()
{
    return window;
}

void ZidezuzLink::hideWindow()
{
    window->hide();
}

// ---------------------------------------------------------------------------
// The document window's side

MandalaControl *Document::mandala()
{
    return zidezuz ? m_zidezuzLink : nullptr;
}

// The progress page offers the mandala window its session choice.
void Document::connectProgressToZidezuz()
{
    if (!m_progress || !zidezuz)
        return;
    connect(m_progress, &Progress::clickedSession, zidezuz, &NativeWidget::sessionRequested);
    connect(m_progress, &Progress::gotSession, zidezuz, &NativeWidget::sessionSelected);
}

void Document::deleteZidezuz()
{
    // The dialog goes first: hiding it on the way out still reaches this
    // window's slots.
    if (zidezuz)
        disconnect(zidezuz, nullptr, this, nullptr);
    delete zidezuz;
    zidezuz = nullptr;
    // The mandala was given this link as its host, so the link has to outlive it.
    delete m_zidezuzLink;
    m_zidezuzLink = nullptr;
}

namespace {

// The pacer may show only while nothing else takes the user's breath.
bool pacerAllowed(Document *doc, bool mandalaShown)
{
    const Viewmode &mode = *doc->getViewmode();
    const Viewmode::Recording recording = mode.recording();
    const bool separateGames = doc->isSeparateGamesWindowShowing();
    return !mandalaShown && recording != Viewmode::RecordingAppletView &&
           recording != Viewmode::ReplayingOtherView && !separateGames && !mode.isReplaying();
}

// Pacer and menu command change together, so the command can't be used while the pacer is barred.
void placePacer(Document *doc, bool allowed)
{
    if (!doc->breathPacer)
        return;
    doc->breathPacer->setShow(allowed);
    doc->setMenuEnabled(Document::MenuBreathPacer, allowed);
}

} // namespace

// The flag counts fully only on creation. For an existing mandala, ZidezuzHidden hides it and any
// other flag toggles it, so ZidezuzShown would hide one that is visible. Nothing happens once a
// stop has been requested.
void Document::doZidezuz(Document::ZidezuzFlag flag)
{
    ApplicationWindow *application = WindowSettings::app();
    if ((application && !application->isZidezuzAvailable()) ||
        viewmode.stoppingState == Viewmode::StopRequested)
        return;
    if (zidezuz) {
        if (flag == ZidezuzHidden)
            zidezuz->hide();
        else
            zidezuz->setVisible(!zidezuz->isVisible());
        return;
    }

    UserModel &users = controller.userModel();
    const UserClass *user = users.userAt(users.currentIdx());
    // Without a current user, the cycle time of a default-constructed UserClass is used.
    const double cycle =
        user ? user->getBreathCycleTimeMSecs() : UserClass().getBreathCycleTimeMSecs();
    // Link and mandala need each other: the link starts with a null window, goes to the mandala's
    // constructor, and gets its pointer straight afterwards.
    m_zidezuzLink = new ZidezuzLink(this, nullptr);
    zidezuz = new NativeWidget(NativeWidget::seconds(cycle), m_zidezuzLink);
    m_zidezuzLink->window = zidezuz;
    zidezuz->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                            Qt::WindowTitleHint);
    zidezuz->setAutoFillBackground(true);

    connectProgressToZidezuz();
    const SessionId session = viewmode.sessionId();
    const SessionId::Kind kind = session.kind();
    // Only these kinds of session are passed on; with any other kind the mandala starts without a
    // selection.
    if (!session.isNull() &&
        (kind == SessionId::CurrentSession || kind == SessionId::RecordingSession ||
         kind == SessionId::StoredSession))
        zidezuz->sessionSelected(session);

    connect(zidezuz, &NativeWidget::showSignal, this, &Document::onZidezuzShow);
    if (statusAndControl)
        connect(&statusAndControl->clock(), &Clock::currentTime, zidezuz,
                &NativeWidget::onCurrentTime);

    placePacer(this, pacerAllowed(this, flag != ZidezuzHidden));

    // A mandala created in the middle of a session has missed its start, so it is given the
    // challenge level and started here.
    if (viewmode.isRecording() || viewmode.isReplaying()) {
        zidezuz->setChallenge(controller.challengeLevel());
        zidezuz->startSession();
    }
    if (flag != ZidezuzHidden)
        zidezuz->show();
}

void Document::on_zidezuz_triggered()
{
    doZidezuz(ZidezuzToolbar);
}

void Document::onZidezuzShow(bool shown)
{
    placePacer(this, pacerAllowed(this, shown));
}

void Document::closeZidezuzIfOpen()
{
    if (zidezuz && zidezuz->isVisible())
        zidezuz->hide();
}

// Opens the mandala for a session, or creates it hidden. In an assessment it is kept hidden, and
// one that is visible gets hidden.
void Document::zidezuzForRecording()
{
    if (!menuEnabled(MenuZidezuz))
        return;
    const bool assessment = viewmode.widget() == Viewmode::AssessmentView;
    // A mandala the user has open stays open; the mandala command would
    // toggle it.
    if (!assessment && zidezuz && zidezuz->isVisible())
        return;
    // A setting without a value counts as left open.
    PreferencesModel *settings = WindowSettings::prefs();
    const QVariant leftOpen =
        settings ? settings->get(PrefStrings::ZIDEZUZ_IN_USE_AT_SESSION_END) : QVariant();
    const bool alwaysOpen = WindowSettings::setting(PrefStrings::ALWAYS_OPEN_ZIDEZUZ).toBool();
    // Outside an assessment, only a stored false hides it, and only if the always-open setting is
    // off. With leftOpen false and alwaysOpen true, the mandala is shown; with no settings model,
    // leftOpen is invalid and it is shown too.
    const bool hidden = assessment || (leftOpen.isValid() && !leftOpen.toBool() && !alwaysOpen);
    doZidezuz(hidden ? ZidezuzHidden : ZidezuzShown);
}
