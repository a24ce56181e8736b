// Uninstall over a real installation: the project installed by
// `cmake --install` into a temporary prefix (with a blank and a quote in
// its name), a temporary home with settings, a database, keyring entries and
// the program's data and cache folders, the sensor rule under a test root,
// and a pkexec that records its arguments.

#include "button.h"
#include "credentialstore.h"
#include "dialogresponder.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "uninstaller.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The installed copy in the prefix and the copy under the test root share this file name. The data
// rows of the shared rule test spell it out again, so a new name has to be changed there too.
const QString kRule = QStringLiteral("70-kyrona-sensors.rules");

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString trash()
{
    return dataHome() + QStringLiteral("/Trash");
}

// The parent folders are made first because QFile::open does not create them. True means that the
// bytes were accepted in full; an existing file is replaced.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The part of each source path after `from` is appended to `to`, so `from` must not end in a
// slash: with "/t/installed", the file "/t/installed/bin/Uninstall" lands in `to` +
// "/bin/Uninstall". QFile::copy refuses an existing target, so `to` has to be a fresh folder.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        const QFileInfo info = it.fileInfo();
        // A link to a folder is not treated as a folder here; it goes to QFile::copy like a file.
        if (info.isDir() && !info.isSymLink()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(source, target)) {
            return false;
        }
        // The permissions are carried over so that the installed programs stay executable in the
        // copy.
        QFile::setPermissions(target, info.permissions());
    }
    return true;
}

QString pkexecScript(const QString &log)
{
    return QStringLiteral("#!/bin/sh\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '") +
           log +
           QStringLiteral("'; done\n"
                          "echo -- >> '") +
           log +
           QStringLiteral("'\n"
                          "[ -n \"$KY_PKEXEC_REFUSE\" ] && exit 126\n"
                          "exec \"$@\"\n");
}

// The MIME type a new program gives x.kydb with only the prefix's data.
QString mimeOfDatabase(const QString &prefix, const QString &emptyHome)
{
    // The question goes to a separate process because this one would keep the database it read
    // first and miss a later change. XDG_DATA_DIRS is replaced, not extended, so types installed
    // on the machine cannot answer for the prefix.
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), prefix + QStringLiteral("/share"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), emptyHome);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(KY_MIMEPROBE), {QStringLiteral("x.kydb")});
    probe.waitForFinished(20000);
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
}

// One test's world: the installed prefix copied afresh, the home folder
// filled, the rule under the test root and a recording pkexec.
class World
{
public:
    // With `install` false the prefix is only an empty folder, for cases that build their own
    // content or want none. The home folder is not filled here; a case calls fillHome() when it
    // needs that.
    World(const QString &installed, bool install = true)
        : prefix(scratch.filePath(QStringLiteral("pre fix'q")))
        , root(scratch.filePath(QStringLiteral("root")))
        , pkexecLog(scratch.filePath(QStringLiteral("pkexec.log")))
    {
        if (install)
            copyTree(installed, prefix);
        else
            QDir().mkpath(prefix);
        QDir().mkpath(root);
        const QString script = scratch.filePath(QStringLiteral("pkexec"));
        write(script, pkexecScript(pkexecLog).toUtf8());
        // The owner needs the execute bit, or the script could not be started as a program.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setup.prefix = prefix;
        setup.systemRoot = root;
        setup.pkexec = script;
        // The installed copy is named as the program to run with raised rights, so the recorded
        // pkexec call begins with this path.
        setup.self = prefix + QStringLiteral("/bin/Uninstall");
        // Other programs of this machine's user may run the program at
        // the same time: by default a world sees no processes.
        setup.processes = scratch.filePath(QStringLiteral("proc"));
        // The folder stays empty, which reads as a process table without processes. A case that
        // wants real ones points setup.processes at /proc.
        QDir().mkpath(setup.processes);
        // The private keyring is shared with the other tests of the run:
        // the program's entries they left are gone before this case.
        Uninstaller::removeKeyringEntries();
    }
    ~World()
    {
        // Whatever this case left in the home folder goes before the next.
        for (const QString &path :
             {Uninstaller::settingsFile(), documents() + QStringLiteral("/Kyrona"),
              dataHome() + QStringLiteral("/Merivo"), trash(),
              QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                  QStringLiteral("/Merivo")}) {
            // Both branches are cast to void because the conditional operator needs one common
            // type. Folders go with their content, while the settings file is removed as a single
            // file.
            QFileInfo(path).isDir() ? void(QDir(path).removeRecursively())
                                    : void(QFile::remove(path));
        }
        // Cases that end without a removal, such as the dry run, still have the two entries
        // fillHome() stored.
        CredentialStore store(QStringLiteral("com.merivo.kyrona"));
        store.remove(QStringLiteral("proxyPassword"));
        store.remove(QStringLiteral("token-ada"));
    }

