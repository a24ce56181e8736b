/*
 * Checks the inspector's User and Session pages, label by label, against values placed in the
 * summary cache, the user list and the Session table. Panel wires an Inspector to its own store,
 * tabs and host with one current user. addCached puts a session into the cache, while
 * store.addSession writes a database row, and a test picks the one its figure is read from. It
 * then calls onSessionChanged, setUserId or update to refresh the page before reading the labels.
 * The expected texts assume US formats and Berlin time.
 */
#include "dialogresponder.h"
#include "inspector.h"
#include "inspectorhost.h"
#include "inspectormodel.h"
#include "journalrecord.h"
#include "reviewfixture.h"
#include "viewmode.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <memory>

// The inspector panel over a real database file: what its Session and User
// pages show for the summary cache and the user list, the journal button's
// states, the three clickable labels and the painted pages.
class TstInspector : public QObject
{
    Q_OBJECT
private slots:
    void sessionFigures_data();
    void sessionFigures();
    void sessionDateAndTimes();
    void uncachedSessionShowsDefaults();
    void noSessionOrRecording_data();
    void noSessionOrRecording();
    void emailBreaksAfterTheAtSign_data();
    void emailBreaksAfterTheAtSign();
    void dateOfBirthAndGender_data();
    void dateOfBirthAndGender();
    void userPageFigures();
    void userTextsShowAsTyped();
    void readOnlyLockBesideTheName();
    void journalButtonStates();
    void journalTextEscapedOnBothPaths();
    void labelPresses();
    void pagesAsPainted();
};

// Lets the type travel in a QVariant, which addColumn and QFETCH need. The macro has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(DeviceDescription)

namespace {

// Supplies just the view mode, through which the journal test starts and ends a recording.
struct Host : InspectorHost
{
    Viewmode *getViewmode() override { return &mode; }
    Viewmode mode;
};

// One window's inspector over a store, with a current user.
struct Panel
{
    // The edit function changes the identity before UserClass is built from it, so a test can have
    // a user with another email, name or date of birth from the start.
    explicit Panel(const std::function<void(UserClass::ConstMembers &)> &edit = {})
    {
        UserClass::ConstMembers who;
        who.firstName = QStringLiteral("Ada");
        who.lastName = QStringLiteral("Lovelace");
        who.email = QStringLiteral("ada@example.org");
        who.dateOfBirth = 19851207;
        who.sex = UserClass::Female;
        // Calling an empty std::function throws, so the default argument has to be skipped.
        if (edit)
            edit(who);
        user = store.users.addUser(UserClass(who), false);
        // The user is made current and the cache loaded before the inspector is built on both.
        store.users.setCurrentIdx(store.users.Uuid2Idx(user->userId()));
        store.model.fromDatabase(&store.table);
        inspector = std::make_unique<Inspector>(&store.users, &store.model, &tabs);
        inspector->setHost(&host);
    }

    // Asking for MyLabel finds the widget only if it really is of that class; a name without a
    // match gives null.
    template <typename T = QLabel>
    T *session(const char *name)
    {
        return inspector->sessionPage()->findChild<T *>(QLatin1String(name));
    }
    template <typename T = QLabel>
    T *userLabel(const char *name)
    {
        return inspector->userPage()->findChild<T *>(QLatin1String(name));
    }
    // Every session gets a fresh id and the same coherence of 2.46 and achievement of 646, which
    // sessionFigures expects on the page. Only length, level, device and start vary.
    SessionId addCached(double length, int level, const DeviceDescription &device,
                        quint64 start = 1700000000)
    {
        const SessionId id = SessionId::create();
        store.model.setInspectorForOneSession(id, start, InspectorModel::duration(length), level,
                                              QString(), start, 2.46f, 646, user->userId(), 0, 0,
                                              60, device);
        return id;
    }

