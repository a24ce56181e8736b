/*
 * Runs the built program as a child process in a scratch home folder and judges it from outside:
 * by its exit code and standard error, by the bytes of its live-data stream, and by the settings,
 * databases and socket it leaves behind. Most tests write the settings with a port, start the
 * program, wait for the idle line on the stream and then end the program with a signal. Where
 * settings are prepared, this comes before the start, since they switch the stream on and name the
 * port the client connects to.
 */
#include "shellfixture.h"
#include "signalwait.h"
#include "streamclient.h"
#include "testenvironment.h"

#include <QDirIterator>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// The real program, started with a home folder of its own: the first start
// with its default database, the live-data stream while it runs, SIGTERM,
// second starts handed to the running program, a socket left behind, and
// the start-up's choice of database and settings.
class TstShellProcess : public QObject
{
    Q_OBJECT
private slots:
    void firstStartAndSecondStarts();
    void staleSocketBlocksNoStart();
    void unansweringProgramIsNotReplaced();
    void startupChoice_data();
    void startupChoice();
    void defaultPortAndLevel_data();
    void defaultPortAndLevel();
    void sigtermQuitsThroughTheNormalPath_data();
    void sigtermQuitsThroughTheNormalPath();
    void createdFilesArePrivate();

private:
    struct Home
    {
        // Home and runtime lie side by side below this folder, so a walk through the home folder
        // does not meet the runtime folder or its socket.
        KyTest::ScratchDir dir;
        QString home() const { return dir.filePath("home"); }
        QString runtime() const { return dir.filePath("runtime"); }
        // Must agree with XDG_CONFIG_HOME in environment(), or the tests would write and read
        // another file than the program does.
        QString conf() const { return home() + "/.config/Merivo/kyrona.conf"; }
        QString databases() const { return home() + "/Documents/Kyrona"; }
        QProcessEnvironment environment() const;
        // Writes kyrona.conf: the live-data server on at `port` and `extra`.
        void writeSettings(int port, const QMap<QString, QVariant> &extra = {}) const;
    };

    // Success means only that the process runs; connectWhenIdle() waits for the server and the
    // window. Without a working directory the program starts in the home folder, and relative
    // arguments resolve there.
    static bool startProgram(QProcess &process, const Home &home, const QStringList &arguments,
                             const QString &workingDirectory = QString());
    // Connects once the server listens and the program has reached idle.
    static bool connectWhenIdle(StreamClient &client, quint16 port, QProcess &process);
    // True only for a normal exit with code 0 within the time limit. With a client it also gives
    // the last bytes of the stream time to arrive.
    static bool terminate(QProcess &process, StreamClient *client = nullptr, int signal = SIGTERM);
    static QStringList storedList(const Home &home);
    static QString sqlite(const QString &file, const QString &statement);
    static quint16 freePort();
};

