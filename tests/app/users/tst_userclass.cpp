// The user record: its settings XML both ways, display names, age and what
// a copy of the identity part carries.
#include "dialogresponder.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "userclass.h"
#include "usersfixture.h"

#include <QDomDocument>
#include <QtTest>

namespace {

UserClass::ConstMembers named(const QString &first, const QString &last, const QString &email)
{
    return UsersFixture::identity(first, last, email);
}

// The attributes of the one element `tag` below Settings/User.
QDomElement settingsElement(const QString &xml, const QString &tag)
{
    // Text that does not parse, a missing element and a repeated element all give a null element.
    // Its attributes read as empty strings, so a caller's comparison fails cleanly, and
    // flagsFollowTheSetting() uses isNull() to tell that no Flags element was written.
    QDomDocument doc;
    if (!doc.setContent(xml))
        return QDomElement();
    // The search starts at User, so elements of the same name elsewhere under Settings are not
    // counted. Within User it covers every depth, not just direct children.
    const QDomNodeList found =
        doc.documentElement().firstChildElement(QStringLiteral("User")).elementsByTagName(tag);
    return found.size() == 1 ? found.at(0).toElement() : QDomElement();
}

} // namespace

class TstUserClass : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void settingsDocumentLayout();
    void cycleTimeRoundTrip_data();
    void cycleTimeRoundTrip();
    void flagsFollowTheSetting_data();
    void flagsFollowTheSetting();
    void lastFlagsElementDecides();
    void emptySettingsLoadDefaults();
    void malformedSettingsLeaveMembers();
    void copyTakesValuesFromSettingsText();

    void displayName_data();
    void displayName();
    void age_data();
    void age();

    void identityCopyDropsPassword();
    void debugOutputCarriesNoSecrets();

private:
    // Owned here and rebuilt by init(); flagsFollowTheSetting() also reaches the preferences
    // through it.
    std::unique_ptr<UsersFixture> m_fixture;
};

void TstUserClass::init()
{
    m_fixture.reset();
    m_fixture = std::make_unique<UsersFixture>();
}

void TstUserClass::settingsDocumentLayout()
{
    const UserClass user(named(QStringLiteral("Anna"), QString(), QString()));
    const QString xml = user.settingsText();
    // Fixes the literal start of the text: the doctype line, then one more space of indentation
    // per level. A parsed comparison would not notice a change in white space.
    QVERIFY(xml.startsWith(QLatin1String("<!DOCTYPE settings>\n<Settings>\n <User>\n  <")));

    QDomDocument doc;
    QVERIFY(doc.setContent(xml));
    QCOMPARE(doc.doctype().name(), QStringLiteral("settings"));
    QStringList tags;
    // Walks the direct children of User in document order, so the list comparison below checks the
    // order of the elements as well as their names.
    for (QDomElement e =
             doc.documentElement().firstChildElement(QStringLiteral("User")).firstChildElement();
         !e.isNull(); e = e.nextSiblingElement())
        tags << e.tagName();
    // No flag is set, so no Flags element.
    QCOMPARE(tags, QStringList({"BreathPacer", "StressBaseline", "AssessmentSettings"}));
    // Nothing was set on this user, so these are the defaults as written: the pacer is shown, and
    // the 10 second cycle appears in milliseconds as 10000.
    const QDomElement pacer = settingsElement(xml, QStringLiteral("BreathPacer"));
    QCOMPARE(pacer.attribute(QStringLiteral("Show")), QStringLiteral("true"));
    QCOMPARE(pacer.attribute(QStringLiteral("CycleTimeMSecs")), QStringLiteral("10000"));
    const QDomElement baseline = settingsElement(xml, QStringLiteral("StressBaseline"));
    QCOMPARE(baseline.attribute(QStringLiteral("RMSSD")), QStringLiteral("0"));
    QCOMPARE(baseline.attribute(QStringLiteral("SD")), QStringLiteral("0"));
}

void TstUserClass::cycleTimeRoundTrip_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("written");
    // Kept apart from "seconds" because not every value survives the trip through the text.
    QTest::addColumn<double>("readBack");

    // Seconds are multiplied by 1000 for the attribute and divided again on reading: 4.5 becomes
    // "4500" and then 4.5.
    QTest::newRow("4.5 s") << 4.5 << "4500" << 4.5;
    QTest::newRow("default 10 s") << 10.0 << "10000" << 10.0;
    // Exponent form and fractions are not unsigned integers: they read as 0.
    QTest::newRow("1000 s in exponent form") << 1000.0 << "1e+06" << 0.0;
    // 0.0125 s is 12.5 ms. The fraction is written out, but the reader takes whole numbers only,
    // so the value comes back as 0 and not as 12 ms.
    QTest::newRow("fraction of a millisecond") << 0.0125 << "12.5" << 0.0;
}

