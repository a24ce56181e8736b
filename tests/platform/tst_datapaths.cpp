/*
 * Checks how paths under the macOS support folder are mapped to the data folder in use, and where
 * that folder lies by default. Both tests control the lookup through the KYRONA_DATA_DIR
 * environment variable, held by a scoped object for the length of the test.
 */
#include "datapaths.h"
#include "testenvironment.h"

#include <QtTest>

class TstDataPaths : public QObject
{
    Q_OBJECT
private slots:
    void supportPathsMapBelowDataFolder_data();
    void supportPathsMapBelowDataFolder();
    void withoutOverrideFolderIsBesideExecutable();
};

void TstDataPaths::supportPathsMapBelowDataFolder_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("mapped");
    QTest::newRow("sound") << "/Library/Application Support/Kyrona/Sounds/Low Sound Tq.mp3"
                           << "/opt/ky/share/kyrona/Sounds/Low Sound Tq.mp3";
    QTest::newRow("folder itself") << "/Library/Application Support/Kyrona"
                                   << "/opt/ky/share/kyrona";
    // The text begins like the support folder but does not end at a folder boundary, so the path
    // must stay unchanged.
    QTest::newRow("look-alike prefix") << "/Library/Application Support/KyronaOther/x"
                                       << "/Library/Application Support/KyronaOther/x";
    QTest::newRow("user file") << "/home/u/tone.mp3"
                               << "/home/u/tone.mp3";
}

void TstDataPaths::supportPathsMapBelowDataFolder()
{
    QFETCH(QString, mac);
    QFETCH(QString, mapped);
    // The trailing slash is deliberate: the mapped paths must show neither a doubled slash nor one
    // left at the end.
    const KyTest::ScopedEnvironmentVariable data("KYRONA_DATA_DIR", "/opt/ky/share/kyrona/");
    QCOMPARE(DataPaths::fromSupportPath(mac), mapped);
}

void TstDataPaths::withoutOverrideFolderIsBesideExecutable()
{
    const KyTest::ScopedEnvironmentVariable data("KYRONA_DATA_DIR", QByteArray());
    // This program sits in <build>/tests/platform: an installed layout puts
    // the data folder at <prefix>/share/kyrona beside <prefix>/bin.
    const QString tests = QFileInfo(QStringLiteral(KY_TESTS_BINARY_DIR)).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist.
    QVERIFY(!tests.isEmpty());
    QCOMPARE(DataPaths::dataFolder(), tests + QStringLiteral("/share/kyrona"));
}

QTEST_GUILESS_MAIN(TstDataPaths)
#include "tst_datapaths.moc"