    // The inspector is declared last and so destroyed first, while the store, host and tabs whose
    // addresses it was given still exist.
    ReviewStore store;
    UserClass *user = nullptr;
    Host host;
    QTabWidget tabs;
    std::unique_ptr<Inspector> inspector;
};

// Takes the numbers in the order the data rows list them: sensor, system, device, software.
DeviceDescription device(int sensor, int os, int dev, int software)
{
    DeviceDescription d;
    d.sensorType = sensor;
    d.osType = os;
    d.devType = dev;
    d.softwareType = software;
    return d;
}

// QVERIFY returns from this helper only: a picture that cannot be saved fails the test, but the
// caller carries on.
void save(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    QVERIFY(image.save(QStringLiteral(KY_SCREENSHOT_DIR "/") + name));
}

// bottom() and right() of a QRect are the last row and column inside it, hence the <=. An area 14
// wide and 30 high counts 420 pixels; it must lie within the image.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Leaves a little slack for blending: each channel may be anything from 246 to 255.
bool isWhite(QRgb p)
{
    return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245;
}

} // namespace

void TstInspector::sessionFigures_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("level");
    QTest::addColumn<DeviceDescription>("recorded");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<QString>("device");
    // Durations are cut to whole seconds and the minutes run on past 59: 570.6 gives 09:30, 59.9
    // gives 00:59 and 6000 gives 100:00.
    QTest::newRow("handheld on a phone") << 570.6 << 1 << device(3, 3, 4, 1) << "09:30"
                                         << "Low"
                                         << "Kyrona2";
    QTest::newRow("handheld as sensor") << 6000.0 << 2 << device(4, 6, 3, 2) << "100:00"
                                        << "Medium"
                                        << "Kyrona2";
    // This row and the first share system 3, device 4 and software 1 with the phone row, yet show
    // other names, so the sensor has to be looked at before the rest. The blank at the end is part
    // of the expected text.
    QTest::newRow("usb sensor 1") << 3725.0 << 3 << device(1, 3, 4, 1) << "62:05"
                                  << "High"
                                  << "Kyrona Pro ";
    QTest::newRow("usb sensor 2") << 59.9 << 4 << device(2, -1, -1, -1) << "00:59"
                                  << "Highest"
                                  << "Kyrona Pro ";
    // Level 0 shows the same word as level 4; 1 to 3 have words of their own. With a sensor of -1
    // the name comes from the other numbers.
    QTest::newRow("phone") << 60.0 << 0 << device(-1, 3, 4, 1) << "01:00"
                           << "Highest"
                           << "Tranqo Phone";
    QTest::newRow("pad") << 60.0 << 1 << device(-1, 3, 5, -1) << "01:00"
                         << "Low"
                         << "Tranqo iPad";
    QTest::newRow("pod") << 60.0 << 1 << device(-1, 3, 6, -1) << "01:00"
                         << "Low"
                         << "Tranqo iPod";
    // Under system 3 the device number picks the name: 4, 5 and 6 have their own, and 7 falls back
    // to the bare one.
    QTest::newRow("other device") << 60.0 << 1 << device(-1, 3, 7, -1) << "01:00"
                                  << "Low"
                                  << "Tranqo";
    // Under system 4 the software number comes in. Device 9 gives this name with software 1 and
    // Kindle with software 2, while device 3 with software 2 gives Android.
    QTest::newRow("pc software") << 60.0 << 1 << device(-1, 4, 9, 1) << "01:00"
                                 << "Low"
                                 << "KyronaPC v1";
    QTest::newRow("kindle") << 60.0 << 1 << device(-1, 4, 9, 2) << "01:00"
                            << "Low"
                            << "Kindle";
    QTest::newRow("android") << 60.0 << 1 << device(-1, 4, 3, 2) << "01:00"
                             << "Low"
                             << "Android";
    // Differs from the android row in the system number alone, which is enough to leave the device
    // without a name.
    QTest::newRow("unknown") << 60.0 << 1 << device(-1, 6, 3, 2) << "01:00"
                             << "Low"
                             << "Unknown";
}

