/*
 * Feeds kyronaQt::validSession() a table of sessions, most of them differing in one point from a
 * session that passes, and checks the verdict, the mean heart rate and the logged reason. Where
 * the beats can be summed, rules() repeats the question through the overload that takes BeatSums
 * and expects the same results. A separate test pins the severity and the leading text of the log
 * lines. The rows share only constants, so they do not depend on their order.
 */
#include "kyronaqt.h"
#include "messagecapture.h"

#include <QtTest>

using Merivo::ibi_t;

// Lets QVariant hold the type, which the table columns of QVector<ibi_t> depend on.
Q_DECLARE_METATYPE(Merivo::ibi_t)

// The rules that decide whether a session is valid, and the mean heart rate
// they hand back.
class TstValidSession : public QObject
{
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void rejectionLinesCarryTheRuleSignature();
};

namespace {

// Starting value of the rate. A row that expects it back says that validSession() returned without
// writing a rate, which differs from writing 0.
constexpr uint kUntouched = 12345;

// Gives `count` equal beats with the interval in milliseconds. The default mark 0 means no
// artifact, so such beats are usable.
QVector<ibi_t> beats(int count, double interval, int type = ibi_t::kResampled, int mark = 0)
{
    return QVector<ibi_t>(count, ibi_t(interval, type, mark));
}

const QDateTime kStart(QDate(2024, 5, 1), QTime(9, 30));
// Two points are the fewest the score rule accepts, and the 0 shows that only negative values are
// left out.
const QVector<short> kTwoScores{0, 1};

} // namespace

void TstValidSession::rules_data()
{
    QTest::addColumn<QVector<ibi_t>>("beats");
    QTest::addColumn<QVector<short>>("scores");
    QTest::addColumn<QList<int>>("shares");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("meanRate");
    QTest::addColumn<QString>("reason");

    // Sums to 100, so the rule about shares cannot be what rejects the other rows.
    const QList<int> even{34, 33, 33};
    // An empty reason tells rules() to expect no rejection line.
    const QString ok;

    // The intervals add up to 59 s, yet the session is too short: the duration follows from the
    // number of beats, at half a second each, so 59 give 29.5 s and 60 give 30 s.
    QTest::newRow("59 beats are under 30 s")
        << beats(59, 1000) << kTwoScores << even << kStart << false << kUntouched
        << "session rejected because duration less than 30";
    QTest::newRow("60 beats of 1000 ms")
        << beats(60, 1000) << kTwoScores << even << kStart << true << 60u << ok;

    QVector<ibi_t> oneTooLong = beats(60, 1000);
    oneTooLong[10].ibi = 30001;
    // 59 usable beats of 1000 ms; the rule's rate counts every beat.
    QTest::newRow("30001 ms left out of the mean")
        << oneTooLong << kTwoScores << even << kStart << true << 60u << ok;
    // The fraction is cut off before the limit is applied, so 30000.9 counts as 30000. The total
    // is 59 * 1000 + 30000 = 89000 ms, and 60 * 60000 / 89000 = 40.4 gives a rate of 40.
    QVector<ibi_t> longest = beats(60, 1000);
    longest[10].ibi = 30000.9;
    QTest::newRow("30000 ms counts")
        << longest << kTwoScores << even << kStart << true << uint(60 * 60000.0 / 89000) << ok;

    // With no usable beat the rate is written as 0, not left untouched. The next two rows show
    // that the accepted type lets an outlier count but not a beat the user removed.
    QTest::newRow("all artifacts of type 1")
        << beats(60, 1000, ibi_t::kResampled, ibi_t::kOutOfRange) << kTwoScores << even << kStart
        << false << 0u << "session rejected because no IBI data";
    QTest::newRow("artifacts accepted by type 2")
        << beats(60, 1000, ibi_t::kAccepted, ibi_t::kOutlier) << kTwoScores << even << kStart
        << true << 60u << ok;
    QTest::newRow("removed beats never count")
        << beats(60, 1000, ibi_t::kAccepted, ibi_t::kUserRemoved) << kTwoScores << even << kStart
        << false << 0u << "session rejected because no IBI data";

    QTest::newRow("20 ms beats: rate 3000")
        << beats(60, 20) << kTwoScores << even << kStart << false << 3000u
        << "session rejected because hrt invalid: 3000";
    // Each interval of 0.5 ms is cut to 0, so the total is 0 and has to give rate 0 without a
    // division by it.
    QTest::newRow("total beat time 0") << beats(60, 0.5) << kTwoScores << even << kStart << false
                                       << 0u << "session rejected because hrt invalid:";
    // 60000 / 36 + 1 is about 1667.7 ms, just too long for 36 beats a minute; the rate of 35.9 is
    // cut down to 35.
    QTest::newRow("rate 36 is too slow")
        << beats(60, 60000.0 / 36 + 1) << kTwoScores << even << kStart << false << 35u
        << "session rejected because hrt invalid: 35";

    QTest::newRow("one score point")
        << beats(60, 1000) << QVector<short>{4} << even << kStart << false << 60u
        << "session rejected because less than 2 score data points";
    QTest::newRow("negative score points do not count")
        << beats(60, 1000) << QVector<short>{-1, -1, 3} << even << kStart << false << 60u
        << "session rejected because less than 2 score data points";

    // The rate is already 60 here, and in the other rows on scores and shares: it is written
    // before these rules reject the session.
    QTest::newRow("31 December 1999")
        << beats(60, 1000) << kTwoScores << even << QDateTime(QDate(1999, 12, 31), QTime(23, 59))
        << false << 60u << "session rejected.  Invalid date";
    QTest::newRow("1 January 2000")
        << beats(60, 1000) << kTwoScores << even << QDateTime(QDate(2000, 1, 1), QTime(0, 0))
        << true << 60u << ok;

    // Rounded shares need not sum to exactly 100. The rows show 99 and 102 accepted, 0 and 103
    // refused.
    QTest::newRow("shares sum 99")
        << beats(60, 1000) << kTwoScores << QList<int>{33, 33, 33} << kStart << true << 60u << ok;
    QTest::newRow("shares sum 102")
        << beats(60, 1000) << kTwoScores << QList<int>{34, 34, 34} << kStart << true << 60u << ok;
    QTest::newRow("shares sum 0") << beats(60, 1000) << kTwoScores << QList<int>{0, 0, 0} << kStart
                                  << false << 60u << "session rejected.  invalid data:  0 0 0";
    QTest::newRow("shares sum 103")
        << beats(60, 1000) << kTwoScores << QList<int>{35, 34, 34} << kStart << false << 60u
        << "session rejected.  invalid data:  35 34 34";
}

