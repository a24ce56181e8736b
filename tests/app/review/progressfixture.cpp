/*
 * Puts a progress page over a real database file so that a test can look at it and click on it.
 * The fixture opens a controller on a scratch file, with PageHost as its window and a
 * ScriptedCloud as its cloud client. addUser and addSessions fill the file; show then reloads the
 * summary cache, picks the user and has the host build the page. Rebuilding replaces both page and
 * scene, so pointers to the old ones end there. The static helpers translate scene points, send
 * clicks and compare pixels.
 */
#include "progressfixture.h"

#include "clienttable.h"
#include "documentcontroller.h"
#include "inspectormodel.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "progressitems.h"
#include "session.h"
#include "sqlitefile.h"
#include "storefixture.h"
#include "usersettings.h"

#include <QDir>
#include <QUuid>
#include <QtTest>

PageHost::PageHost()
{
    mode.setWidget(Viewmode::ProgressView);
}

void PageHost::attach(DocumentController *opened)
{
    controller = opened;
    // Null unless the controller's cloud came from the scripted factory that ProgressFixture sets
    // while it constructs the controller.
    cloud = qobject_cast<ScriptedCloud *>(controller->cloud());
}

PageHost::~PageHost()
{
    // Done here because QWidget deletes its children only after this class's own members, mode
    // among them, have been destroyed.
    drop();
}

void PageHost::drop()
{
    // The page works on the scene, so it goes first. The null pointers make a second drop
    // harmless, as when the fixture drops the page and this destructor follows.
    delete page;
    page = nullptr;
    delete scene;
    scene = nullptr;
}

Progress *PageHost::build(bool order)
{
    drop();
    newestFirst = order;
    scene = new MyGraphicsScene(this);
    page = new Progress(this, scene, &controller->userModel(), newestFirst);
    return page;
}

void PageHost::toggleProgressDateOrder()
{
    KyTest::ProgressHostStandIn::toggleProgressDateOrder();
    build(!newestFirst);
}

ProgressFixture::ProgressFixture()
    : m_prefs(std::make_unique<PreferencesModel>())
{
    m_prefs->remove(PrefStrings::USER_TOKEN_MAP);
    UserSettings::install(m_prefs.get());
    // The scripted factory is in place only while the controller is constructed; the empty
    // function set afterwards ends its use.
    Nubo::setFactory([](DocumentController *controller, QObject *parent) -> Nubo * {
        return new ScriptedCloud(controller, parent);
    });
    host = std::make_unique<PageHost>();
    m_controller = std::make_unique<DocumentController>(path(), host.get());
    Nubo::setFactory({});
    host->attach(m_controller.get());
}

ProgressFixture::~ProgressFixture()
{
    // Torn down from user to used: the page points into the controller's user model, and the
    // controller was given the host as its window.
    host->drop();
    m_controller.reset();
    host.reset();
    // Withdraws the settings store only if it is still this fixture's own, so one installed later
    // stays.
    if (UserSettings::store() == m_prefs.get())
        UserSettings::install(nullptr);
    m_prefs->remove(PrefStrings::USER_TOKEN_MAP);
}

UserId ProgressFixture::addUser(const QString &first, const QString &last, Kind kind)
{
    UserClass::ConstMembers identity;
    identity.firstName = first;
    identity.lastName = last;
    identity.email = first.toLower() + QStringLiteral("@example.org");
    if (kind == Local) {
        identity.userId = UserId::temporaryUserId();
    } else {
        // Draws random ids until kind() itself reports a cloud user.
        do
            identity.userId = UserId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        while (identity.userId.kind() != UserId::CloudUser);
    }
    UserClass user(identity, QString(), false, QString(), 0, QString(), false, 1,
                   UserClass::CloudSynced, QString(), 0);
    // Plain Cloud users stay without a token; the second argument is true for CloudReadOnly alone.
    if (kind == CloudWithToken || kind == CloudReadOnly)
        user.setCloudToken(QStringLiteral("token-") + first, kind == CloudReadOnly);
    // A refused insert gives back a null id in place of the one just made.
    if (!m_controller->clientTable()->addUser(user))
        return UserId();
    return identity.userId;
}

QList<SessionId> ProgressFixture::addSessions(const UserId &user, int count,
                                              const QList<Figures> &figures, qint64 start)
{
    QList<SessionId> ids;
    QSqlDatabase *db = m_controller->database();
    for (int i = 0; i < count; ++i) {
        // The empty check comes first because last() needs an element. Two figures for four
        // sessions give entries 0, 1, 1, 1.
        const Figures f = figures.isEmpty() ? Figures() : figures.value(i, figures.last());
        Session s(db, m_controller->primaryTable());
        // The filler runs before the assignments below so that they have the last word. With the
        // default start, session 2 is created at 1700000000 + 172800.
        StoreFixture::fillValidSession(s, user, time_t(start + i * 86400), 20);
        s.pctMedium = f.medium;
        s.pctHigh = f.high;
        s.achievement = f.achievement;
        s.avgCoherence = f.coherence;
        s.challengeLevel = f.level;
        s.validStatus = 1;
        s.dateCreated = time_t(start + i * 86400);
        s.lastModified = time_t(start + i * 86400 + 60);
        ids << s.toDatabase(false, false, true, true);
    }
    return ids;
}

void ProgressFixture::makeCurrent(const UserId &user)
{
    m_controller->userModel().setCurrentIdx(m_controller->userModel().Uuid2Idx(user));
}

Progress *ProgressFixture::show(const UserId &current, QSize size, bool newestFirst)
{
    m_controller->inspectorModel()->fromDatabase(m_controller->primaryTable());
    makeCurrent(current);
    host->resize(size);
    host->show();
    // A window that is not exposed in time gives null and no page, so callers check the result
    // before using it.
    if (!QTest::qWaitForWindowExposed(host.get()))
        return nullptr;
    Progress *page = host->build(newestFirst);
    // Lets layout and paint events already posted run before the test looks at the page.
    QCoreApplication::processEvents();
    return page;
}

QString ProgressFixture::sqlite(const QString &sql) const
{
    return KyTest::sqlite3(path(), sql);
}

QImage ProgressFixture::grabChart(ProgressView *view)
{
    return view->viewport()->grab().toImage();
}

QPoint ProgressFixture::onViewport(ProgressView *view, QPointF scenePoint)
{
    return view->mapFromScene(scenePoint);
}

void ProgressFixture::click(ProgressView *view, QPointF scenePoint, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, onViewport(view, scenePoint));
}

// Compares each channel on its own and ignores alpha: with tolerance 10, a red of 100 accepts 90
// to 110.
bool ProgressFixture::near(QRgb pixel, const QColor &colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance &&
           qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

void ProgressFixture::saveScreenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    widget->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}