void TstInspector::sessionFigures()
{
    QFETCH(double, length);
    QFETCH(int, level);
    QFETCH(DeviceDescription, recorded);
    Panel p;
    p.inspector->onSessionChanged(p.addCached(length, level, recorded));
    QTEST(p.session("duration")->text(), "duration");
    QTEST(p.session("challenge")->text(), "challenge");
    QTEST(p.session("device")->text(), "device");
    // The cached 2.46 is rounded to one decimal, unlike the duration, which is cut.
    QCOMPARE(p.session("avgCoherence")->text(), QStringLiteral("2.5"));
    QCOMPARE(p.session("achievement")->text(), QStringLiteral("646"));
    // This label carries the messages shown when there is no session to display, so a session with
    // figures must hide it.
    QVERIFY(p.session<MyLabel>("longestCoherenceDuration")->isHidden());
}

void TstInspector::sessionDateAndTimes()
{
    Panel p;
    // 22:13:20 UTC is 23:13:20 in Berlin; the end is 570 whole seconds on.
    p.inspector->onSessionChanged(p.addCached(570.9, 1, DeviceDescription()));
    QCOMPARE(p.inspector->dateLabel()->text(), QStringLiteral("11/14/23"));
    QCOMPARE(p.session("startTime")->text(), QStringLiteral("11:13 pm"));
    // 23:13:20 plus 9 minutes 30 seconds is 23:22:50; the seconds are dropped and not rounded up
    // to 11:23.
    QCOMPARE(p.session("endTime")->text(), QStringLiteral("11:22 pm"));
    // The date label stands in for the form's date value, 9 lower.
    QVERIFY(p.session("sessionDate")->isHidden());
    QCOMPARE(p.inspector->dateLabel()->geometry(), QRect(8, 27, 131, 16));
}

void TstInspector::uncachedSessionShowsDefaults()
{
    Panel p;
    const SessionId unknown = SessionId::create();
    p.inspector->onSessionChanged(unknown);
    // The id is in neither the cache nor the database, so the page shows default values. A start
    // of 0 is midnight UTC on 1 January 1970, which is 1:00 in Berlin.
    QCOMPARE(p.inspector->dateLabel()->text(), QStringLiteral("1/1/70"));
    QCOMPARE(p.session("startTime")->text(), QStringLiteral("1:00 am"));
    QCOMPARE(p.session("endTime")->text(), QStringLiteral("1:00 am"));
    QCOMPARE(p.session("duration")->text(), QStringLiteral("00:00"));
    QCOMPARE(p.session("avgCoherence")->text(), QStringLiteral("0.0"));
    QCOMPARE(p.session("achievement")->text(), QStringLiteral("0"));
    QCOMPARE(p.session("challenge")->text(), QStringLiteral("Low"));
    QCOMPARE(p.session("device")->text(), QStringLiteral("Unknown"));
    // Showing the session has added a cache entry for it, so a lookup of an unknown id does not
    // leave the cache unchanged.
    QVERIFY(p.store.model.summaries.contains(unknown));
}

void TstInspector::noSessionOrRecording_data()
{
    QTest::addColumn<SessionId>("id");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << SessionId() << "No Current Session";
    QTest::newRow("recording") << SessionId(SessionId::kSessionRecordingInProgressId())
                               << "Recording in Progress";
}

void TstInspector::noSessionOrRecording()
{
    QFETCH(SessionId, id);
    Panel p;
    // Shows a real session first, so that the labels hold texts which the next call has to clear;
    // on a fresh panel the empty checks would prove little.
    p.inspector->onSessionChanged(p.addCached(600, 2, device(3, 3, 4, 1)));
    p.inspector->onSessionChanged(id);
    auto *message = p.session<MyLabel>("longestCoherenceDuration");
    QTEST(message->text(), "message");
    QVERIFY(!message->isHidden());
    for (const char *name :
         {"device", "challenge", "duration", "achievement", "avgCoherence", "startTime", "endTime"})
        QVERIFY2(p.session(name)->text().isEmpty(), name);
    QVERIFY(p.inspector->dateLabel()->text().isEmpty());
    // The recording may get a journal entry; no session may not.
    QCOMPARE(p.inspector->createJournalButton()->isHidden(), id.isNull());
}

void TstInspector::emailBreaksAfterTheAtSign_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("shown");
    // The two rows bracket the limit, which counts the whole address: 15 characters stay on one
    // line, and 16 get a carriage return after the at sign.
    QTest::newRow("15 characters") << "abcdef@test.org"
                                   << "abcdef@test.org";
    QTest::newRow("16 characters") << "abcdefg@test.org"
                                   << "abcdefg@\rtest.org";
}

