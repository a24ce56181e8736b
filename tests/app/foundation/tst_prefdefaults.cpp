/*
 * Checks what PrefDefaults reports for settings that are absent, usable or out of range. A test
 * writes values through a PreferencesModel, or leaves the key out, and compares the answer of a
 * PrefDefaults function on the same store. Some of those functions also write back, for example
 * the day of the last update check or a new device id, so their tests look at the store again
 * afterwards. The settings file is the state the tests share, and it is emptied before each run of
 * a test. In the data tables an invalid QVariant means that the key is not stored at all.
 */
#include "prefdefaults.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "testenvironment.h"

#include <QSet>
#include <QtTest>

#include <limits>

// Qt Test finds the tests through the private slots and pairs a slot with the one of the same name
// ending in _data. The class has no data members, so nothing but the settings file can carry over
// from one test to the next.
class TstPrefDefaults : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, not just once per test function. Without it a row
    // such as "absent" would still find what the row before it stored.
    void init();

    void keysAreUniqueAndNamed();
    void sessionDuration_data();
    void sessionDuration();
    void port_data();
    void port();
    void sendPulse_data();
    void sendPulse();
    void activateOnArtifact_data();
    void activateOnArtifact();
    void updateSchedule_data();
    void updateSchedule();
    void damagedLastUpdateCheck_data();
    void damagedLastUpdateCheck();
    void firstUpdateCheckOnlyStoresToday();
    void sounds_data();
    void sounds();
    void volumeAboveHundredReadsDefault_data();
    void volumeAboveHundredReadsDefault();
    void printStrips_data();
    void printStrips();
    void statistics_data();
    void statistics();
    void syncDeviceIdIsMadeOnce();
    void mainWindowSize_data();
    void mainWindowSize();
    void startupFlagsWrittenTrueWhenAbsent();
    void geometriesAndFolders();

private:
    // Declared outside the slots section, so Qt Test does not run it as a test of its own.
    void clear();
};

// Empties the file through a plain QSettings with the names of the settings file. Building a
// PreferencesModel for this would not do, because its constructor already writes keys of its own.
void TstPrefDefaults::clear()
{
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    raw.clear();
    // Writes the emptied state out now, so that the next store starts from it.
    raw.sync();
}

void TstPrefDefaults::init()
{
    clear();
}

// Walks the whole table of known keys once and remembers the ones it has met. The second half asks
// the lookup function for five keys, which covers find as well as the table behind it.
void TstPrefDefaults::keysAreUniqueAndNamed()
{
    QSet<QString> seen;
    for (const PrefDefaults::KeyInfo &info : PrefDefaults::keys()) {
        QVERIFY2(!info.key.isEmpty(), "a key without text");
        // The check has to come before the insert, or each key would find itself. A duplicate is
        // named in the failure message.
        QVERIFY2(!seen.contains(info.key), qPrintable(info.key));
        seen.insert(info.key);
    }
    // Both secret keys and the three literal keys are in the table.
    for (const QString &key :
         {PrefStrings::PROXY_PASS, PrefStrings::USER_TOKEN_MAP, QStringLiteral("lastUpdateCheck"),
          QStringLiteral("Mute"), QStringLiteral("CFBundleShortVersionString")})
        QVERIFY2(PrefDefaults::find(key), qPrintable(key));
}

// The setting is in minutes and the result in milliseconds: 30 gives 30 * 60 * 1000 = 1800000. The
// accepted range is 1 to 60, and a value outside it gives the default of 60 minutes, 3600000.
void TstPrefDefaults::sessionDuration_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("ms");
    QTest::newRow("absent") << QVariant() << 3600000;
    QTest::newRow("zero") << QVariant(0) << 3600000;
    QTest::newRow("30") << QVariant(30) << 1800000;
    QTest::newRow("60") << QVariant(60) << 3600000;
    QTest::newRow("1") << QVariant(1) << 60000;
    // Beyond the dialog's range, a value from the file must not overflow the
    // milliseconds: it counts as absent.
    QTest::newRow("61") << QVariant(61) << 3600000;
    // As milliseconds this would be 6,000,000,000, while an int ends at 2,147,483,647. The range
    // check therefore has to come before the multiplication.
    QTest::newRow("100000") << QVariant(100000) << 3600000;
    // The same product with a minus sign would pass the lower end of int.
    QTest::newRow("negative") << QVariant(-100000) << 3600000;
}