QProcessEnvironment TstShellProcess::Home::environment() const
{
    // Starting from the caller's environment keeps PATH and the like; the lines below then
    // redirect the folders the program works in to the scratch home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home());
    env.insert("XDG_CONFIG_HOME", home() + "/.config");
    env.insert("XDG_DATA_HOME", home() + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", runtime());
    // The offscreen platform lets the program open its windows on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A value set in the caller's shell would otherwise reach the program and make the result
    // depend on who runs the test.
    env.remove("KYRONA_VIRTUAL_DEVICE");
    return env;
}

void TstShellProcess::Home::writeSettings(int port, const QMap<QString, QVariant> &extra) const
{
    QDir().mkpath(home() + "/.config/Merivo");
    QDir().mkpath(runtime());
    // The XDG rules ask for a runtime folder that only its owner may use, hence mode 0700.
    QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The destructor writes the file at the end of this function, so a program started afterwards
    // finds the values.
    QSettings settings(conf(), QSettings::IniFormat);
    settings.setValue("EnableTCP", true);
    // A negative port leaves the key out altogether, while 0 is written as a value;
    // defaultPortAndLevel() relies on the two being different.
    if (port >= 0)
        settings.setValue("Port", port);
    // Applied last, so an entry in `extra` can also replace one of the keys set above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

quint16 TstShellProcess::freePort()
{
    QTcpServer probe;
    // Port 0 lets the system pick an unused port. The probe closes when the function returns,
    // which frees the port for the program.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool TstShellProcess::startProgram(QProcess &process, const Home &home,
                                   const QStringList &arguments, const QString &workingDirectory)
{
    process.setProcessEnvironment(home.environment());
    // This only stores the path; the folder must exist by the time of start(). The home folder is
    // made on the next line, but a caller's own folder has to be there already.
    process.setWorkingDirectory(workingDirectory.isEmpty() ? home.home() : workingDirectory);
    QDir().mkpath(home.home());
    process.start(QStringLiteral(KY_PROGRAM), arguments);
    return process.waitForStarted(10000);
}

bool TstShellProcess::connectWhenIdle(StreamClient &client, quint16 port, QProcess &process)
{
    const bool connected = KyTest::waitUntil(
        [&] {
            if (process.state() != QProcess::Running)
                return false;
            // The server may not listen yet, so a failed attempt is aborted first: connectToHost()
            // refuses a socket that is still connecting. Once connected, the connection is kept
            // and later rounds only look at the bytes received.
            if (client.socket().state() != QAbstractSocket::ConnectedState) {
                client.socket().abort();
                client.socket().connectToHost(QHostAddress::LocalHost, port);
                client.socket().waitForConnected(200);
            }
            // A connection shows only that the server listens. The idle line in the stream shows
            // that the program has got past its start-up.
            return client.received().contains("SSTAT=\"1\"");
        },
        20000);
    // The first window records itself as most recent 500 ms after it opened.
    QTest::qWait(800);
    return connected;
}

bool TstShellProcess::terminate(QProcess &process, StreamClient *client, int signal)
{
    ::kill(pid_t(process.processId()), signal);
    // After a timeout the process is still running; the caller's QProcess kills it when it is
    // destroyed.
    if (!process.waitForFinished(15000))
        return false;
    // The process can be gone before its last bytes have been read here. The outcome of this wait
    // is not returned, so a caller that needs the closing command checks received() itself.
    if (client)
        KyTest::waitUntil([&] { return client->received().contains("<CMD ID=\"999\""); }, 2000);
    // QProcess reports death by an unhandled signal as CrashExit, so a pass means that the program
    // caught the signal and ended by itself.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList TstShellProcess::storedList(const Home &home)
{
    QSettings settings(home.conf(), QSettings::IniFormat);
    QStringList list;
    // A missing array gives size 0 and so an empty list. Index 0 is the most recent entry, and the
    // tests compare the order as well.
    const int size = settings.beginReadArray("Database");
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        list << settings.value("file").toString();
    }
    settings.endArray();
    return list;
}

// Needs the sqlite3 command-line tool on the PATH. Its standard error is not looked at, so a
// missing tool or a failed statement gives an empty string, which then fails the caller's
// comparison.
QString TstShellProcess::sqlite(const QString &file, const QString &statement)
{
    QProcess tool;
    tool.start("sqlite3", {file, statement});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

void TstShellProcess::firstStartAndSecondStarts()
{
    Home home;
    const quint16 port = freePort();
    home.writeSettings(port);
    QProcess program;
    QVERIFY(startProgram(program, home, {}));
    StreamClient client;
    QVERIFY2(connectWhenIdle(client, port, program), program.readAllStandardError().constData());

    // While the window waits for its first user, the idle line comes each second.
    const int before = client.received().count("<D01");
    QTest::qWait(3200);
    const int idle = client.received().count("<D01") - before;
    // At one line a second, 3.2 seconds hold about three lines; one more or fewer is allowed for
    // where the wait begins and ends.
    QVERIFY2(idle >= 2 && idle <= 4, QByteArray::number(idle).constData());
    const QList<QByteArray> lines = client.received().split('\n');
    // Goes through everything received since connecting, so lines from before the counted wait are
    // checked too.
    for (const QByteArray &line : lines) {
        if (line.contains("<D01"))
            QVERIFY2(line.contains("SSTAT=\"1\""), line.constData());
    }

    const QString database = home.databases() + "/Kyrona.kydb";
    QVERIFY(QFileInfo::exists(database));
    const QString tables = sqlite(database, "select name from sqlite_master where type='table' "
                                            "order by name");
    // The tool prints one name per row. Splitting the output compares whole names, so a longer
    // name that merely contains "User" does not count.
    for (const char *table : {"Session", "User", "VersionTable", "RevisionTable"})
        QVERIFY2(tables.split('\n').contains(QLatin1String(table)), qPrintable(tables));
    // Both figures are fixed here and have to be changed together with the numbers the program
    // writes into a new database.
    QCOMPARE(sqlite(database, "select Version from VersionTable"), QStringLiteral("32"));
    QCOMPARE(sqlite(database, "select Revision from RevisionTable"), QStringLiteral("8"));
    // The file lies in the default folder, so the list holds its bare name. The program is still
    // running, and the wait in connectWhenIdle() gives the window time to record itself.
    QCOMPARE(storedList(home), QStringList{"Kyrona.kydb"});

    // A second start naming a missing file (relative to where it starts)
    // hands it over and ends; the running program creates it.
    const QString elsewhere = home.dir.filePath("elsewhere");
    // The running program works in the home folder, so a file that turns up here shows that the
    // relative name was resolved where the second start ran.
    QDir().mkpath(elsewhere);
    QProcess second;
    QVERIFY(startProgram(second, home, {"other.kydb"}, elsewhere));
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    // The second process may end before the running one has created the file, hence the polling.
    QVERIFY(KyTest::waitUntil([&] { return QFileInfo::exists(elsewhere + "/other.kydb"); }));
    // A bare name in the recent list stands for a file in this folder; a name given as an argument
    // must not be read that way.
    QVERIFY(!QFileInfo::exists(home.databases() + "/other.kydb"));

    // A name with a line break and trailing blanks arrives as it was given.
    const QString odd = QStringLiteral("new\nline.kydb  ");
    QProcess fourth;
    QVERIFY(startProgram(fourth, home, {odd}, elsewhere));
    QVERIFY(fourth.waitForFinished(15000));
    QCOMPARE(fourth.exitCode(), 0);
    QVERIFY(KyTest::waitUntil([&] { return QFileInfo::exists(elsewhere + "/" + odd); }));
    const QStringList made = QDir(elsewhere).entryList(QDir::Files | QDir::NoDotAndDotDot);
    // Besides the exact name, this rules out the two likely ways to damage it: cut at the line
    // break, giving "new", or trimmed at the end, giving "new\nline.kydb".
    QVERIFY2(made.contains(odd) && !made.contains("new") && !made.contains("new\nline.kydb"),
             qPrintable(made.join('|')));

    // Without a path it only asks the running program to show itself.
    QProcess third;
    QVERIFY(startProgram(third, home, {}));
    QVERIFY(third.waitForFinished(15000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(program.state(), QProcess::Running);

    // The signal goes to the first process; the later ones have ended after their hand-over.
    QVERIFY(terminate(program, &client));
    QVERIFY(client.received().contains("<CMD ID=\"999\""));
    // An orderly quit removes the socket file, so the next start finds nothing to connect to.
    QVERIFY(!QFileInfo::exists(home.runtime() + "/kyrona.instance"));
}

void TstShellProcess::staleSocketBlocksNoStart()
{
    Home home;
    const quint16 port = freePort();
    home.writeSettings(port);
    // A socket file whose program is gone: bound, never served, not removed.
    const QByteArray path = QFile::encodeName(home.runtime() + "/kyrona.instance");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is held back, so the path stays terminated whatever
    // its length.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    // bind() alone creates the file, in the runtime folder that writeSettings() made. As listen()
    // is never called, a connection attempt is refused.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    // Closing the descriptor does not remove the file. This makes sure that the situation under
    // test really exists.
    QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(path)));

    QProcess program;
    QVERIFY(startProgram(program, home, {}));
    StreamClient client;
    // Reaching the stream shows that this process became the running program and did not end as a
    // second start.
    QVERIFY(connectWhenIdle(client, port, program));
    QVERIFY(terminate(program, &client));
}

void TstShellProcess::unansweringProgramIsNotReplaced()
{
    Home home;
    home.writeSettings(freePort());
    // Something serves the socket but never answers, like a program stuck
    // in long work: a second start must not take its place.
    QLocalServer stuck;
    // Connections are taken in, but nothing here reads or replies, so the program can end only by
    // giving up.
    QVERIFY(stuck.listen(home.runtime() + "/kyrona.instance"));
    QProcess program;
    QVERIFY(startProgram(program, home, {"x.kydb"}));
    // The limit has to be longer than the program's own wait for an answer.
    QVERIFY(KyTest::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20000));
    // A delivered hand-over ends with 0, so 1 tells the caller that the file was not passed on.
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardError().contains("running but does not answer"));
    QVERIFY(stuck.isListening());
    // isListening() speaks only for the object in this test; the file check shows that the path
    // was not removed either.
    QVERIFY(QFileInfo::exists(home.runtime() + "/kyrona.instance"));
    // The program started in the home folder, so the file would be here if it had opened the
    // database itself.
    QVERIFY(!QFileInfo::exists(home.home() + "/x.kydb"));
}

void TstShellProcess::startupChoice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QString>("created");         // the file the program made, relative to home
    QTest::addColumn<QStringList>("storedAfter"); // the list once the window recorded itself

    // "@home" stands for the scratch home, which does not exist yet when the rows are built;
    // startupChoice() fills it in. Here gone.kydb is dropped as missing, and given.kydb goes to
    // the front with its full path because it lies outside the default folder.
    QTest::newRow("argument beats an existing entry")
        << QStringList{"given.kydb"} << QStringList{"gone.kydb", "old.kydb"} << "given.kydb"
        << QStringList{"@home/given.kydb", "old.kydb"};
    // The program's own name counts as the first argument, so these two make three. "YES" is then
    // not taken for a file, and old.kydb opens from the list.
    QTest::newRow("debug mode, three arguments: the list")
        << QStringList{"-NSDocumentRevisionsDebugMode", "YES"}
        << QStringList{"gone.kydb", "old.kydb"} << QString() << QStringList{"old.kydb"};
    QTest::newRow("debug mode, four arguments: the fourth")
        << QStringList{"-NSDocumentRevisionsDebugMode", "YES", "fourth.kydb"}
        << QStringList{"old.kydb"} << "fourth.kydb" << QStringList{"@home/fourth.kydb", "old.kydb"};
    // No entry exists, so all three are dropped and the default database is created and recorded
    // under its bare name.
    QTest::newRow("three missing entries: Kyrona.kydb")
        << QStringList{} << QStringList{"x.kydb", "y.kydb", "/nowhere/z.kydb"}
        << "Documents/Kyrona/Kyrona.kydb" << QStringList{"Kyrona.kydb"};
}