void TstInspector::emailBreaksAfterTheAtSign()
{
    QFETCH(QString, email);
    Panel p([&](UserClass::ConstMembers &who) { who.email = email; });
    p.inspector->setUserId();
    QTEST(p.userLabel("email")->text(), "shown");
}

void TstInspector::dateOfBirthAndGender_data()
{
    QTest::addColumn<int>("dob");
    QTest::addColumn<int>("sex");
    QTest::addColumn<QString>("dobCaption");
    QTest::addColumn<QString>("dobText");
    QTest::addColumn<QString>("genderCaption");
    QTest::addColumn<QString>("genderText");
    // Dates are packed as year, month and day, so 19851207 is 7 December 1985. 19700101 blanks the
    // caption as well as the text, while the 0 of the next row blanks the text alone.
    QTest::newRow("1 Jan 1970, not given") << 19700101 << -1 << ""
                                           << ""
                                           << ""
                                           << "";
    QTest::newRow("0, male") << 0 << 0 << "Date of Birth:"
                             << ""
                             << "Gender:"
                             << "Male";
    QTest::newRow("a date, female") << 19851207 << 1 << "Date of Birth:"
                                    << "12/7/85"
                                    << "Gender:"
                                    << "Female";
    // A sex value of 2 keeps the caption with no text beside it, whereas -1 removes the caption
    // too.
    QTest::newRow("other sex value") << 19851207 << 2 << "Date of Birth:"
                                     << "12/7/85"
                                     << "Gender:"
                                     << "";
}

void TstInspector::dateOfBirthAndGender()
{
    QFETCH(int, dob);
    QFETCH(int, sex);
    Panel p([&](UserClass::ConstMembers &who) {
        who.dateOfBirth = dob;
        who.sex = sex;
    });
    p.inspector->setUserId();
    QTEST(p.userLabel("dobLabel")->text(), "dobCaption");
    QTEST(p.userLabel("DOB")->text(), "dobText");
    QTEST(p.userLabel("genderLabel")->text(), "genderCaption");
    QTEST(p.userLabel("gender")->text(), "genderText");
}

void TstInspector::userPageFigures()
{
    Panel p;
    const UserId id = p.user->userId();
    // Panel loaded the cache before these rows were written, so the first and last dates have to
    // come from a later look at the database.
    QVERIFY(p.store.addSession(SessionId::create(), id, 1700000000, 600));
    QVERIFY(p.store.addSession(SessionId::create(), id, 1700500000, 600));
    p.inspector->setUserId();
    QCOMPARE(p.userLabel("name")->text(), QStringLiteral("Ada Lovelace"));
    QCOMPARE(p.userLabel("firstSession")->text(), QStringLiteral("11/14/23 11:13 PM"));
    // 500000 seconds after the first session is 5 days, 18 hours, 53 minutes and 20 seconds, which
    // leads from 14 November 23:13:20 to 20 November 18:06:40.
    QCOMPARE(p.userLabel("lastSession")->text(), QStringLiteral("11/20/23 6:06 PM"));
    QCOMPARE(p.userLabel("breathTime")->text(), QStringLiteral("10 seconds"));
    QCOMPARE(p.userLabel("breathTime")->toolTip(), QStringLiteral("Press to reset"));
    QCOMPARE(p.inspector->dateLabel()->toolTip(), QStringLiteral("Press to change date/time"));
    QCOMPARE(p.userLabel("dbFileName")->text(), QStringLiteral("test.kydb"));
    QCOMPARE(p.userLabel("dbFileName")->toolTip(), p.store.path());
    p.inspector->updateBreathTime(65.5);
    QCOMPARE(p.userLabel("breathTime")->text(), QStringLiteral("5 seconds"));

    // A user without sessions shows no dates.
    UserClass::ConstMembers other;
    other.firstName = QStringLiteral("Bo");
    UserClass *bo = p.store.users.addUser(UserClass(other), false);
    p.store.users.setCurrentIdx(p.store.users.Uuid2Idx(bo->userId()));
    // The page still shows the dates of the user before, so the empty texts below depend on this
    // refresh for the user now current.
    p.inspector->update();
    QVERIFY(p.userLabel("firstSession")->text().isEmpty());
    QVERIFY(p.userLabel("lastSession")->text().isEmpty());
}

