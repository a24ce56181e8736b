// Prints the MIME type the desktop's database gives a file name, as a
// fresh program sees it (the database is read once per process).
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList names = app.arguments().mid(1);
    QTextStream out(stdout);
    for (const QString &name : names)
        out << QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name() << '\n';
    return 0;
}
