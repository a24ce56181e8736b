/*
 * Writes spectra and tags as text, reads them back, and feeds the readers damaged text to fix how
 * they recover. A spectrum takes one line: the time, a colon and 32 fields joined by hyphens,
 * where an empty field means zero. Tags are written as keyword lines, with a note enclosed between
 * a begin and an end line. Where a reader is expected to complain, a MessageCapture is started
 * before the call and its messages are counted afterwards.
 */
#include "messagecapture.h"
#include "powerspectrum.h"
#include "sessiontag.h"

#include <QtTest>

// The spectrum and tag texts travel in database files, export files and to
// the cloud service; these cases pin their exact form and its known limits.
class TstSessionTexts : public QObject
{
    Q_OBJECT
private slots:
    void spectrumLine();
    void spectrumTimes_data();
    void spectrumTimes();
    void spectrumRoundTrip();
    void emptyTexts();
    void spectrumWithoutFinalLineFeedLosesLastLine();
    void spectrumBadLineEndsReading_data();
    void spectrumBadLineEndsReading();
    void spectrumGarbageFieldsReadAsZero();
    void spectrumNullPowerGivesZeroBins();

    void tagExample();
    void tagTextsReadBack_data();
    void tagTextsReadBack();
    void unstorableTagTexts_data();
    void unstorableTagTexts();
    void tagKeywordBeforeFirstTag_data();
    void tagKeywordBeforeFirstTag();
};

namespace {

// Bins that are not listed stay at zero, which the writer turns into empty fields.
OneSpectrum spectrumAt(double time, std::initializer_list<std::pair<int, int>> bins)
{
    OneSpectrum spectrum(time);
    for (const auto &[bin, value] : bins)
        spectrum.bins[bin] = value;
    return spectrum;
}

// Builds a line by hand, independent of the writer, and can have a wrong number of fields. Joining
// puts one hyphen fewer than there are fields, so 32 fields give 31 hyphens.
QString line(const QString &time, int fields, const QString &field = QString())
{
    QStringList parts;
    for (int i = 0; i < fields; ++i)
        parts << field;
    return time + ':' + parts.join('-') + '\n';
}

} // namespace

void TstSessionTexts::spectrumLine()
{
    // Bin 0 is empty, hence the hyphen right after the colon. Bins 2 to 30 are empty too and
    // account for the 29 hyphens; one more precedes the 3 of bin 31. That makes 1 + 29 + 1 = 31.
    const QString expected = QStringLiteral("25:-12") + QString(29, '-') + QStringLiteral("-3\n");
    QCOMPARE(PowerSpectrum::toString({spectrumAt(25, {{1, 12}, {31, 3}})}), expected);
    QCOMPARE(expected.count('-'), 31);
}

// Times keep six significant digits, and from a million on they switch to exponent form, so
// 1234567 comes back as 1234570. The text "1e-05" holds a hyphen of its own, which must not count
// as a field separator; the colon has to be found first.
void TstSessionTexts::spectrumTimes_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("written");
    QTest::addColumn<double>("readBack");
    QTest::newRow("whole") << 25.0 << "25" << 25.0;
    QTest::newRow("fraction") << 27.5 << "27.5" << 27.5;
    QTest::newRow("hour") << 3600.0 << "3600" << 3600.0;
    QTest::newRow("six digits") << 123456.0 << "123456" << 123456.0;
    QTest::newRow("million") << 1e6 << "1e+06" << 1e6;
    QTest::newRow("rounded to six digits") << 1234567.0 << "1.23457e+06" << 1234570.0;
    QTest::newRow("small") << 0.00001 << "1e-05" << 0.00001;
}

void TstSessionTexts::spectrumTimes()
{
    QFETCH(double, time);
    QFETCH(QString, written);
    QFETCH(double, readBack);
    const QString text = PowerSpectrum::toString({spectrumAt(time, {{0, 7}})});
    QVERIFY2(text.startsWith(written + ':'), qPrintable(text));
    const QList<OneSpectrum> back = PowerSpectrum::toSpectrum(text);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().time, readBack);
    QCOMPARE(back.first().bins[0], 7);
}