void TstInspector::userTextsShowAsTyped()
{
    Panel p([](UserClass::ConstMembers &who) {
        who.firstName = QStringLiteral("<i>x</i>");
        who.lastName = QStringLiteral("&amp;");
    });
    p.inspector->setUserId();
    QLabel *name = p.userLabel("name");
    QCOMPARE(name->text(), QStringLiteral("<i>x</i> &amp;"));
    // text() returns the raw string whatever the format, so the check above cannot tell how it is
    // drawn. With QLabel's default of AutoText the tags would be taken as markup and vanish from
    // the name.
    QCOMPARE(name->textFormat(), Qt::PlainText);
    for (const char *label : {"email", "dbFileName", "DOB", "gender"})
        QCOMPARE(p.userLabel(label)->textFormat(), Qt::PlainText);
}

void TstInspector::readOnlyLockBesideTheName()
{
    Panel p;
    p.tabs.show();
    QLabel *name = p.userLabel("name");
    const QRect form = name->geometry();
    QCOMPARE(form, QRect(8, 0, 154, 38));
    KyLabel *lock = p.inspector->lockLabel();
    QVERIFY(!lock->size().isEmpty());
    // With a session shown and a user who may write, the journal button is visible, so its
    // disappearance below is due to the read-only token.
    p.inspector->onSessionChanged(p.addCached(60, 1, DeviceDescription()));
    QVERIFY(!p.inspector->createJournalButton()->isHidden());

    // Repeats the change to show that the name's shift does not add up: each round has to end at
    // the original geometry, without creeping to the right.
    for (int round = 0; round < 3; ++round) {
        p.user->setCloudToken(QStringLiteral("token"), true);
        p.inspector->setUserId();
        QVERIFY(!lock->isHidden());
        QCOMPARE(lock->x(), form.x());
        // Centres the lock on the name's height. A name at y 0 and 38 high with a lock 16 high
        // gives 19 - 8 = 11.
        QCOMPARE(lock->y(), form.y() + form.height() / 2 - lock->height() / 2);
        QCOMPARE(name->geometry(), form.translated(lock->width() + 5, 0));
        QVERIFY(p.inspector->createJournalButton()->isHidden());
        // Called again while the lock is already showing, this must not shift the name a second
        // time.
        p.inspector->setReadOnly();
        QCOMPARE(name->geometry(), form.translated(lock->width() + 5, 0));

        p.user->setCloudToken(QStringLiteral("token"), false);
        p.inspector->setUserId();
        QVERIFY(lock->isHidden());
        QCOMPARE(name->geometry(), form);
    }

    // The cloud's log-in result alone marks the panel read-only.
    p.inspector->onLogin(true, 0, QString(), false);
    QVERIFY(lock->isHidden());
    // The last round left the user's own token writable, so the lock can only come from the flag
    // passed here.
    p.inspector->onLogin(true, 0, QString(), true);
    QVERIFY(!lock->isHidden());
}