void TstPrefDefaults::sessionDuration()
{
    QFETCH(QVariant, stored);
    QFETCH(int, ms);
    PreferencesModel prefs;
    // An invalid QVariant is not handed to set, so the key stays absent.
    if (stored.isValid())
        prefs.set(PrefStrings::SESSION_DURATION, stored);
    QCOMPARE(PrefDefaults::sessionDurationMs(prefs), ms);
}

// Zero is not taken as a port: like an absent key it reads as 20480. A usable number such as 5000
// comes back unchanged.
void TstPrefDefaults::port_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("port");
    QTest::newRow("absent") << QVariant() << 20480;
    QTest::newRow("zero") << QVariant(0) << 20480;
    QTest::newRow("set") << QVariant(5000) << 5000;
}

void TstPrefDefaults::port()
{
    QFETCH(QVariant, stored);
    QFETCH(int, port);
    PreferencesModel prefs;
    if (stored.isValid())
        prefs.set(PrefStrings::TCP_PORT, stored);
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::TCP_PORT).toInt(), port);
}

// A nonzero integer counts as true, so 2 reads the same as a stored true. An absent key reads
// false, which means this setting is off by default.
void TstPrefDefaults::sendPulse_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("integer 2") << QVariant(2) << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("integer 0") << QVariant(0) << false;
    QTest::newRow("absent") << QVariant() << false;
}

void TstPrefDefaults::sendPulse()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, on);
    {
        // The block ends the life of this store before the next one is built, so the second
        // comparison cannot lean on anything the first object holds.
        PreferencesModel prefs;
        if (stored.isValid())
            prefs.set(PrefStrings::SEND_PULSE, stored);
        QCOMPARE(PrefDefaults::value(prefs, PrefStrings::SEND_PULSE).toBool(), on);
    }
    // The same once the value has made the round trip through the file.
    PreferencesModel reread;
    QCOMPARE(PrefDefaults::value(reread, PrefStrings::SEND_PULSE).toBool(), on);
}

// Here 2 is the one stored value that means on. Reading the setting as a plain truth value would
// fail the rows for 1, true and 3.
void TstPrefDefaults::activateOnArtifact_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QVariant(1) << false;
    // As an integer true is 1, so it has to give the same answer as the row above.
    QTest::newRow("true") << QVariant(true) << false;
    QTest::newRow("2") << QVariant(2) << true;
    // Rules out a comparison such as "2 or more".
    QTest::newRow("3") << QVariant(3) << false;
    QTest::newRow("absent") << QVariant() << false;
}

void TstPrefDefaults::activateOnArtifact()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, on);
    {
        PreferencesModel prefs;
        if (stored.isValid())
            prefs.set(PrefStrings::ACTIVATE_ON_ARTIFACT, stored);
        QCOMPARE(PrefDefaults::activateOnArtifact(prefs), on);
    }
    PreferencesModel reread;
    QCOMPARE(PrefDefaults::activateOnArtifact(reread), on);
}

// The check is due once the full interval has passed: weekly is due at 7 days and not at 6,
// monthly at 30 and not at 29. An absent schedule counts as monthly.
void TstPrefDefaults::updateSchedule_data()
{
    QTest::addColumn<QVariant>("schedule");
    QTest::addColumn<int>("daysBack");
    QTest::addColumn<bool>("due");
    QTest::newRow("weekly 7") << QVariant("weekly") << 7 << true;
    QTest::newRow("weekly 6") << QVariant("weekly") << 6 << false;
    QTest::newRow("daily 1") << QVariant("daily") << 1 << true;
    QTest::newRow("daily 0") << QVariant("daily") << 0 << false;
    QTest::newRow("absent is monthly 30") << QVariant() << 30 << true;
    QTest::newRow("absent is monthly 29") << QVariant() << 29 << false;
    QTest::newRow("monthly 30") << QVariant("monthly") << 30 << true;
    QTest::newRow("none") << QVariant("none") << 400 << false;
    // An unknown word does not fall back to monthly as an absent key does. After 400 days both a
    // month and a year have passed, so "not due" shows that the word is not taken as an interval.
    QTest::newRow("unknown schedule") << QVariant("yearly") << 400 << false;
}