    // The home folder as the program leaves it after some use.
    bool fillHome()
    {
        // The chain stops at the first step that fails, so the caller's QVERIFY catches a
        // half-filled home. The length 16 keeps the zero byte that ends the header of 15
        // characters; with the 4000 bytes after it the database has 4016 bytes. Together with an
        // installed prefix this makes every path of everything() exist, and it leaves exactly two
        // keyring entries.
        CredentialStore store(QStringLiteral("com.merivo.kyrona"));
        return write(Uninstaller::settingsFile(), "[General]\nlastVersion=3.6.1\n") &&
               write(database(), QByteArray("SQLite format 3\0", 16) + QByteArray(4000, 'k')) &&
               write(dataHome() + QStringLiteral("/Merivo/Kyrona Pro/state"), "s") &&
               write(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                         QStringLiteral("/Merivo/Kyrona Pro/kydb/t.kydb"),
                     "c") &&
               write(root + QStringLiteral("/etc/udev/rules.d/") + kRule, "# rule\n") &&
               store.write(QStringLiteral("proxyPassword"), "secret-1") ==
                   CredentialStore::Outcome::Stored &&
               store.write(QStringLiteral("token-ada"), "secret-2") ==
                   CredentialStore::Outcome::Stored;
    }
    // The file lies inside the Kyrona folder, and the removal takes or keeps that folder as a
    // whole.
    QString database() const { return documents() + QStringLiteral("/Kyrona/kyrona.kydb"); }
    QString rule() const { return root + QStringLiteral("/etc/udev/rules.d/") + kRule; }

    // Every path the removal takes, in its order, whether or not it exists.
    QStringList everything() const
    {
        // The order is part of what the tests compare, with the uninstaller itself at the end. The
        // dry run test also picks entries by index (0, 1, 9 and 10), so a path inserted here
        // shifts those numbers.
        const QString cache =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        return {Uninstaller::settingsFile(),
                documents() + QStringLiteral("/Kyrona"),
                prefix + QStringLiteral("/bin/KyronaMac"),
                prefix + QStringLiteral("/share/kyrona"),
                prefix + QStringLiteral("/share/applications/kyronamac.desktop"),
                prefix + QStringLiteral("/share/mime/packages/kyronamac.xml"),
                prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/kyronamac.svg"),
                prefix + QStringLiteral("/lib/udev/rules.d/") + kRule,
                rule(),
                dataHome() + QStringLiteral("/Merivo/Kyrona Pro"),
                cache + QStringLiteral("/Merivo/Kyrona Pro"),
                prefix + QStringLiteral("/bin/Uninstall")};
    }
    QStringList existing() const
    {
        // Filtering keeps the order of everything(), so the result can be compared directly with
        // the program's own listing. QFileInfo::exists follows links, so a link with a missing
        // target counts as absent.
        QStringList list;
        for (const QString &path : everything())
            if (QFileInfo::exists(path))
                list << path;
        return list;
    }
    QStringList pkexecCalls() const
    {
        // The result is a flat list of lines, not one entry per call: a call with two arguments
        // gives three entries, the last being the closing "--". Without a log file pkexec was not
        // run, and the list is empty.
        QFile log(pkexecLog);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // This member must stay first: prefix, root and pkexecLog are initialized from it, and members
    // are built in the order of their declaration.
    KyTest::ScratchDir scratch;
    QString prefix;
    QString root;
    QString pkexecLog;
    Uninstaller::Setup setup;
};

QString screenshotPath(const QString &name)
{
    // The folder is made here because saving an image does not create it.
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

// Runs the window's removal to its closing state.
bool runRemoval(button &window, bool tick)
{
    // awakeFromNib() comes before the tick because it resets the remembered choice to false; a
    // tick set earlier would be lost. The click only starts timers, so the wait has to let them
    // run. True means that the closing state was reached, not that everything was removed: the
    // callers check the exit status for that.
    if (!window.awakeFromNib())
        return false;
    window.show();
    window.removeDatabase->setChecked(tick);
    window.uninstallButton->click();
    return KyTest::waitUntil([&] { return window.allDoneState(); }, 30000);
}

} // namespace

// The project is installed once, and each World copies that installation, so a case can destroy
// its copy freely. The home folder and the keyring are shared by the cases, which is why World
// clears them at both ends.
class TestUninstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dryRunListsAndChangesNothing();
    void removal_data();
    void removal();
    void runningProgramBlocks_data();
    void runningProgramBlocks();
    void nothingInstalled();
    void refusedPassword();
    void readOnlyFolder();
    void elevatedRunTakesOnlyItsOwnPaths();
    void sharedRuleGoesWithTheLastInstallation_data();
    void sharedRuleGoesWithTheLastInstallation();
    void symlinkedFolderLeadsNowhereElse();
    void helpOpensTheInstalledPages();

private:
    KyTest::ScratchDir m_install;
    QString m_installed;
};

