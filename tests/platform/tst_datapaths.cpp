#include "datapaths.h"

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
    QTest::newRow("look-alike prefix") << "/Library/Application Support/KyronaOther/x"
                                       << "/Library/Application Support/KyronaOther/x";
    QTest::newRow("user file") << "/home/u/tone.mp3"
                               << "/home/u/tone.mp3";
}

void TstDataPaths::supportPathsMapBelowDataFolder()
{
    QFETCH(QString, mac);
    QFETCH(QString, mapped);
    qputenv("KYRONA_DATA_DIR", "/opt/ky/share/kyrona/");
    QCOMPARE(DataPaths::fromSupportPath(mac), mapped);
    qunsetenv("KYRONA_DATA_DIR");
}

void TstDataPaths::withoutOverrideFolderIsBesideExecutable()
{
    qunsetenv("KYRONA_DATA_DIR");
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/kyrona");
    QCOMPARE(DataPaths::dataFolder(), expected);
}

QTEST_GUILESS_MAIN(TstDataPaths)
#include "tst_datapaths.moc"