void TstPrefDefaults::updateSchedule()
{
    QFETCH(QVariant, schedule);
    QFETCH(int, daysBack);
    QFETCH(bool, due);
    // A fixed date keeps the rows independent of the clock. It is passed in, so the function under
    // test need not ask for the current day.
    const QDate today(2026, 12, 21);
    // The last check is stored as a Julian day number, so the age in days is a plain difference: 7
    // days back is a number smaller by 7.
    const qint64 last = today.addDays(-daysBack).toJulianDay();
    PreferencesModel prefs;
    if (schedule.isValid())
        prefs.set(PrefStrings::UPDATE_CHECK, schedule);
    // This has to be stored before the call. Without it the call takes the run for the first one,
    // stores today and reports false whatever the schedule says.
    prefs.set(QStringLiteral("lastUpdateCheck"), last);
    QCOMPARE(PrefDefaults::updateCheckDue(prefs, today), due);
    // A due check stores today's day number; otherwise nothing changes.
    QCOMPARE(prefs.get(QStringLiteral("lastUpdateCheck")).toLongLong(),
             due ? today.toJulianDay() : last);
}

// No schedule is stored for these rows, so the monthly interval of 30 days applies to all three.
void TstPrefDefaults::damagedLastUpdateCheck_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<bool>("due");
    // Today's number minus this value does not fit into a qint64, so the answer must not depend on
    // that plain subtraction.
    QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << true;
    // Today is day 2461396, which puts the last check 2461401 days back and makes a new one due.
    QTest::newRow("negative") << qint64(-5) << true;
    // A last check in the future is not due.
    QTest::newRow("highest") << std::numeric_limits<qint64>::max() << false;
}

void TstPrefDefaults::damagedLastUpdateCheck()
{
    QFETCH(qint64, stored);
    QFETCH(bool, due);
    const QDate today(2026, 12, 21);
    PreferencesModel prefs;
    prefs.set(QStringLiteral("lastUpdateCheck"), stored);
    QCOMPARE(PrefDefaults::updateCheckDue(prefs, today), due);
}

// With no earlier check on record the function reports false, yet it stores today. The interval is
// counted from that day on, so a new installation does not check at its first start.
void TstPrefDefaults::firstUpdateCheckOnlyStoresToday()
{
    const QDate today(2026, 12, 21);
    PreferencesModel prefs;
    QVERIFY(!PrefDefaults::updateCheckDue(prefs, today));
    QCOMPARE(prefs.get(QStringLiteral("lastUpdateCheck")).toLongLong(), today.toJulianDay());
}

// The soundtrack is muted by default, the four coherence sounds are not.
void TstPrefDefaults::sounds_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("muted");
    QTest::newRow("soundtrack") << PrefStrings::SOUNDTRACK_MUTE << true;
    QTest::newRow("low") << PrefStrings::LO_COHERENCE_MUTE << false;
    QTest::newRow("medium") << PrefStrings::MED_COHERENCE_MUTE << false;
    QTest::newRow("high") << PrefStrings::HI_COHERENCE_MUTE << false;
    QTest::newRow("100 points") << PrefStrings::COHERENCE_MUTE_100 << false;
}

void TstPrefDefaults::sounds()
{
    QFETCH(QString, key);
    QFETCH(bool, muted);
    PreferencesModel prefs;
    QCOMPARE(PrefDefaults::value(prefs, key).toBool(), muted);
    // Storing the opposite of the default shows that the stored value wins. For the soundtrack
    // this is false, which a lookup that treats false like an absent key would turn back into
    // true.
    prefs.set(key, !muted);
    QCOMPARE(PrefDefaults::value(prefs, key).toBool(), !muted);
}

// The upper limit of 100 is itself allowed. Beyond it the default is used, 45 for the tones and 35
// for the soundtrack, and the value is not cut down to 100.
void TstPrefDefaults::volumeAboveHundredReadsDefault_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<uint>("volume");
    QTest::newRow("tones absent") << PrefStrings::COHERENCE_TONES_VOLUME << QVariant() << 45u;
    QTest::newRow("tones 100") << PrefStrings::COHERENCE_TONES_VOLUME << QVariant(100u) << 100u;
    QTest::newRow("tones 101") << PrefStrings::COHERENCE_TONES_VOLUME << QVariant(101u) << 45u;
    // Zero is a real volume and is kept, unlike the zero port or the zero duration.
    QTest::newRow("soundtrack 0") << PrefStrings::SOUNDTRACK_VOLUME << QVariant(0u) << 0u;
    QTest::newRow("soundtrack 250") << PrefStrings::SOUNDTRACK_VOLUME << QVariant(250u) << 35u;
}