void TestUninstall::initTestCase()
{
    // These two checks come before anything else because the cases delete settings, documents and
    // keyring entries. When one fails here, QtTest does not run the test functions at all.
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY2(KyTest::hasPrivateKeyring(), "needs the private keyring of the test runner");
    m_installed = m_install.filePath(QStringLiteral("installed"));
    QProcess install;
    // With the channels merged, the failure message below also shows what cmake wrote to its error
    // output.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), QStringLiteral(KY_BUILD_DIR),
                   QStringLiteral("--prefix"), m_installed, QStringLiteral("--strip")});
    QVERIFY(install.waitForFinished(300000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    // The later cases rely on these files: without them a removal could pass simply because there
    // was nothing to remove.
    QVERIFY(QFileInfo::exists(m_installed + QStringLiteral("/bin/Uninstall")));
    QVERIFY(QFileInfo::exists(m_installed + QStringLiteral("/bin/KyronaMac")));
    QVERIFY(QFileInfo::exists(m_installed + QStringLiteral("/share/mime/packages/kyronamac.xml")));
    // The desktop's MIME cache, as a package's installation would make it.
    QCOMPARE(QProcess::execute(QStringLiteral("update-mime-database"),
                               {m_installed + QStringLiteral("/share/mime")}),
             0);
}

void TestUninstall::dryRunListsAndChangesNothing()
{
    World world(m_installed);
    QVERIFY(world.fillHome());
    const QStringList before = world.existing();
    // existing() is a filtered everything(), so equality shows that each path is really there
    // before the run.
    QCOMPARE(before, world.everything());
    const QByteArray database = KyTest::sha256(world.database());

    QProcess run;
    // The run is a process of its own and does not see world.setup, so root, pkexec and process
    // table reach it through the environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KYRONA_SYSTEM_ROOT"), world.root);
    environment.insert(QStringLiteral("KYRONA_PKEXEC"), world.setup.pkexec);
    environment.insert(QStringLiteral("KYRONA_PROCESSES"), world.setup.processes);
    run.setProcessEnvironment(environment);
    // No --prefix: the program's own installation.
    run.start(world.prefix + QStringLiteral("/bin/Uninstall"), {QStringLiteral("--dry-run")});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    const QStringList listed = QString::fromLocal8Bit(run.readAllStandardOutput())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Standard output holds the paths and nothing else, in the order of the removal. The keyring
    // count goes to the error output, which keeps the list usable line by line.
    QCOMPARE(listed, before);
    QVERIFY(QString::fromLocal8Bit(run.readAllStandardError())
                .contains(QStringLiteral("2 keyring entries")));
    QCOMPARE(world.existing(), before);
    QCOMPARE(KyTest::sha256(world.database()), database);
    QCOMPARE(Uninstaller::keyringEntries(), 2);
    QVERIFY(world.pkexecCalls().isEmpty());

    // With an explicit prefix that holds nothing of the program, only the
    // home folder's paths and the rule remain.
    KyTest::ScratchDir other;
    // The same QProcess is started again and keeps the environment set above, so only the prefix
    // differs.
    run.start(world.prefix + QStringLiteral("/bin/Uninstall"),
              {QStringLiteral("--dry-run"), QStringLiteral("--prefix"), other.path()});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(QString::fromLocal8Bit(run.readAllStandardOutput())
                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList({before.at(0), before.at(1), world.rule(), before.at(9), before.at(10)}));
}

void TestUninstall::removal_data()
{
    QTest::addColumn<bool>("tick");
    QTest::newRow("database kept") << false;
    QTest::newRow("database to the Trash") << true;
}

void TestUninstall::removal()
{
    QFETCH(bool, tick);
    World world(m_installed);
    QVERIFY(world.fillHome());
    // The rule of the test root belongs to another user: it needs pkexec.
    QCOMPARE(::chown(QFile::encodeName(world.rule()).constData(), 65534, 65534) == 0 ||
                 geteuid() != 0,
             true);
    // The outcome depends on who runs the test. As root the chown succeeds, the owner is 65534 and
    // not 0, and the removal needs pkexec. As a normal user the chown fails, the file stays the
    // user's own, and no pkexec may be called.
    const bool elevated = QFileInfo(world.rule()).ownerId() != geteuid();
    // The hash taken now shows later that a kept database was not altered.
    const QByteArray database = KyTest::sha256(world.database());
    QCOMPARE(mimeOfDatabase(world.prefix, world.scratch.filePath(QStringLiteral("nohome"))),
             QStringLiteral("application/x-kyrona-database"));
    QCOMPARE(Uninstaller::keyringEntries(), 2);

    KyTest::DialogResponder responder;
    button window(world.setup);
    QVERIFY(window.awakeFromNib());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (tick)
        QVERIFY(window.grab().save(screenshotPath(QStringLiteral("uninstall-before.png"))));
    window.removeDatabase->setChecked(tick);
    window.uninstallButton->click();
    // Nothing is deleted yet at this point: the click has only started the timer that leads to the
    // removal, so the state between can be checked without a race.
    QVERIFY(window.removing());
    QCOMPARE(window.label->text(),
             elevated ? QStringLiteral("Enter admin password when prompted") : QString());
    // Ticking now changes nothing of this removal; a second click does nothing.
    window.removeDatabase->setChecked(!tick);
    // The window ignores this click because a removal is already under way.
    window.uninstallButton->click();
    QVERIFY(KyTest::waitUntil([&] { return window.allDoneState(); }, 30000));

    QCOMPARE(window.label->text(), QStringLiteral("Goodbye, and thanks for using Kyrona!"));
    QCOMPARE(window.exitStatus(), 0);
    QVERIFY(!window.uninstallButton->isVisible());
    QCOMPARE(window.uninstallButton->text(), QStringLiteral("Exit"));
    if (tick)
        QVERIFY(window.grab().save(screenshotPath(QStringLiteral("uninstall-after.png"))));

    // Only the database folder may be left, and only when the box was not ticked at the first
    // click; the opposite tick set afterwards must not count.
    QStringList left = world.existing();
    if (tick) {
        QVERIFY(left.isEmpty());
        // The folder is moved as a whole: its content lies below "files", and a record of the same
        // name below "info" keeps the path it came from.
        QVERIFY(QFileInfo(trash() + QStringLiteral("/files/Kyrona/kyrona.kydb")).isFile());
        QFile info(trash() + QStringLiteral("/info/Kyrona.trashinfo"));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(info.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Trash Info]\n")));
        QVERIFY(text.contains(QStringLiteral("\nPath=")));
    } else {
        QCOMPARE(left, QStringList{documents() + QStringLiteral("/Kyrona")});
        QCOMPARE(KyTest::sha256(world.database()), database);
        QVERIFY(!QFileInfo::exists(trash() + QStringLiteral("/files/Kyrona")));
    }
    // User-owned paths went to the Trash, the settings file was removed.
    QVERIFY(QFileInfo(trash() + QStringLiteral("/files/KyronaMac")).isFile());
    // This is the program's data folder share/kyrona. It differs from the documents folder Kyrona
    // only in case, so the two names need a file system that tells them apart.
    QVERIFY(QFileInfo(trash() + QStringLiteral("/files/kyrona")).isDir());
    QVERIFY(!QFileInfo::exists(trash() + QStringLiteral("/files/kyrona.conf")));
    QCOMPARE(Uninstaller::keyringEntries(), 0);
    CredentialStore store(QStringLiteral("com.merivo.kyrona"));
    QVERIFY(!store.read(QStringLiteral("proxyPassword")));
    QVERIFY(!store.read(QStringLiteral("token-ada")));
    // The MIME cache was refreshed: the type is gone.
    QVERIFY(mimeOfDatabase(world.prefix, world.scratch.filePath(QStringLiteral("nohome"))) !=
            QStringLiteral("application/x-kyrona-database"));

    // One pkexec, its arguments a list, only for the other user's rule.
    const QStringList calls = world.pkexecCalls();
    // The first "--" is an argument that separates the options from the paths; the last one is the
    // line the script writes after each call. One call with one path therefore gives nine entries.
    if (elevated) {
        QCOMPARE(calls, QStringList({world.setup.self, "--remove-system", "--prefix", world.prefix,
                                     "--root", world.root, "--", world.rule(), "--"}));
    } else {
        QVERIFY(calls.isEmpty());
    }
}

void TestUninstall::runningProgramBlocks_data()
{
    // The rows vary case and add a blank and a digit, so the check cannot rest on one exact name.
    QTest::addColumn<QString>("name");
    QTest::newRow("KyronaMac") << "KyronaMac";
    QTest::newRow("kyrona pro") << "kyrona pro";
    QTest::newRow("KYRONA2") << "KYRONA2";
}

void TestUninstall::runningProgramBlocks()
{
    QFETCH(QString, name);
    World world(m_installed);
    QVERIFY(world.fillHome());
    // A copy of sleep under the wanted name gives a harmless process that is listed under that
    // name. Its 60 seconds only have to outlast the checks, and it is killed at the end.
    const QString program = world.scratch.filePath(name);
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    QProcess running;
    running.start(program, {QStringLiteral("60")});
    QVERIFY(running.waitForStarted());
    // The real process table.
    world.setup.processes = QStringLiteral("/proc");
    // The wait covers the time until the process table shows the new program; without it the
    // window could look too early.
    QVERIFY(KyTest::waitUntil([&] { return Uninstaller::runningPrograms().contains(name); }));
    const QStringList before = world.existing();

    KyTest::DialogResponder responder;
    // The answer has to be set before awakeFromNib(), which shows a modal box and does not return
    // until it is closed.
    responder.answer(QMessageBox::Ok);
    button window(world.setup);
    QVERIFY(!window.awakeFromNib());
    QCOMPARE(window.exitStatus(), 1);
    QCOMPARE(responder.seen().size(), 1);
    QCOMPARE(responder.seen().first().text, QStringLiteral("Kyrona running."));
    QCOMPARE(world.existing(), before);
    QCOMPARE(Uninstaller::keyringEntries(), 2);

    QProcess dryRun;
    // This run gets no KYRONA_PROCESSES from the test, so it looks at the real process table and
    // finds the same program.
    dryRun.start(world.prefix + QStringLiteral("/bin/Uninstall"), {QStringLiteral("--dry-run")});
    QVERIFY(dryRun.waitForFinished(30000));
    QCOMPARE(dryRun.exitCode(), 1);
    QVERIFY(dryRun.readAllStandardError().startsWith("Kyrona running."));
    running.kill();
    running.waitForFinished();
}

void TestUninstall::nothingInstalled()
{
    // The prefix is empty and the home folder is not filled. Paths that are absent count as gone,
    // so the window still ends with the goodbye and status 0.
    World world(m_installed, false);
    QVERIFY(world.existing().isEmpty());
    button window(world.setup);
    QVERIFY(runRemoval(window, true));
    QCOMPARE(window.label->text(), QStringLiteral("Goodbye, and thanks for using Kyrona!"));
    QCOMPARE(window.exitStatus(), 0);
    QVERIFY(world.pkexecCalls().isEmpty());
    // The spy must exist before the click, as the signal is emitted during it.
    QSignalSpy finished(&window, &button::finished);
    window.quitButton->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 0);
}