void TstSessionTexts::spectrumRoundTrip()
{
    QList<OneSpectrum> spectra;
    for (int s = 0; s < 3; ++s) {
        OneSpectrum spectrum(20 + 5 * s);
        // Mixes empty and filled fields at places that shift with the spectrum: the first is zero
        // at bins 0, 5, 10, the second at 2, 7, 12. A reader that skipped empty fields would
        // misplace the bins after them.
        for (int i = 0; i < OneSpectrum::kBinCount; ++i)
            spectrum.bins[i] = (i * 37 + s * 11) % 5 == 0 ? 0 : i * 1000 + s;
        spectra << spectrum;
    }
    const QList<OneSpectrum> back = PowerSpectrum::toSpectrum(PowerSpectrum::toString(spectra));
    QCOMPARE(back.size(), spectra.size());
    for (int s = 0; s < spectra.size(); ++s) {
        QCOMPARE(back.at(s).time, spectra.at(s).time);
        for (int i = 0; i < OneSpectrum::kBinCount; ++i)
            QCOMPARE(back.at(s).bins[i], spectra.at(s).bins[i]);
    }
}

void TstSessionTexts::emptyTexts()
{
    QCOMPARE(PowerSpectrum::toString({}), QString());
    QVERIFY(PowerSpectrum::toSpectrum(QString()).isEmpty());
    // An empty list gives no text at all, not even a header line with a count of zero.
    QCOMPARE(SessionTag::convertToString({}), QString());
    QVERIFY(SessionTag::convertFromString(QString()).isEmpty());
}

void TstSessionTexts::spectrumWithoutFinalLineFeedLosesLastLine()
{
    QString text = PowerSpectrum::toString({spectrumAt(25, {{2, 4}}), spectrumAt(30, {{3, 5}})});
    // Removes just the final line feed. The reader takes a line only once it is ended, so the
    // spectrum at 30 is dropped although its fields are complete.
    text.chop(1);
    const QList<OneSpectrum> back = PowerSpectrum::toSpectrum(text);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().time, 25.0);
    QVERIFY(PowerSpectrum::toSpectrum(line("25", 32).trimmed()).isEmpty());
}

// The fields column is the number expected in the log message. Lines without a colon count as 0
// fields, whatever else they hold.
void TstSessionTexts::spectrumBadLineEndsReading_data()
{
    QTest::addColumn<QString>("badLine");
    QTest::addColumn<int>("fields");
    QTest::newRow("31 fields") << line("35", 31) << 31;
    QTest::newRow("33 fields") << line("35", 33) << 33;
    QTest::newRow("empty line") << QStringLiteral("\n") << 0;
    QTest::newRow("no colon") << QStringLiteral("35 1-2-3\n") << 0;
    // A negative bin writes its minus sign, which reads as one more field.
    QTest::newRow("negative bin") << PowerSpectrum::toString({spectrumAt(35, {{4, -5}})}) << 33;
}

void TstSessionTexts::spectrumBadLineEndsReading()
{
    QFETCH(QString, badLine);
    QFETCH(int, fields);
    const QString good = PowerSpectrum::toString({spectrumAt(25, {{1, 1}}), spectrumAt(30, {})});
    // The line at 40 is well formed, so its absence from the result shows that reading stops at
    // the bad line instead of skipping it. What came before is kept.
    const QString text = good + badLine + line("40", 32);

    KyTest::MessageCapture capture;
    const QList<OneSpectrum> back = PowerSpectrum::toSpectrum(text);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back.at(0).bins[1], 1);
    QCOMPARE(back.at(1).time, 30.0);
    QCOMPARE(capture.count(QStringLiteral("Internal: Bad number of spectrum items %1").arg(fields)),
             1);
    QCOMPARE(capture.count(QtCriticalMsg), 1);
}