void TstPrefDefaults::volumeAboveHundredReadsDefault()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(uint, volume);
    PreferencesModel prefs;
    if (stored.isValid())
        prefs.set(key, stored);
    QCOMPARE(PrefDefaults::value(prefs, key).toUInt(), volume);
}

using Strips = QList<bool>;

// The first key decides for all five. If printHRV is absent the whole default set applies and the
// other stored values are ignored; if it is present, each missing key reads false.
void TstPrefDefaults::printStrips_data()
{
    QTest::addColumn<QVariantList>("stored"); // printHRV, Spectrum, ACS, Ratios, Tags
    QTest::addColumn<Strips>("expected");
    const QVariant none;
    QTest::newRow("nothing stored")
        << QVariantList{none, none, none, none, none} << Strips{true, false, true, true, false};
    // Spectrum and tags are stored as true and ACS and ratios as false, yet all four come out the
    // other way round, as in the default set.
    QTest::newRow("printHRV absent, others set")
        << QVariantList{none, true, false, false, true} << Strips{true, false, true, true, false};
    QTest::newRow("printHRV present, others absent")
        << QVariantList{true, none, none, none, none} << Strips{true, false, false, false, false};
    QTest::newRow("all stored") << QVariantList{false, true, true, false, true}
                                << Strips{false, true, true, false, true};
}

void TstPrefDefaults::printStrips()
{
    QFETCH(QVariantList, stored);
    QFETCH(Strips, expected);
    // The order has to match the columns of the data table and the list built for the comparison,
    // since values and keys are paired by index.
    const QStringList keys = {PrefStrings::PRINT_HRV, PrefStrings::PRINT_SPECTRUM,
                              PrefStrings::PRINT_ACS, PrefStrings::PRINT_RATIOS,
                              PrefStrings::PRINT_TAGS};
    PreferencesModel prefs;
    for (int i = 0; i < keys.size(); ++i) {
        if (stored.at(i).isValid())
            prefs.set(keys.at(i), stored.at(i));
    }
    const PrefDefaults::PrintStrips s = PrefDefaults::printStrips(prefs);
    // The extra parentheses keep the commas inside the braces from splitting the macro arguments.
    QCOMPARE((Strips{s.hrv, s.spectrum, s.acs, s.ratios, s.tags}), expected);
}

// The limit is one day, 86400 seconds, and it has to be exceeded: exactly a day is not due, one
// second more is. With nothing stored the statistics are due at once, unlike the first update
// check.
void TstPrefDefaults::statistics_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("due");
    const qint64 now = 1800000000;
    QTest::newRow("86,400 s ago") << QVariant(uint(now - 86400)) << false;
    QTest::newRow("86,401 s ago") << QVariant(uint(now - 86401)) << true;
    QTest::newRow("never") << QVariant() << true;
}

void TstPrefDefaults::statistics()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, due);
    // Has to be the same number as in the data function, because the rows are counted back from
    // it.
    const qint64 now = 1800000000;
    PreferencesModel prefs;
    if (stored.isValid())
        prefs.set(PrefStrings::LAST_STAT_SYNC, stored);
    // The call may store the new time itself, so the store is looked at only after it: now if the
    // sync was due, the old value if not.
    QCOMPARE(PrefDefaults::statisticsDue(prefs, now), due);
    if (due)
        QCOMPARE(prefs.get(PrefStrings::LAST_STAT_SYNC).toUInt(), uint(now));
    else
        QCOMPARE(prefs.get(PrefStrings::LAST_STAT_SYNC), stored);
}

// Asking for the id creates and stores it if there is none. A later store has to return the same
// text.
void TstPrefDefaults::syncDeviceIdIsMadeOnce()
{
    QString first;
    {
        PreferencesModel prefs;
        first = PrefDefaults::syncDeviceId(prefs);
    }
    // 32 hexadecimal digits and four hyphens make 36 characters; with braces it would be 38.
    QCOMPARE(first.size(), 36);
    QCOMPARE(first, first.toLower());
    // QUuid gives a null id for text it cannot parse, so this checks the form of the text beyond
    // its length.
    QVERIFY(!QUuid(first).isNull());
    // Flushed at once and stable afterwards.
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    QCOMPARE(raw.value(PrefStrings::SYNC_DEVICE_ID).toString(), first);
    PreferencesModel again;
    QCOMPARE(PrefDefaults::syncDeviceId(again), first);
}

