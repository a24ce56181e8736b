// The program's files and folders are its user's alone also where they
// exist from before, made readable by all under an earlier version's umask:
// the settings file and its folder at start, the program's folder of
// databases, and each database it opens; a file or folder that is not the
// program's stays as it was.

#include "kyronaqt.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "shellfixture.h"
#include "tcpxml.h"
#include "testenvironment.h"

#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {

int modeOf(const QString &path)
{
    struct stat info
    {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

} // namespace

class TstPrivateFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void modes_data();
    void modes();

private:
    QString settingsFile() const;
    QString chosen(const QString &name) const { return m_dir.filePath("chosen/" + name); }
    QString inDefault(const QString &name) const
    {
        return kyronaQt::defaultDatabasePath() + QLatin1Char('/') + name;
    }

    KyTest::ScratchDir m_dir;
    kyronaQt *m_app = nullptr;
    QWidget *m_keeper = nullptr;
    mode_t m_umask = 0;
};

QString TstPrivateFiles::settingsFile() const
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merivo"),
                     QStringLiteral("kyrona"))
        .fileName();
}

void TstPrivateFiles::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    // As an earlier version, started under the desktop's usual umask, left
    // its files.
    m_umask = ::umask(S_IWGRP | S_IWOTH);
    {
        PreferencesModel settings;
        settings.set(PrefStrings::ENABLE_MULTIPLE_DATABASES, true);
        settings.sync();
    }
    QVERIFY(QFileInfo::exists(settingsFile()));
    QDir().mkpath(kyronaQt::defaultDatabasePath());
    QVERIFY(ShellFixture::databaseWithUser(inDefault("Kyrona.kydb")));
    QVERIFY(ShellFixture::databaseWithUser(chosen("other.kydb")));
    QFile notes(inDefault("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("the user's own");
    notes.close();
    for (const QString &file :
         {settingsFile(), inDefault("Kyrona.kydb"), chosen("other.kydb"), inDefault("notes.txt")})
        QVERIFY(setMode(file, 0644));
    for (const QString &folder : {QFileInfo(settingsFile()).absolutePath(),
                                  kyronaQt::defaultDatabasePath(), m_dir.filePath("chosen")})
        QVERIFY(setMode(folder, 0755));

    // The fixtures' controllers made the live-data server on the default
    // port; the window makes its own.
    delete Tcpxml::getInstance(nullptr, false, 0);
    m_keeper = new QWidget;
    m_keeper->show();
    m_app = new kyronaQt(nullptr, Qt::WindowFlags());
    QObject::disconnect(m_app, &QObject::destroyed, qApp, nullptr);
    QVERIFY(KyTest::waitUntil(
        [&] { return m_app->documents().size() == 1 && m_app->documents().first()->isVisible(); }));
    QVERIFY(ShellFixture::openAndWait(m_app, chosen("other.kydb")));
}

void TstPrivateFiles::cleanupTestCase()
{
    delete m_app;
    delete m_keeper;
    ::umask(m_umask);
}

void TstPrivateFiles::modes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("mode");
    QTest::newRow("settings file") << settingsFile() << 0600;
    QTest::newRow("settings folder") << QFileInfo(settingsFile()).absolutePath() << 0700;
    QTest::newRow("folder of databases") << kyronaQt::defaultDatabasePath() << 0700;
    QTest::newRow("database opened at start") << inDefault("Kyrona.kydb") << 0600;
    QTest::newRow("database opened later") << chosen("other.kydb") << 0600;
    QTest::newRow("the user's file beside it") << inDefault("notes.txt") << 0644;
    QTest::newRow("folder the user chose") << m_dir.filePath("chosen") << 0755;
}

void TstPrivateFiles::modes()
{
    QFETCH(QString, path);
    QFETCH(int, mode);
    QCOMPARE(QString::number(modeOf(path), 8), QString::number(mode, 8));
}

QTEST_MAIN(TstPrivateFiles)
#include "tst_privatefiles.moc"