void TstInspector::journalButtonStates()
{
    Panel p;
    QPushButton *button = p.inspector->createJournalButton();
    QCOMPARE(button->text(), QStringLiteral("Create Journal"));
    // No session has been shown yet, so there is nothing to write a journal entry for.
    QVERIFY(button->isHidden());

    const SessionId shown = p.addCached(60, 1, DeviceDescription());
    p.inspector->onSessionChanged(shown);
    QVERIFY(!button->isHidden());
    QVERIFY(button->isEnabled());
    // Button and journal text share one place on the page, so the inspector has to show one of
    // them at a time.
    QCOMPARE(button->pos(), p.inspector->journalLabel()->pos());

    // A press disables it until an entry is added; a session change shows it
    // again, still disabled while a recording runs.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    p.host.mode.setRecording(Viewmode::RecordingSessionView);
    p.inspector->onSessionChanged(p.addCached(60, 1, DeviceDescription()));
    QVERIFY(!button->isHidden());
    QVERIFY(!button->isEnabled());
    // Goes back to the first session with the recording still running. The button is therefore
    // disabled when the entry for another session arrives, and being enabled afterwards is that
    // entry's doing.
    p.inspector->onSessionChanged(shown);

    // Another session's entry only re-enables the button.
    JournalRecord elsewhere;
    elsewhere.sessionId = SessionId::create();
    elsewhere.content = QStringLiteral("elsewhere");
    p.inspector->onJournalAdded(elsewhere);
    QVERIFY(button->isEnabled());
    QVERIFY(!button->isHidden());
    QVERIFY(p.inspector->journalLabel()->isHidden());

    // The shown session's entry replaces the button by its text; removing it
    // offers the button again, disabled while recording.
    JournalRecord own;
    own.sessionId = shown;
    own.content = QStringLiteral("calm");
    p.inspector->onJournalAdded(own);
    QVERIFY(button->isHidden());
    QVERIFY(!p.inspector->journalLabel()->isHidden());
    QCOMPARE(p.inspector->journalLabel()->sessionId(), shown);
    // Starts the removal from a disabled button, so that finding it enabled at the end can only be
    // the work of onJournalRemoved.
    button->setEnabled(false);
    p.inspector->onJournalRemoved(own);
    QVERIFY(!button->isHidden());
    QVERIFY(!button->isEnabled());
    QVERIFY(p.inspector->journalLabel()->isHidden());
    p.host.mode.setRecording(Viewmode::NotRecording);
    // The entry is already gone; the second call makes the inspector look at the recording state
    // again, now that the recording has ended.
    p.inspector->onJournalRemoved(own);
    QVERIFY(button->isEnabled());

    // A read-only user never sees it.
    p.user->setCloudToken(QStringLiteral("token"), true);
    // The token was set on the user without a call to setUserId, so the session change itself has
    // to notice that the user is read-only.
    p.inspector->onSessionChanged(shown);
    QVERIFY(button->isHidden());
}

void TstInspector::journalTextEscapedOnBothPaths()
{
    Panel p;
    // Holds an ampersand, quotes, a tag and a line break, which are the characters that rich text
    // would alter or swallow.
    const QString typed = QStringLiteral("Tom & \"Jerry\" <b>loud</b>\nnext line");
    const SessionId shown = p.addCached(60, 1, DeviceDescription());
    // The first path: the text already sits in the cache when the session is shown.
    p.store.model.entry(shown).journalText = typed;
    p.inspector->onSessionChanged(shown);
    const QString fromCache = p.inspector->journalLabel()->text();
    // The first line is set in bold and the rest follows after a paragraph tag. The typed tags are
    // escaped, so the only markup that takes effect is the inspector's own.
    QCOMPARE(fromCache, QStringLiteral("<b>Tom &amp; &quot;Jerry&quot; &lt;b&gt;loud&lt;/b&gt;</b>"
                                       "<p>\nnext line"));
    QCOMPARE(p.inspector->journalLabel()->textFormat(), Qt::RichText);

    JournalRecord added;
    added.sessionId = shown;
    added.content = typed;
    // Leaves for a session without an entry and comes back before the second path, in which the
    // entry arrives while its session is on show.
    p.inspector->onSessionChanged(p.addCached(60, 1, DeviceDescription()));
    p.inspector->onSessionChanged(shown);
    p.inspector->onJournalAdded(added);
    // Both paths must give the same text, or an entry would change its look once its session is
    // shown again.
    QCOMPARE(p.inspector->journalLabel()->text(), fromCache);
}