// Only the number of fields decides whether a line is accepted. Text that is no number reads as
// zero, in a field as well as in the time, and the 17 that follows stays in its own bin.
void TstSessionTexts::spectrumGarbageFieldsReadAsZero()
{
    QStringList fields;
    for (int i = 0; i < 32; ++i)
        fields << (i == 3 ? QStringLiteral("x9") : i == 4 ? QStringLiteral("17") : QString());
    const QList<OneSpectrum> back =
        PowerSpectrum::toSpectrum(QStringLiteral("abc:") + fields.join('-') + '\n');
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().time, 0.0);
    QCOMPARE(back.first().bins[3], 0);
    QCOMPARE(back.first().bins[4], 17);
}

void TstSessionTexts::spectrumNullPowerGivesZeroBins()
{
    // One element longer than kBinCount, with the rest zero. power[2] must arrive in bins[2], so
    // the copy does not shift.
    const int power[OneSpectrum::kBinCount + 1] = {5, 6, 7};
    const OneSpectrum copied(12.5, power);
    QCOMPARE(copied.time, 12.5);
    QCOMPARE(copied.bins[2], 7);
    // A null pointer is allowed and means a spectrum without power.
    const OneSpectrum empty(3.0, nullptr);
    for (int bin : empty.bins)
        QCOMPARE(bin, 0);
}

void TstSessionTexts::tagExample()
{
    const QList<SessionTag> tags = {
        {0.2505, QStringLiteral("Breath"), QString()},
        {0.75, QStringLiteral("Calm"), QStringLiteral("first line\nsecond line")},
    };
    // Times are written in whole milliseconds, so 0.2505 becomes 250 and reads back as 0.25. The
    // first tag has no note and thus no note block. The line feeds add up to 1 for the header, 3
    // for the first tag and 3 + 4 for the second, 11 in all.
    const QString expected = QStringLiteral("TagRecords Count=2\n"
                                            "Idx=0\nMsecs=250\nTitle=Breath\n"
                                            "Idx=1\nMsecs=750\nTitle=Calm\n"
                                            "NOTEBEGIN{\nfirst line\nsecond line\n}ENDNOTE\n");
    const QString text = SessionTag::convertToString(tags);
    QCOMPARE(text, expected);
    QCOMPARE(text.count('\n'), 11);

    const QList<SessionTag> back = SessionTag::convertFromString(text);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back.at(0).time, 0.25);
    QCOMPARE(back.at(0).title, QStringLiteral("Breath"));
    QCOMPARE(back.at(0).note, QString());
    QCOMPARE(back.at(1).time, 0.75);
    QCOMPARE(back.at(1).title, QStringLiteral("Calm"));
    QCOMPARE(back.at(1).note, tags.at(1).note);
}

void TstSessionTexts::tagTextsReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("note");

    // What the writer can hold comes back exactly.
    const auto written = [](const char *name, double time, const QString &title,
                            const QString &note) {
        QTest::newRow(name) << SessionTag::convertToString({SessionTag{time, title, note}}) << time
                            << title << note;
    };
    // The line is split at its first equals sign only; later ones belong to the title.
    written("title with equals signs", 1.5, QStringLiteral("HR=60=b"), QString());
    // Inside a note, lines that look like keywords are plain text until the end line is reached.
    written("note with keyword lines", 3.0, QStringLiteral("first"),
            QStringLiteral("Title: x\nIdx 2\nTitle=second\nMsecs=9\nNOTEBEGIN{\nTagRecords"));
    written("note with leading and inner empty lines", 2.0, QStringLiteral("\u00fc"),
            QStringLiteral("\n\nblank first\n\ny"));
    // The writer puts a line feed of its own before the end line, and the reader takes off just
    // that one, so a line feed belonging to the note survives.
    written("note with a trailing line feed", 2.5, QStringLiteral("t"), QStringLiteral("a\n"));
    written("note of one empty line", 2.75, QStringLiteral("t"), QStringLiteral("\n"));
    written("title with a carriage return", 4.5, QStringLiteral("a\rb"), QStringLiteral("c\rd"));

    // The note is kept even though its end line is missing, but two line feeds follow "line",
    // where a closed note would have none.
    QTest::newRow("missing end of note")
        << QStringLiteral("TagRecords Count=1\nIdx=0\nMsecs=4000\nTitle=open\nNOTEBEGIN{\nline\n")
        << 4.0 << "open"
        << "line\n\n";
    // The number ends at the space, giving 1.2 seconds. A Title line without an equals sign leaves
    // the title empty, and the header line may be absent.
    QTest::newRow("msecs cut at space and garbage title line")
        << QStringLiteral("Idx=0\nMsecs=1200 ms=9\nTitle\n") << 1.2 << ""
        << "";
    QTest::newRow("msecs not a number")
        << QStringLiteral("Idx=0\nMsecs=soon\nTitle=x\n") << 0.0 << "x"
        << "";
}