void TestUninstall::refusedPassword()
{
    // Only root can give a file to another user, so this case runs as root only, and
    // readOnlyFolder() only as a normal user.
    if (geteuid() != 0)
        QSKIP("handing the rule to another user needs root");
    World world(m_installed);
    QVERIFY(world.fillHome());
    QCOMPARE(::chown(QFile::encodeName(world.rule()).constData(), 65534, 65534), 0);
    // The variable is inherited by the recording pkexec, which still logs the call and then exits
    // with 126 without running the command.
    KyTest::ScopedEnvironmentVariable refuse("KY_PKEXEC_REFUSE", "1");
    button window(world.setup);
    QVERIFY(runRemoval(window, false));
    // Nine lines are exactly one call with one path, so a refusal is not followed by a second
    // request.
    QCOMPARE(world.pkexecCalls().size(), 9);
    // The refusal costs only the path that needed it; the rest of the removal still happened.
    QCOMPARE(window.result().stayed, QStringList{world.rule()});
    QCOMPARE(window.label->text(),
             QStringLiteral("Not everything could be removed:\n") + world.rule());
    QCOMPARE(window.exitStatus(), 1);
    QVERIFY(QFileInfo::exists(world.rule()));
    QSignalSpy finished(&window, &button::finished);
    window.quitButton->click();
    QCOMPARE(finished.first().first().toInt(), 1);
    QVERIFY(window.grab().save(screenshotPath(QStringLiteral("uninstall-stayed.png"))));
}

