/*
 * Opens an installed help page in the desktop's browser. openHelp first makes sure the help folder
 * exists, then starts from the start page, swaps in the asked page only if that file is there, and
 * hands the result to the desktop as a local file URL.
 */
#include "help.h"

#include "datapaths.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTextCodec>
#include <QUrl>

namespace {

const QString kStartPage = QStringLiteral("index.html");

// Callers name pages in the help book's own encoding of file names.
QString pageName(const char *page)
{
    // The two encodings agree on ASCII names only: byte 0x8E is "é" in Apple Roman but a control
    // character in Latin-1.
    if (QTextCodec *codec = QTextCodec::codecForName("Apple Roman"))
        return codec->toUnicode(page);
    return QString::fromLatin1(page);
}

} // namespace

void registerHelp() {}

QString helpFolder()
{
    return DataPaths::dataFolder() + QLatin1String("/help");
}

bool openHelp(const char *page)
{
    const QString folder = helpFolder();
    if (!QFileInfo(folder).isDir()) {
        qWarning() << "Help is not installed: no folder" << folder;
        return false;
    }
    QString path = folder + QLatin1Char('/') + kStartPage;
    if (page && *page) {
        const QString asked = folder + QLatin1Char('/') + pageName(page);
        if (QFileInfo(asked).isFile())
            path = asked;
        else
            qWarning() << "Help page" << asked << "is missing; opening the start page";
    }
    // fromLocalFile escapes characters such as "#" that would otherwise be read as URL syntax.
    // True means the desktop accepted the URL, not that the page was shown.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    qWarning() << "No browser opened the help page" << path;
    return false;
}
