/*
 * Runs the poppler command line tools as child processes and turns what they print, or the picture
 * they write, into page counts, text, boxed words and images. The readers share one helper that
 * waits for the tool and gives back no bytes when it fails, so a missing tool or a broken PDF
 * shows up as -1 or as an empty result. Nothing is kept between calls.
 */
#include "pdfreader.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is false as well when the program could not be started or runs past 60
    // seconds.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

} // namespace

namespace PdfReader {

int pages(const QString &path)
{
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {path}));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString text(const QString &path, int page)
{
    return QString::fromUtf8(
        run(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), path, QStringLiteral("-")}));
}

QList<Word> words(const QString &path)
{
    const QByteArray html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QList<Word> found;
    QXmlStreamReader xml(html);
    // Counts the page elements as they open, so a word gets the number of the page element it
    // stands in, from 1.
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const QXmlStreamAttributes a = xml.attributes();
            Word word;
            word.page = page;
            const double x0 = a.value(QLatin1String("xMin")).toDouble();
            const double y0 = a.value(QLatin1String("yMin")).toDouble();
            word.box = QRectF(x0, y0, a.value(QLatin1String("xMax")).toDouble() - x0,
                              a.value(QLatin1String("yMax")).toDouble() - y0);
            word.text = xml.readElementText();
            found << word;
        }
    }
    return found;
}

QList<Word> find(const QList<Word> &words, int page, const QString &text)
{
    QList<Word> matching;
    for (const Word &word : words) {
        // The whole word has to match: "Total" does not find "Total:".
        if (word.page == page && word.text == text)
            matching << word;
    }
    return matching;
}

QImage image(const QString &path, int page)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-f"),
         QString::number(page), QStringLiteral("-l"), QString::number(page),
         QStringLiteral("-singlefile"), path, prefix});
    // With -singlefile the picture is named page.png, without a page number. It is loaded before
    // `dir` goes and takes the file along; if the tool failed, the image is null.
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

} // namespace PdfReader