void TestUninstall::readOnlyFolder()
{
    if (geteuid() == 0)
        QSKIP("permissions do not hold for root");
    World world(m_installed);
    QVERIFY(world.fillHome());
    const QString share = world.prefix + QStringLiteral("/share");
    // Deleting or moving an entry needs write permission on the folder that holds it, so taking it
    // from share protects what lies directly below. The recording pkexec runs as the same user and
    // gains nothing either.
    QVERIFY(QFile::setPermissions(share, QFile::ReadOwner | QFile::ExeOwner));
    button window(world.setup);
    QVERIFY(runRemoval(window, false));
    // Write permission comes back before the checks, so that a failing one does not leave a folder
    // the cleanup cannot empty.
    QFile::setPermissions(share, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(window.result().stayed.contains(world.prefix + QStringLiteral("/share/kyrona")));
    QCOMPARE(window.exitStatus(), 1);
    QVERIFY(window.label->text().startsWith(QStringLiteral("Not everything could be removed:")));
}

void TestUninstall::elevatedRunTakesOnlyItsOwnPaths()
{
    World world(m_installed);
    QVERIFY(world.fillHome());
    const QString stranger = world.scratch.filePath(QStringLiteral("stranger.txt"));
    QVERIFY(write(stranger, "keep"));
    QProcess run;
    // The elevated mode is started directly, with two paths it must refuse ahead of one it may
    // take. Status 1 reports the refusals, yet the rule after them is still removed.
    run.start(world.setup.self, {QStringLiteral("--remove-system"), QStringLiteral("--prefix"),
                                 world.prefix, QStringLiteral("--root"), world.root,
                                 QStringLiteral("--"), stranger, world.database(), world.rule()});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 1);
    QVERIFY(QFileInfo::exists(stranger));
    QVERIFY(QFileInfo::exists(world.database()));
    QVERIFY(!QFileInfo::exists(world.rule()));
}

