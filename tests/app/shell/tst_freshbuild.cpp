#include "signalwait.h"
#include "testenvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

// The program as a new user builds and starts it: the program's own build
// target (all that run.sh builds) stages everything the program reads from
// its data folder, and the built program, started with a home folder of its
// own and no data folder named, finds that folder beside itself.
class TstFreshBuild : public QObject
{
    Q_OBJECT
private slots:
    void programTargetStagesTheDataFolder();
    void builtProgramFindsItsDataFolder();
};

void TstFreshBuild::programTargetStagesTheDataFolder()
{
    // A fresh configuration, as run.sh makes it; only the commands that
    // building the program would run are listed, nothing is built.
    KyTest::ScratchDir fresh;
    const QString build = fresh.filePath("build");
    QProcess configure;
    configure.setProcessChannelMode(QProcess::MergedChannels);
    configure.start(QStringLiteral(KY_CMAKE_COMMAND),
                    {"-S", QStringLiteral(KY_SOURCE_DIR), "-B", build, "-G", "Ninja",
                     "-DKY_BUILD_BENCHMARKS=OFF"});
    QVERIFY(configure.waitForFinished(170000));
    QVERIFY2(configure.exitCode() == 0, configure.readAll().right(2000).constData());

    QProcess commands;
    commands.start(QStringLiteral("ninja"), {"-C", build, "-t", "commands", "KyronaMac"});
    QVERIFY(commands.waitForFinished(60000));
    QCOMPARE(commands.exitCode(), 0);
    const QString listed = QString::fromUtf8(commands.readAllStandardOutput());
    const QString data = build + "/share/kyrona";
    const QStringList wanted = {
        data + "/Contents/HTML/applets/index.html", // the applets' start page
        data + "/Contents/HTML/library/index.html", // the content library
        data + "/help/index.html",                  // the help
        data + "/Contents/HTML/applets/MediaPlayer/Media/chime.wav",
    };
    for (const QString &file : wanted)
        QVERIFY2(listed.contains(file), qPrintable(file + " is not built with the program"));
    // The tones come from the generator, run into the sounds folder.
    QVERIFY2(listed.contains("kytonegen " + data + "/Sounds"),
             "the sounds are not made with the program");
}

void TstFreshBuild::builtProgramFindsItsDataFolder()
{
    const QString data = QFileInfo(QStringLiteral(KY_PROGRAM)).absolutePath() + "/../share/kyrona";
    for (const char *file : {"Contents/HTML/applets/index.html", "help/index.html",
                             "Sounds/Low Sound Tq.wav", "Sounds/7 Minute Song.wav"})
        QVERIFY2(QFileInfo(data + '/' + file).isFile(), file);

    // The program reads its tones at start: seen opened in the folder next
    // to it, with no data folder named in its environment.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(data + "/Sounds").constData(), IN_OPEN) >=
            0);

    KyTest::ScratchDir home;
    QDir().mkpath(home.filePath("home"));
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.filePath("home"));
    env.insert("XDG_CONFIG_HOME", home.filePath("home/.config"));
    env.insert("XDG_DATA_HOME", home.filePath("home/.local/share"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("KYRONA_DATA_DIR");
    env.remove("KYRONA_VIRTUAL_DEVICE");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.filePath("home"));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KY_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted(10000));

    QSet<QString> opened;
    const bool tones = KyTest::waitUntil(
        [&] {
            alignas(inotify_event) char buffer[4096];
            ssize_t length;
            while ((length = ::read(watch, buffer, sizeof buffer)) > 0) {
                for (char *at = buffer; at < buffer + length;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(at);
                    if (event->len > 0)
                        opened.insert(QString::fromLocal8Bit(event->name));
                    at += sizeof(inotify_event) + event->len;
                }
            }
            return (opened.contains("Low Sound Tq.wav") && opened.contains("High Sound Tq.wav")) ||
                   program.state() != QProcess::Running;
        },
        30000);
    ::close(watch);
    ::kill(pid_t(program.processId()), SIGTERM);
    program.waitForFinished(15000);
    const QString output = QString::fromUtf8(program.readAll());
    QVERIFY2(tones && opened.contains("Low Sound Tq.wav"), qPrintable(output.right(3000)));
    QVERIFY2(!output.contains("doesn't exist") && !output.contains("not installed"),
             qPrintable(output.right(3000)));
}

QTEST_GUILESS_MAIN(TstFreshBuild)
#include "tst_freshbuild.moc"