void TstShellProcess::startupChoice()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, recent);
    QFETCH(QString, created);
    QFETCH(QStringList, storedAfter);
    Home home;
    const quint16 port = freePort();
    home.writeSettings(port);
    {
        // The block ends the object's life before the program starts, so the list is on disk by
        // then.
        QSettings settings(home.conf(), QSettings::IniFormat);
        settings.beginWriteArray("Database");
        for (int i = 0; i < recent.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue("file", recent.at(i));
        }
        settings.endArray();
    }
    QDir().mkpath(home.databases());
    // A database the list may name: an empty file is passed over as none.
    QVERIFY(ShellFixture::databaseWithUser(home.databases() + "/old.kydb"));
    QProcess program;
    QVERIFY(startProgram(program, home, arguments));
    StreamClient client;
    QVERIFY(connectWhenIdle(client, port, program));
    QVERIFY(terminate(program, &client));

    if (!created.isEmpty())
        QVERIFY2(QFileInfo::exists(home.home() + "/" + created), qPrintable(created));
    // Only the fallback creates this file, so in the other rows its presence would mean that the
    // wrong choice was made.
    QVERIFY(!QFileInfo::exists(home.databases() + "/Kyrona.kydb") ||
            created.endsWith("Kyrona.kydb"));
    QStringList expected;
    for (const QString &entry : storedAfter)
        expected << QString(entry).replace("@home", home.home());
    QCOMPARE(storedList(home), expected);
}

