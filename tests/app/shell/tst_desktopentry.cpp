/*
 * Installs the desktop component with CMake into a temporary prefix and checks that the entry and
 * the shared type database agree. The entry's declared type is read first, then the database is
 * pointed at the prefix and asked for the type of two file names. The environment has to change
 * before the first type lookup.
 */
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The desktop entry and the database type, installed into a prefix of
// their own: the system's type database finds *.kydb as the entry's type.
class TstDesktopEntry : public QObject
{
    Q_OBJECT
private slots:
    void installedTypeMatchesTheEntry();
};

void TstDesktopEntry::installedTypeMatchesTheEntry()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    install.start(QStringLiteral(KY_CMAKE_COMMAND),
                  {"--install", QStringLiteral(KY_BINARY_DIR), "--prefix", prefix.path(),
                   "--component", "desktop"});
    // Waiting can also fail when the command never started, so the exit code is looked at only
    // afterwards.
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

    const QString entryPath = prefix.filePath("share/applications/kyronamac.desktop");
    QVERIFY(QFileInfo::exists(entryPath));
    QVERIFY(QFileInfo::exists(prefix.filePath("share/icons/hicolor/scalable/apps/kyronamac.svg")));
    QSettings entry(entryPath, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    // MimeType is a list separated by semicolons; the first item is the type to compare.
    const QString entryType = entry.value(QStringLiteral("MimeType")).toString().section(';', 0, 0);
    QCOMPARE(entryType, QStringLiteral("application/x-kyrona-database"));
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("KyronaMac %f"));

    // The type database is read once per process, from XDG_DATA_DIRS.
    qputenv("XDG_DATA_DIRS", prefix.filePath("share").toLocal8Bit());
    // MatchExtension goes by the name alone, so x.kydb need not exist.
    QMimeDatabase types;
    QCOMPARE(types.mimeTypeForFile(QStringLiteral("x.kydb"), QMimeDatabase::MatchExtension).name(),
             entryType);
    // The pattern has to match at the end of the name: a .kydb in the middle does not count.
    QCOMPARE(
        types.mimeTypeForFile(QStringLiteral("x.kydb.txt"), QMimeDatabase::MatchExtension).name() ==
            entryType,
        false);
}

QTEST_GUILESS_MAIN(TstDesktopEntry)
#include "tst_desktopentry.moc"