void TstValidSession::rules()
{
    QFETCH(QVector<ibi_t>, beats);
    QFETCH(QVector<short>, scores);
    QFETCH(QList<int>, shares);
    QFETCH(QDateTime, start);
    QFETCH(bool, valid);
    QFETCH(uint, meanRate);
    QFETCH(QString, reason);

    KyTest::MessageCapture log;
    uint rate = kUntouched;
    QCOMPARE(kyronaQt::validSession(beats, scores, shares.at(0), shares.at(1), shares.at(2), start,
                                    &rate),
             valid);
    // Compared for rejected sessions too, since callers get a rate back from most of them.
    QCOMPARE(rate, meanRate);
    if (!reason.isEmpty())
        QCOMPARE(log.count(reason), 1);
    // A rejected session logs exactly one line, so checking stops at the first rule that is
    // broken.
    QCOMPARE(log.count(QStringLiteral("session rejected")), valid ? 0 : 1);

    // The same answer from the beats' sums, which a caller that walks the
    // beats anyway hands over, unless a usable beat is too long for them.
    kyronaQt::BeatSums sums;
    bool summed = true;
    // addToSums() returns true for a usable beat that is too long. The call stands left of && so
    // that it still runs for the remaining beats once `summed` is false.
    for (const ibi_t &beat : beats)
        summed = !kyronaQt::addToSums(sums, beat) && summed;
    if (summed) {
        // Removes the lines of the first call, or the counts below would be doubled.
        log.clear();
        uint fromSums = kUntouched;
        QCOMPARE(kyronaQt::validSession(sums, scores, shares.at(0), shares.at(1), shares.at(2),
                                        start, &fromSums),
                 valid);
        QCOMPARE(fromSums, meanRate);
        if (!reason.isEmpty())
            QCOMPARE(log.count(reason), 1);
        QCOMPARE(log.count(QStringLiteral("session rejected")), valid ? 0 : 1);
    }
}

// One session brings out both kinds of line: a beat of 45000 ms is over the 30000 limit and gives
// a warning, while the single score point causes the rejection.
void TstValidSession::rejectionLinesCarryTheRuleSignature()
{
    KyTest::MessageCapture log;
    QVector<ibi_t> withLongBeat = beats(60, 1000);
    withLongBeat[0].ibi = 45000;
    uint rate = 0;
    QVERIFY(!kyronaQt::validSession(withLongBeat, {3}, 34, 33, 33, kStart, &rate));

    bool sawInvalidBeat = false;
    bool sawRejection = false;
    // Both flags start false and are set only by a line with the matching text, so a missing line
    // fails as surely as a wrong one. The warning has to begin with kyronaQt::validSession, the
    // rejection with kyronaPrivate::validSession and its full parameter list.
    for (const auto &line : log.lines()) {
        if (line.text.contains(QLatin1String("Invalid ibi value 45000"))) {
            sawInvalidBeat =
                line.type == QtWarningMsg &&
                line.text.startsWith(QLatin1String("static bool kyronaQt::validSession"));
        }
        if (line.text.contains(QLatin1String("session rejected"))) {
            sawRejection = line.type == QtDebugMsg &&
                           line.text.startsWith(
                               QLatin1String("static bool kyronaPrivate::validSession(int, int, "
                                             "int, int, QDateTime, int, int)"));
        }
    }
    QVERIFY(sawInvalidBeat);
    QVERIFY(sawRejection);
}

// The tested functions are static and need no window, so a core application is enough.
QTEST_GUILESS_MAIN(TstValidSession)
#include "tst_validsession.moc"