void TstShellProcess::defaultPortAndLevel_data()
{
    QTest::addColumn<int>("port");
    // 0 is written to the settings, while -1 makes writeSettings() leave the key out.
    QTest::newRow("Port 0") << 0;
    QTest::newRow("Port absent") << -1;
}

void TstShellProcess::defaultPortAndLevel()
{
    QFETCH(int, port);
    QTcpServer probe;
    // The default port is fixed, so freePort() is no help here; if another process holds it, the
    // test cannot say anything about the program.
    if (!probe.listen(QHostAddress::LocalHost, 20480))
        QSKIP("port 20480 is taken on this machine");
    // Has to be released before the start, or the program could not listen on it.
    probe.close();
    Home home;
    // "Port" 0 or none reads as the default port; a stored level does not
    // survive a start.
    home.writeSettings(port, {{"logLevel", 3}});
    QProcess program;
    QVERIFY(startProgram(program, home, {}));
    StreamClient client;
    QVERIFY(connectWhenIdle(client, 20480, program));
    QVERIFY(terminate(program, &client));
    // Read after the program has ended, so the output is complete.
    const QByteArray errors = program.readAllStandardError();
    QVERIFY(errors.contains("Log Level set to Info & Warnings & Errors"));
    QVERIFY(!errors.contains("(Debug):"));
    QSettings settings(home.conf(), QSettings::IniFormat);
    // The stored level is ignored at the start but not overwritten: the 3 is still in the file.
    QCOMPARE(settings.value("logLevel").toInt(), 3);
}