void TstUserClass::cycleTimeRoundTrip()
{
    QFETCH(double, seconds);
    QFETCH(QString, written);
    QFETCH(double, readBack);

    UserClass user(named(QStringLiteral("Anna"), QString(), QString()));
    // The pacer and baseline values differ from the defaults, so a loader that ignored the text
    // could not pass by accident.
    user.setBreathPacerShown(false);
    user.setStressBaseline(31.25, 12.5);
    user.setBreathCycleTime(seconds);
    const QString xml = user.settingsText();
    QCOMPARE(settingsElement(xml, QStringLiteral("BreathPacer"))
                 .attribute(QStringLiteral("CycleTimeMSecs")),
             written);

    // Only the identity and the settings text are handed over from the first user, so the values
    // checked below can have come from nowhere but the XML.
    const UserClass loaded(user.identity(), QString(), false, xml, 0, QString(), false, 1,
                           UserClass::CloudSynced, QString(), 0);
    // The getter answers in seconds: the attribute "4500" is expected back as 4.5.
    QCOMPARE(loaded.getBreathCycleTimeMSecs(), readBack);
    QCOMPARE(loaded.breathPacerShown(), false);
    QCOMPARE(loaded.stressBaselineRmssd(), 31.25);
    QCOMPARE(loaded.stressBaselineSd(), 12.5);
    // Holds even where the cycle time was read as 0: the text still says "1e+06" or "12.5". The
    // record therefore keeps the text it was loaded from and does not rebuild it from the members.
    QCOMPARE(loaded.settingsText(), xml);
}

void TstUserClass::flagsFollowTheSetting_data()
{
    QTest::addColumn<bool>("alwaysPrompt");
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<bool>("autoShow");
    QTest::addColumn<QStringList>("attributes");

    // The prompt flag is written only while the preference is on; the auto-show flag does not
    // depend on it. Here the flag is requested with the preference off, so no attribute is
    // expected.
    QTest::newRow("prompt without the setting") << false << true << false << QStringList();
    QTest::newRow("prompt with the setting")
        << true << true << false << QStringList{"PromptUpgradeToCloud"};
    QTest::newRow("auto-show alone") << false << false << true << QStringList{"AutoShowCloud"};
    // The expected names are in alphabetical order, because the test sorts what it finds before
    // comparing.
    QTest::newRow("both") << true << true << true
                          << QStringList{"AutoShowCloud", "PromptUpgradeToCloud"};
}

void TstUserClass::flagsFollowTheSetting()
{
    QFETCH(bool, alwaysPrompt);
    QFETCH(bool, prompt);
    QFETCH(bool, autoShow);
    QFETCH(QStringList, attributes);

    // Set before the user is built and its flags are changed, so the preference already holds when
    // the flag is set and when the text is written.
    m_fixture->prefs().set(PrefStrings::ALWAYS_PROMPT_NUBETA, alwaysPrompt);
    UserClass user(named(QStringLiteral("Anna"), QString(), QString()));
    user.setPromptUpgradeFlag(prompt);
    user.setAutoShowCloud(autoShow);

    const QDomElement flags = settingsElement(user.settingsText(), QStringLiteral("Flags"));
    QStringList written;
    // For a null element the attribute map is empty, so the loop does not run and the list stays
    // empty, as the first row expects.
    for (int i = 0; i < flags.attributes().size(); ++i) {
        const QDomAttr attribute = flags.attributes().item(i).toAttr();
        // A flag that is off is left out instead of being written as "false", so any attribute
        // present has to read "true".
        QCOMPARE(attribute.value(), QStringLiteral("true"));
        written << attribute.name();
    }
    // QDomNamedNodeMap promises no particular order, so the names are sorted to make the
    // comparison stable.
    written.sort();
    QCOMPARE(written, attributes);
    // With no flag to write, the element itself must be absent, not merely empty.
    QCOMPARE(flags.isNull(), attributes.isEmpty());

    // The copy's prompt flag follows what was written, not what was requested. With prompt on and
    // the preference off, the copy reports false.
    const UserClass copy(user.identity(), user);
    QCOMPARE(copy.promptUpgradeFlag(), attributes.contains(QStringLiteral("PromptUpgradeToCloud")));
    QCOMPARE(copy.autoShowCloud(), autoShow);
}

// The first Flags element turns both flags on, and the second names only the prompt. Auto-show
// ends up false, so each element sets both flags and a missing attribute counts as off. The third
// element lies under Other and is ignored; had it counted, auto-show would be true again.
void TstUserClass::lastFlagsElementDecides()
{
    const QString xml = QStringLiteral(
        "<Settings><User><Flags AutoShowCloud=\"true\" PromptUpgradeToCloud=\"true\"/>"
        "<Flags PromptUpgradeToCloud=\"true\"/></User><Other><Flags AutoShowCloud=\"true\"/>"
        "</Other></Settings>");
    UserClass user;
    UserClass::fromXmlString(xml, &user);
    QCOMPARE(user.promptUpgradeFlag(), true);
    QCOMPARE(user.autoShowCloud(), false);
}