// Catches what the desktop is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by the text "open" and calls it with a QUrl. The compiler
    // does not notice when name or parameter change.
    void open(const QUrl &url) { urls << url; }
};

void TestUninstall::sharedRuleGoesWithTheLastInstallation_data()
{
    // A file of another installation under the system root, if any.
    QTest::addColumn<QString>("other");
    // The paths are relative to the test root. Either trace of another installation, its rule or
    // its program, is enough to keep the rule.
    QTest::addColumn<bool>("ruleGoes");
    QTest::newRow("no other installation") << QString() << true;
    QTest::newRow("the system's rule") << "usr/lib/udev/rules.d/70-kyrona-sensors.rules" << false;
    QTest::newRow("a program in /usr/local") << "usr/local/bin/KyronaMac" << false;
}

void TestUninstall::sharedRuleGoesWithTheLastInstallation()
{
    QFETCH(QString, other);
    QFETCH(bool, ruleGoes);
    World world(m_installed);
    QVERIFY(world.fillHome());
    if (!other.isEmpty())
        QVERIFY(write(world.root + QLatin1Char('/') + other, "x"));
    Uninstaller uninstaller(world.setup);
    // Only the shared rule depends on the other installation; the program's own files stay in the
    // plan in each row.
    QCOMPARE(uninstaller.plan(false).contains(world.rule()), ruleGoes);
    QVERIFY(uninstaller.plan(false).contains(world.prefix + QStringLiteral("/bin/KyronaMac")));
    const Uninstaller::Result result = uninstaller.removeAll(false);
    // A rule kept for another installation is left out of the plan, so it does not count as
    // something that stayed behind.
    QVERIFY2(result.allGone(), qPrintable(result.stayed.join(QLatin1Char('\n'))));
    QCOMPARE(QFileInfo::exists(world.rule()), !ruleGoes);
    if (!other.isEmpty())
        QVERIFY(QFileInfo::exists(world.root + QLatin1Char('/') + other));
}