void TstSessionTexts::tagTextsReadBack()
{
    QFETCH(QString, text);
    QFETCH(double, time);
    QFETCH(QString, title);
    QFETCH(QString, note);
    const QList<SessionTag> back = SessionTag::convertFromString(text);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().time, time);
    QCOMPARE(back.first().title, title);
    QCOMPARE(back.first().note, note);
}

// The reason column holds a piece of the expected message; empty means that the text can be
// stored. A note line is refused if it starts with the end keyword, because the reader would close
// the note there, while the same keyword further along the line does no harm.
void TstSessionTexts::unstorableTagTexts_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("reason");
    QTest::newRow("plain") << "HR=60"
                           << "Title: x\nIdx 2" << QString();
    QTest::newRow("pasted two-line title") << "one\ntwo" << QString() << "one line";
    QTest::newRow("note line ending the note") << "t"
                                               << "a\n}ENDNOTE b"
                                               << "}ENDNOTE";
    QTest::newRow("end keyword inside a line") << "t"
                                               << "a }ENDNOTE" << QString();
}

void TstSessionTexts::unstorableTagTexts()
{
    QFETCH(QString, title);
    QFETCH(QString, note);
    QFETCH(QString, reason);
    const QString found = SessionTag::unstorableReason(title, note);
    if (reason.isEmpty()) {
        QCOMPARE(found, QString());
        // Where no reason is found, the texts must really survive writing and reading, which ties
        // the check to the format it speaks for.
        const QList<SessionTag> back =
            SessionTag::convertFromString(SessionTag::convertToString({{1.0, title, note}}));
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.first().title, title);
        QCOMPARE(back.first().note, note);
    } else {
        QVERIFY2(found.contains(reason), qPrintable(found));
    }
}

// The expected number differs with the keyword that came too early, so the log tells which one it
// was.
void TstSessionTexts::tagKeywordBeforeFirstTag_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("where");
    QTest::newRow("Msecs") << QStringLiteral("Msecs=250\nIdx=0\nTitle=x\n") << 54;
    QTest::newRow("Title") << QStringLiteral("TagRecords Count=1\nTitle=x\nIdx=0\n") << 59;
    QTest::newRow("note text") << QStringLiteral("NOTEBEGIN{\nstray\nIdx=0\n") << 72;
}

void TstSessionTexts::tagKeywordBeforeFirstTag()
{
    QFETCH(QString, text);
    QFETCH(int, where);
    KyTest::MessageCapture capture;
    // An Idx line follows in each of these texts, yet no tag comes back: reading is given up at
    // the first misplaced keyword, and the single warning below confirms that it does not go on.
    QVERIFY(SessionTag::convertFromString(text).isEmpty());
    QCOMPARE(capture.count(QStringLiteral("Internal Tag error %1").arg(where)), 1);
    QCOMPARE(capture.count(QtWarningMsg), 1);
}

// Text conversion needs no window system, so a core application object is enough.
QTEST_GUILESS_MAIN(TstSessionTexts)
#include "tst_sessiontexts.moc"