void TstUserClass::emptySettingsLoadDefaults()
{
    // Every value seeded here differs from its default. The new record gets only the identity from
    // it, so the defaults checked below show that nothing else came along.
    UserClass seeded(named(QStringLiteral("Anna"), QString(), QString()));
    seeded.setBreathPacerShown(false);
    seeded.setBreathCycleTime(6);
    seeded.setStressBaseline(40, 8);
    seeded.setPercentArtifactCalc(12);
    seeded.setAutoShowCloud(true);
    const UserClass loaded(seeded.identity(), QString(), false, QStringLiteral(""), 0, QString(),
                           false, 1, UserClass::CloudSynced, QString(), 0);
    QCOMPARE(loaded.breathPacerShown(), true);
    QCOMPARE(loaded.getBreathCycleTimeMSecs(), 10.0);
    QCOMPARE(loaded.stressBaselineRmssd(), 0.0);
    QCOMPARE(loaded.percentArtifactCalc(), 0);
    QCOMPARE(loaded.autoShowCloud(), false);
    // Loading defaults does not produce a settings document: the text stays empty until something
    // else changes it.
    QCOMPARE(loaded.settingsText(), QStringLiteral(""));

    // The reader leaves SD alone when the text is empty.
    UserClass::fromXmlString(QString(), &seeded);
    // The seeded baseline was 40 and 8. Reading empty text over a record in use resets the first
    // value to 0 and keeps the second, so the result is not the same as that of a new record.
    QCOMPARE(seeded.stressBaselineSd(), 8.0);
    QCOMPARE(seeded.stressBaselineRmssd(), 0.0);
}

void TstUserClass::malformedSettingsLeaveMembers()
{
    UserClass user(named(QStringLiteral("Anna"), QString(), QString()));
    user.setBreathCycleTime(6);
    user.setStressBaseline(40, 8);
    const QString before = user.settingsText();

    // The parse error is shown in a message box, so the answer must be queued before the text is
    // read.
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    // The text breaks off inside the BreathPacer tag, after Show="false". If values were applied
    // while parsing, the pacer would end up hidden; the checks below expect it still shown.
    UserClass::fromXmlString(QStringLiteral("<Settings><User><BreathPacer Show=\"false\""), &user);

    QCOMPARE(responder.seen().size(), 1);
    const QString text = responder.seen().first().text;
    // The column and the wording come from the XML parser, so only the fixed parts of the message
    // are compared, along with the fact that some error text follows.
    QVERIFY2(text.startsWith(QLatin1String("Error in parsing settings str\nLine: 1, Column: ")),
             qPrintable(text));
    QVERIFY(text.contains(QLatin1String(", Error: ")));
    QVERIFY(!text.endsWith(QLatin1String("Error: ")));
    QCOMPARE(user.getBreathCycleTimeMSecs(), 6.0);
    QCOMPARE(user.breathPacerShown(), true);
    QCOMPARE(user.stressBaselineRmssd(), 40.0);
    // The stored text must survive as well as the members, or the next save would replace good
    // settings with the broken ones.
    QCOMPARE(user.settingsText(), before);
}

// The identity comes from the first argument and everything else from the source. Bob's copy
// therefore has his own name but Anna's cycle time, token, access flag and challenge.
void TstUserClass::copyTakesValuesFromSettingsText()
{
    UserClass source(named(QStringLiteral("Anna"), QString(), QString()));
    source.setBreathCycleTime(7.5);
    source.setCloudToken(QStringLiteral("tok"), true);
    source.setDefaultChallenge(3);
    const UserClass copy(named(QStringLiteral("Bob"), QString(), QString()), source);
    QCOMPARE(copy.identity().firstName, QStringLiteral("Bob"));
    QCOMPARE(copy.getBreathCycleTimeMSecs(), 7.5);
    QCOMPARE(copy.settingsText(), source.settingsText());
    bool readOnly = false;
    QCOMPARE(copy.getCloudToken(&readOnly), QStringLiteral("tok"));
    QVERIFY(readOnly);
    QCOMPARE(copy.defaultChallenge(), 3);
}