void TestUninstall::symlinkedFolderLeadsNowhereElse()
{
    // The prefix's share folder is a link to a folder of something else.
    World world(m_installed, false);
    QVERIFY(write(world.prefix + QStringLiteral("/bin/KyronaMac"), "program"));
    const QString elsewhere = world.scratch.filePath(QStringLiteral("elsewhere"));
    // These files lie exactly where the program's paths would lead through the link:
    // share/kyrona/data in the prefix is kyrona/data in this folder.
    const QStringList outside = {elsewhere + QStringLiteral("/kyrona/data"),
                                 elsewhere + QStringLiteral("/applications/kyronamac.desktop"),
                                 elsewhere + QStringLiteral("/mime/packages/kyronamac.xml")};
    for (const QString &file : outside)
        QVERIFY(write(file, "not ours"));
    // The link can only be made because this World was created without an installation; a copied
    // share folder would be in its way.
    QVERIFY(QFile::link(elsewhere, world.prefix + QStringLiteral("/share")));

    Uninstaller uninstaller(world.setup);
    const QStringList planned = uninstaller.plan(false);
    QVERIFY(planned.contains(world.prefix + QStringLiteral("/bin/KyronaMac")));
    // The home folder is left unfilled on purpose of this check: a data folder such as
    // ~/.local/share has "/share/" in its path too and would trip it.
    for (const QString &path : planned)
        QVERIFY2(!path.contains(QStringLiteral("/share/")), qPrintable(path));
    uninstaller.removeAll(false);
    for (const QString &file : outside)
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    QVERIFY(!QFileInfo::exists(world.prefix + QStringLiteral("/bin/KyronaMac")));
    // Nor does the elevated run take them when asked by name.
    QCOMPARE(uninstaller.removeSystemPaths({world.prefix + QStringLiteral("/share/kyrona")}), 1);
    QVERIFY(QFileInfo::exists(outside.first()));
}

void TestUninstall::helpOpensTheInstalledPages()
{
    World world(m_installed);
    UrlCatcher catcher;
    // The handler takes over file addresses, so the click opens no real browser and the address
    // can be compared.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    button window(world.setup);
    QVERIFY(window.awakeFromNib());
    window.helpButton->click();
    // The handler is taken off before the checks, so a failing one cannot leave it pointing at a
    // destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(
                               world.prefix + QStringLiteral("/share/kyrona/help/index.html"))});
    QVERIFY(QFileInfo::exists(catcher.urls.first().toLocalFile()));
    // Help removes nothing.
    QVERIFY(QFileInfo::exists(world.prefix + QStringLiteral("/bin/KyronaMac")));
}

// The classes with Q_OBJECT are defined in this source file and not in a header, so the generated
// moc code has to be included after them.
QTEST_MAIN(TestUninstall)
#include "tst_uninstall.moc"
