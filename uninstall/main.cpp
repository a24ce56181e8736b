// Uninstall: removes KyronaMac, its data, desktop entries, sensor rule,
// settings and keyring entries, and, when asked, the user's sessions.
//
//   Uninstall [--prefix DIR] [--dry-run]
//
// --prefix names the installation (default: the one this program belongs
// to); --dry-run prints the paths that would be removed, in order, and
// changes nothing. KYRONA_SYSTEM_ROOT, KYRONA_PKEXEC and KYRONA_PROCESSES
// replace "/", pkexec and /proc (tests).

#include "button.h"
#include "uninstaller.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>

namespace {

// A variable set to an empty string counts as unset: with KYRONA_PKEXEC= the fallback "pkexec" is
// still used.
QString environment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace

int main(int argc, char **argv)
{
    // The elevated run needs no display.
    for (int i = 1; i < argc; ++i) {
        // The platform plugin is chosen while QApplication is constructed, so the raw arguments
        // are scanned first; the parser below comes too late for that.
        if (qstrcmp(argv[i], "--remove-system") == 0 || qstrcmp(argv[i], "--dry-run") == 0)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // What follows "--" is a path, even when it is spelled like an option.
        if (qstrcmp(argv[i], "--") == 0)
            break;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Uninstall"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Removes Kyrona from this computer."));
    parser.addHelpOption();
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("List what would be removed; change nothing."));
    const QCommandLineOption prefix(QStringLiteral("prefix"),
                                    QStringLiteral("The installation prefix."),
                                    QStringLiteral("dir"));
    const QCommandLineOption removeSystem(QStringLiteral("remove-system"),
                                          QStringLiteral("The elevated removal (internal)."));
    const QCommandLineOption root(QStringLiteral("root"),
                                  QStringLiteral("The system root (internal)."),
                                  QStringLiteral("dir"));
    parser.addOptions({dryRun, prefix, removeSystem, root});
    // Ends the process itself on --help or an unknown option, so the code below sees only valid
    // arguments.
    parser.process(app);

    Uninstaller::Setup setup;
    // A relative --prefix is taken from the working directory. Without one, a program in
    // /usr/local/bin yields /usr/local/bin/.., cleaned to /usr/local.
    setup.prefix =
        parser.isSet(prefix)
            ? QDir(parser.value(prefix)).absolutePath()
            : QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    // The option wins over the variable: removeAll passes the root as an argument because pkexec
    // does not hand the caller's environment on.
    setup.systemRoot = parser.isSet(root) ? parser.value(root)
                                          : environment("KYRONA_SYSTEM_ROOT", QStringLiteral("/"));
    setup.pkexec = environment("KYRONA_PKEXEC", QStringLiteral("pkexec"));
    setup.self = QCoreApplication::applicationFilePath();
    setup.processes = environment("KYRONA_PROCESSES", QStringLiteral("/proc"));
    Uninstaller uninstaller(setup);

    // The status goes back through pkexec to the waiting removeAll of the unelevated process. The
    // positional arguments are the paths behind "--".
    if (parser.isSet(removeSystem))
        return uninstaller.removeSystemPaths(parser.positionalArguments());

    if (parser.isSet(dryRun)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        const QStringList running = Uninstaller::runningPrograms(setup.processes);
        if (!running.isEmpty()) {
            err << "Kyrona running. Please quit " << running.join(QStringLiteral(", "))
                << " first.\n";
            return 1;
        }
        // Paths go to stdout and remarks to stderr, so the list can be piped. The database folder
        // is listed whenever it exists, hence the note after it.
        for (const QString &path : uninstaller.plan(true))
            out << path << '\n';
        err << "(the Documents/Kyrona folder only when its box is ticked; "
            << Uninstaller::keyringEntries() << " keyring entries)\n";
        return 0;
    }

    button window(setup);
    // On false the event loop is never entered; the window's status becomes the program's.
    if (!window.awakeFromNib())
        return window.exitStatus();
    // The status carried by finished becomes the return value of exec() and so of the program.
    QObject::connect(&window, &button::finished, &app, &QCoreApplication::exit);
    window.show();
    return app.exec();
}
