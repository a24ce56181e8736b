/*
 * Fixes the numbers behind the scores. A single value c scores ln(1 + c), and values that are
 * negative, infinite or not a number score 0. The achievement of a vector is the sum of its scores
 * and the quotient is that sum divided by the number of values, including those that scored 0. The
 * short forms must agree with the long ones.
 */
#include "primarytable.h"

#include <QtTest>

#include <cmath>
#include <limits>

using G = PrimaryTable::Gamification;

// The scoring rules of coherence values: single scores, achievement,
// quotient and their rounded forms.
class TstSessionScoring : public QObject
{
    Q_OBJECT
private slots:
    void coherenceScore_data();
    void coherenceScore();
    void vectors_data();
    void vectors();
};

// Rounding is to one decimal: ln 2 = 0.693 gives 0.7 and ln 4 = 1.386 gives 1.4.
void TstSessionScoring::coherenceScore_data()
{
    QTest::addColumn<double>("c");
    QTest::addColumn<bool>("round");
    QTest::addColumn<double>("score");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("0") << 0.0 << false << 0.0;
    QTest::newRow("1") << 1.0 << false << std::log(2.0);
    QTest::newRow("1 rounded") << 1.0 << true << 0.7;
    QTest::newRow("3 rounded") << 3.0 << true << 1.4;
    // ln(1 + c) = 0.25 exactly halfway between 0.2 and 0.3: rounds up.
    QTest::newRow("half rounds up") << std::exp(0.25) - 1 + 1e-12 << true << 0.3;
    // ln(0.5) is a finite -0.69, so the 0 comes from the rule for negative values and not from a
    // failed logarithm.
    QTest::newRow("-0.5 rounded") << -0.5 << true << 0.0;
    QTest::newRow("negative") << -3.0 << false << 0.0;
    QTest::newRow("infinite") << inf << false << 0.0;
    QTest::newRow("minus infinite") << -inf << true << 0.0;
    QTest::newRow("not a number") << std::nan("") << false << 0.0;
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << false
                                    << std::log(std::numeric_limits<double>::max());
}

void TstSessionScoring::coherenceScore()
{
    QFETCH(double, c);
    QFETCH(bool, round);
    QFETCH(double, score);
    const double s = G::coherenceScore(c, round);
    // qFuzzyCompare() works relative to the size of its operands and is no use against 0, so that
    // case is split off.
    if (score == 0.0)
        QCOMPARE(s, 0.0);
    else
        QVERIFY2(qFuzzyCompare(s, score), qPrintable(QString::number(s, 'g', 17)));
}

void TstSessionScoring::vectors_data()
{
    QTest::addColumn<QVector<float>>("values");
    QTest::addColumn<double>("achievement");
    QTest::addColumn<int>("rounded");
    QTest::addColumn<double>("quotient");

    QTest::newRow("empty") << QVector<float>{} << 0.0 << 0 << 0.0;
    // Two scores of 0.693 make 1.386, rounded to 1. The -2 adds nothing but still counts in the
    // division by 3.
    QTest::newRow("1 1 -2") << QVector<float>{1, 1, -2} << 2 * std::log(2.0) << 1
                            << 2 * std::log(2.0) / 3;
    // The expected sums start from the same float as the input, because e - 1 loses digits when
    // narrowed.
    QTest::newRow("e-1 twice and a half") << QVector<float>{float(M_E - 1), float(M_E - 1), 0}
                                          << 2 * std::log(1.0 + double(float(M_E - 1))) << 2
                                          << 2 * std::log(1.0 + double(float(M_E - 1))) / 3;
    QTest::newRow("2.7 rounds to 3") << QVector<float>{float(std::exp(2.7) - 1)}
                                     << std::log(1.0 + double(float(std::exp(2.7) - 1))) << 3
                                     << std::log(1.0 + double(float(std::exp(2.7) - 1)));
    QTest::newRow("infinite value adds 0")
        << QVector<float>{std::numeric_limits<float>::infinity(), 1} << std::log(2.0) << 1
        << std::log(2.0) / 2;
}

void TstSessionScoring::vectors()
{
    QFETCH(QVector<float>, values);
    QFETCH(double, achievement);
    QFETCH(int, rounded);
    QFETCH(double, quotient);

    // One is added to both sides because the comparison is relative and would leave no tolerance
    // around 0.
    QCOMPARE(G::coherenceAchievement(values) + 1, achievement + 1);
    QCOMPARE(G::CA(values), G::coherenceAchievement(values));
    QCOMPARE(G::CAint(values), rounded);
    QCOMPARE(G::coherenceQuotient(values) + 1, quotient + 1);
    QCOMPARE(G::CQ(values), G::coherenceQuotient(values));
}

QTEST_GUILESS_MAIN(TstSessionScoring)
#include "tst_sessionscoring.moc"