void TstInspector::labelPresses()
{
    Panel p;
    const SessionId shown = p.addCached(60, 1, DeviceDescription());
    // The entry makes the journal label visible, so that there is something to press.
    p.store.model.entry(shown).journalText = QStringLiteral("calm");
    p.inspector->onSessionChanged(shown);

    QSignalSpy journal(p.inspector->journalLabel(), &InspectorJournalLabel::journalPressed);
    QTest::mouseClick(p.inspector->journalLabel(), Qt::LeftButton);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().at(0).value<SessionId>(), shown);
    QCOMPARE(journal.first().at(1).toBool(), false);

    QSignalSpy breath(p.inspector.get(), &Inspector::breathReset);
    QTest::mouseClick(p.userLabel("breathTime"), Qt::LeftButton);
    QCOMPARE(breath.size(), 1);

    KyTest::DialogResponder responder;
    // Queued before the press, so that the date dialog is closed at once and does not wait for a
    // person.
    responder.answerWith([](QDialog *dialog) { dialog->reject(); });
    QTest::mouseClick(p.inspector->dateLabel(), Qt::LeftButton);
    QCOMPARE(responder.pendingAnswers(), 0);
    QCOMPARE(responder.seen().size(), 1);
    QCOMPARE(responder.seen().first().windowTitle, QStringLiteral("Change Session Date/Time"));
}

void TstInspector::pagesAsPainted()
{
    Panel p;
    p.tabs.show();
    QCOMPARE(p.tabs.count(), 2);
    QCOMPARE(p.tabs.tabText(0), QStringLiteral("User"));
    QCOMPARE(p.tabs.tabText(1), QStringLiteral("Session"));
    // The Session page is the one open at first, although it is the second tab.
    QCOMPARE(p.tabs.currentWidget(), p.inspector->sessionPage());
    QCOMPARE(p.tabs.width(), 160);
    QVERIFY(!p.tabs.documentMode());
    QCOMPARE(p.inspector->objectName(), QStringLiteral("Inspector"));

    // Taken before any session is shown, so this picture carries the message and not the figures.
    const QImage empty = p.inspector->sessionPage()->grab(QRect(0, 0, 155, 500)).toImage();
    save(empty, QStringLiteral("inspector-session-none.png"));
    // White rows of the date frame (its edges carry the separator lines),
    // none in the challenge frame.
    QCOMPARE(countPixels(empty, QRect(140, 12, 14, 30), isWhite), 14 * 30);
    // The strips cover x 140 to 153, to the right of the date label, which ends at 138, so its
    // text does not disturb the counts.
    QCOMPARE(countPixels(empty, QRect(140, 47, 14, 32), isWhite), 0);
    // The message is white text over the darker image.
    const QRect message(8, 299, 140, 20);
    // The rectangle holds 2800 pixels. The bounds here and below are loose, more than 20 white and
    // more than 1000 dark, so that small differences in font drawing do not fail the test.
    QVERIFY(countPixels(empty, message, isWhite) > 20);
    QVERIFY(countPixels(empty, message, [](QRgb px) { return qGray(px) < 160; }) > 1000);

    p.inspector->onSessionChanged(p.addCached(570.6, 3, device(3, 3, 4, 1)));
    const QImage shown = p.inspector->sessionPage()->grab(QRect(0, 0, 155, 500)).toImage();
    save(shown, QStringLiteral("inspector-session.png"));
    // The date in ink on white at the date label, nothing left of the image.
    QVERIFY(countPixels(shown, QRect(8, 27, 131, 16), [](QRgb px) { return qGray(px) < 100; }) >
            10);
    // The same rectangle as before: once a session is shown, the message and the dark image behind
    // it must be gone, leaving no pixel below a grey of 160.
    QCOMPARE(countPixels(shown, message, [](QRgb px) { return qGray(px) < 160; }), 0);

    // The row and the read-only token are there for the saved picture, which then has session
    // dates and the lock; its pixels are not compared.
    QVERIFY(p.store.addSession(SessionId::create(), p.user->userId(), 1700000000, 600));
    p.user->setCloudToken(QStringLiteral("token"), true);
    p.inspector->setUserId();
    p.inspector->showUserPanel();
    QCOMPARE(p.tabs.currentIndex(), 0);
    save(p.inspector->userPage()->grab(QRect(0, 0, 162, 448)).toImage(),
         QStringLiteral("inspector-user.png"));
    // Closing the drawer hides the whole tab widget and not just the current page.
    p.inspector->onCloseInspectorDrawerButton();
    QVERIFY(p.tabs.isHidden());
}

QTEST_MAIN(TstInspector)
#include "tst_inspector.moc"
