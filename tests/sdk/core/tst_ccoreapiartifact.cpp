/*
 * Checks that CCoreIsArtifact() returns 0 for intervals from 315 to 1714 and 1 outside them, with
 * rows on either side of both limits so that a bound shifted by one fails.
 */
#include "core/ccoreapi.h"

#include <QtTest>

// The function interface's plausibility rule for beat intervals.
class TestCCoreApiArtifact : public QObject
{
    Q_OBJECT

private slots:
    void isArtifact_data();
    void isArtifact();
};

void TestCCoreApiArtifact::isArtifact_data()
{
    QTest::addColumn<int>("ibi");
    QTest::addColumn<int>("artifact");
    QTest::newRow("314") << 314 << 1;
    QTest::newRow("315") << 315 << 0;
    QTest::newRow("1000") << 1000 << 0;
    QTest::newRow("1714") << 1714 << 0;
    QTest::newRow("1715") << 1715 << 1;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("negative") << -1 << 1;
}

void TestCCoreApiArtifact::isArtifact()
{
    QFETCH(int, ibi);
    // QTEST looks up the expected column itself, so only the input is fetched.
    QTEST(CCoreIsArtifact(ibi), "artifact");
}

QTEST_GUILESS_MAIN(TestCCoreApiArtifact)
#include "tst_ccoreapiartifact.moc"