// A stored width below 980 is raised to it while the height is kept: 700 x 600 becomes 980 x 600.
// Larger sizes pass unchanged.
void TstPrefDefaults::mainWindowSize_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QSize>("expected"); // invalid: the default layout
    QTest::newRow("absent") << QVariant() << QSize();
    // QSize calls a size with a zero side valid, so isValid alone would let this one through.
    QTest::newRow("zero height") << QVariant(QSize(1200, 0)) << QSize();
    QTest::newRow("narrow") << QVariant(QSize(700, 600)) << QSize(980, 600);
    QTest::newRow("wide") << QVariant(QSize(1400, 900)) << QSize(1400, 900);
}

void TstPrefDefaults::mainWindowSize()
{
    QFETCH(QVariant, stored);
    QFETCH(QSize, expected);
    PreferencesModel prefs;
    if (stored.isValid())
        prefs.set(PrefStrings::MAIN_WINDOW_SIZE, stored);
    const std::optional<QSize> size = PrefDefaults::mainWindowSize(prefs);
    // Compares presence first. A mismatch leaves the test here, and the value is read only if
    // there is one.
    QCOMPARE(size.has_value(), expected.isValid());
    if (size)
        QCOMPARE(*size, expected);
}

// An absent flag reads true and is also written as true, while a stored false is respected. The
// two halves use different keys, so the value written by the first cannot serve the second.
void TstPrefDefaults::startupFlagsWrittenTrueWhenAbsent()
{
    PreferencesModel prefs;
    QVERIFY(PrefDefaults::readOrInitTrue(prefs, PrefStrings::INSPECTOR_AT_STARTUP));
    QCOMPARE(prefs.get(PrefStrings::INSPECTOR_AT_STARTUP).toBool(), true);
    prefs.set(PrefStrings::CONTENT_AT_STARTUP, false);
    QVERIFY(!PrefDefaults::readOrInitTrue(prefs, PrefStrings::CONTENT_AT_STARTUP));
    QCOMPARE(prefs.get(PrefStrings::CONTENT_AT_STARTUP).toBool(), false);
}

void TstPrefDefaults::geometriesAndFolders()
{
    // The default sound path below starts with this folder. The object needs a name: a temporary
    // would be gone at the end of the line, before the path is asked for.
    const KyTest::ScopedEnvironmentVariable data("KYRONA_DATA_DIR", "/opt/kyrona/share/kyrona");
    PreferencesModel prefs;
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::LIBRARY_GEOMETRY).toSize(), QSize(850, 500));
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::NUBETA_WEB_GEOMETRY).toSize(),
             QSize(985, 650));
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::LOG_TYPE).toUInt(), 1u);
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::UPDATE_CHECK).toString(),
             QStringLiteral("monthly"));
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::HRV_ASSESS_DURATION).toInt(), 10);
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::DELETE_HANDHELD_SESSIONS_FLAG).toBool(), true);
    QCOMPARE(PrefDefaults::value(prefs, QStringLiteral("CFBundleShortVersionString")).toString(),
             QStringLiteral("none"));
    // Only the end is compared, since the leading part is not fixed by this test.
    QVERIFY(PrefDefaults::databaseFolder(prefs).endsWith(QLatin1String("/Kyrona")));
    // With no sound stored the default file name is joined to the data folder.
    QCOMPARE(PrefDefaults::soundPath(prefs, PrefStrings::LO_COHERENCE_SOUND),
             QStringLiteral("/opt/kyrona/share/kyrona/Sounds/Low Sound Tq.mp3"));
    prefs.set(PrefStrings::SOUNDTRACK_SOUND, QStringLiteral("/home/u/song.mp3"));
    // A stored path comes back as it is, without the data folder in front.
    QCOMPARE(PrefDefaults::soundPath(prefs, PrefStrings::SOUNDTRACK_SOUND),
             QStringLiteral("/home/u/song.mp3"));
    // The two check states of the HRV scale read as truth values.
    prefs.set(PrefStrings::HRV_MANUAL_OVERRIDE, 2);
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::HRV_MANUAL_OVERRIDE).toBool(), true);
    prefs.set(PrefStrings::HRV_MANUAL_OVERRIDE, 0);
    QCOMPARE(PrefDefaults::value(prefs, PrefStrings::HRV_MANUAL_OVERRIDE).toBool(), false);
}

// Creates a QCoreApplication, so no display is needed. The include after it brings in the moc
// output, which the class needs because it is declared in a source file.
QTEST_GUILESS_MAIN(TstPrefDefaults)
#include "tst_prefdefaults.moc"