void TstShellProcess::sigtermQuitsThroughTheNormalPath_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstShellProcess::sigtermQuitsThroughTheNormalPath()
{
    QFETCH(int, signal);
    Home home;
    const quint16 port = freePort();
    // No content at start-up: the library stays closed, and the quit stores
    // that it was.
    home.writeSettings(port, {{"webkitContentAtStartup", false}});
    // A database with a user: the window opens and no dialog runs.
    QVERIFY(ShellFixture::databaseWithUser(home.databases() + "/Kyrona.kydb"));
    QProcess program;
    QVERIFY(startProgram(program, home, {}));
    StreamClient client;
    QVERIFY(connectWhenIdle(client, port, program));
    QVERIFY(terminate(program, &client, signal));
    QVERIFY(client.received().contains("<CMD ID=\"999\""));
    // The window's own close ran: it stored its size.
    QSettings settings(home.conf(), QSettings::IniFormat);
    // A missing key would give an invalid size, so a valid one proves that the value was written.
    QVERIFY(settings.value("mainWindowSize").toSize().isValid());
    // It was false before the start; this catches a quit that would turn it on.
    QCOMPARE(settings.value("webkitContentAtStartup").toBool(), false);
    QVERIFY(!QFileInfo::exists(home.runtime() + "/kyrona.instance"));
}

void TstShellProcess::createdFilesArePrivate()
{
    // A first start under the usual umask: whatever the program makes in the
    // home folder only the user may read.
    Home home;
    // writeSettings() is not used, because the program has to create kyrona.conf itself for its
    // permissions to be tested. Only the runtime folder is prepared.
    QDir().mkpath(home.runtime());
    QFile::setPermissions(home.runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The child inherits the umask when it starts. With 022, files opened in the ordinary way get
    // mode 0644 and folders 0755, so private modes must come from the program.
    const mode_t previous = ::umask(022);
    QProcess program;
    // Kept in a variable because QVERIFY returns on failure, which would leave the changed umask
    // in force for the rest of the test process.
    const bool started = startProgram(program, home, {});
    ::umask(previous);
    QVERIFY(started);
    const QString database = home.databases() + "/Kyrona.kydb";
    // Without prepared settings there is no stream to wait on, so the files themselves show how
    // far the start has come.
    QVERIFY(KyTest::waitUntil(
        [&] { return QFileInfo::exists(database) && QFileInfo::exists(home.conf()); }, 20000));
    QTest::qWait(1500);
    QVERIFY(terminate(program));

    QStringList open;
    int files = 0;
    // The walk yields what lies below the home folder but not that folder itself, which
    // startProgram() made.
    QDirIterator it(home.home(),
                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st = {};
        // lstat() looks at a link itself and not at its target. Links are then skipped below,
        // since their own mode bits say nothing about who can read the data.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        files += S_ISREG(st.st_mode) ? 1 : 0;
        // 077 covers the bits of group and others: 0644 & 077 is 044 and gets listed as "644" with
        // its path, while 0600 gives 0 and passes.
        if ((st.st_mode & 077) != 0)
            open << QStringLiteral("%1 %2").arg(st.st_mode & 0777, 0, 8).arg(path);
    }
    QVERIFY2(open.isEmpty(), qPrintable(open.join('\n')));
    // An empty list of open files would also come from a walk that found nothing, so the expected
    // files and the count are checked as well.
    for (const QString &made : {database, home.conf(), home.databases()})
        QVERIFY2(QFileInfo::exists(made), qPrintable(made));
    QVERIFY(files >= 2);
}

// The test itself needs no GUI application; the windows belong to the child process.
QTEST_GUILESS_MAIN(TstShellProcess)
#include "tst_shellprocess.moc"