void TstUserClass::displayName_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("email");
    // "plain" is the result without the e-mail requested, "withEmail" the result with it.
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("withEmail");

    QTest::newRow("both names") << "Anna"
                                << "Berg"
                                << "a@x.org"
                                << "Anna Berg"
                                << "Anna Berg a@x.org";
    // With no last name and no e-mail, the result must have no trailing space, even when the
    // e-mail is asked for.
    QTest::newRow("first only") << "Anna"
                                << ""
                                << ""
                                << "Anna"
                                << "Anna";
    QTest::newRow("last only") << ""
                               << "Berg"
                               << "b@x.org"
                               << "Berg"
                               << "Berg b@x.org";
    // The address already stands in for the missing name, so asking for the e-mail must not append
    // it a second time.
    QTest::newRow("e-mail only, not doubled") << ""
                                              << ""
                                              << "a@x.org"
                                              << "a@x.org"
                                              << "a@x.org";
    // With neither name nor address, both calls return the placeholder text instead of an empty
    // string.
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "(No user selected)"
                             << "(No user selected)";
}

void TstUserClass::displayName()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, email);
    QFETCH(QString, plain);
    QFETCH(QString, withEmail);
    const UserClass user(named(first, last, email));
    QCOMPARE(user.getFirstAndLastNameOrEmail(false), plain);
    QCOMPARE(user.getFirstAndLastNameOrEmail(true), withEmail);
}

// The expected ages match the difference of two yyyymmdd numbers, divided by 10000 and cut to a
// whole number. For 19800615, the day 20200614 gives 399999 and so 39, and 20200615 gives 400000
// and so 40.
void TstUserClass::age_data()
{
    QTest::addColumn<int>("born");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("years");

    // 28 February does not yet count as the birthday: 20010228 - 20000229 = 9999, which gives 0.
    // On 1 March the difference is 10072, which gives 1.
    QTest::newRow("leap-day birth, 28 Feb") << 20000229 << QDate(2001, 2, 28) << 0;
    QTest::newRow("leap-day birth, 1 Mar") << 20000229 << QDate(2001, 3, 1) << 1;
    QTest::newRow("day before birthday") << 19800615 << QDate(2020, 6, 14) << 39;
    QTest::newRow("birthday") << 19800615 << QDate(2020, 6, 15) << 40;
    // A birth date of 0 is not treated specially: 20261221 - 0 gives 2026. Callers that show an
    // age have to check for a missing date themselves.
    QTest::newRow("no date of birth") << 0 << QDate(2026, 12, 21) << 2026;
}

void TstUserClass::age()
{
    QFETCH(int, born);
    QFETCH(QDate, day);
    QFETCH(int, years);
    UserClass::ConstMembers identity;
    identity.dateOfBirth = born;
    // The day is passed in, so the result does not depend on when the test runs.
    QCOMPARE(UserClass(identity).ageOn(day), years);
}

// Copying the identity leaves the password out, by construction as well as by assignment, so code
// that needs the password has to read it from the original object.
void TstUserClass::identityCopyDropsPassword()
{
    UserClass::ConstMembers identity = named(QStringLiteral("Anna"), QString(), QString());
    identity.password = QByteArray("secret");
    const UserClass::ConstMembers copy(identity);
    QVERIFY(copy.password.isEmpty());
    UserClass::ConstMembers assigned;
    // The target starts with a password of its own. An assignment that merely skipped the field
    // would leave "other" in place, so this checks that the field is cleared.
    assigned.password = QByteArray("other");
    assigned = identity;
    QVERIFY(assigned.password.isEmpty());
    QCOMPARE(assigned.firstName, QStringLiteral("Anna"));
    // Wrapping the identity in a UserClass passes through the same copying, so the password is
    // gone there too.
    QVERIFY(UserClass(identity).identity().password.isEmpty());
}

void TstUserClass::debugOutputCarriesNoSecrets()
{
    // Created before the first qDebug() call, so that both lines are caught and the count below is
    // exact.
    KyTest::MessageCapture capture;
    UserClass user(named(QStringLiteral("Anna"), QStringLiteral("Berg"), QStringLiteral("a@x")));
    // The read-only flag accounts for the ReadOnly at the end of the expected line; the token
    // itself must not appear.
    user.setCloudToken(QStringLiteral("tok-secret"), true);
    user.setLocalPassword(QStringLiteral("pw-secret"));
    qDebug() << "user" << user << "end";
    qDebug() << "none" << UserClass() << "end";

    QCOMPARE(capture.lines().size(), 2);
    // The whole line is compared, so the token, the local password or the e-mail address would
    // each break the match if it were printed. The id is taken from the user because the test does
    // not set it itself.
    QCOMPARE(
        capture.lines().at(0).text,
        QStringLiteral("user \"Anna Berg\": \"%1\":ReadOnly end").arg(user.userId().toString()));
    // A record without an id writes only the separating space.
    QCOMPARE(capture.lines().at(1).text, QStringLiteral("none  end"));
}

QTEST_MAIN(TstUserClass)
#include "tst_userclass.moc"
