#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

// Reads a PDF written by a print job through the poppler tools, as a
// reader of the printed page would see it.
namespace PdfReader {

struct Word
{
    int page = 0; // from 1
    QString text;
    QRectF box; // points from the page's top left corner
};

// The page count pdfinfo reports; -1 when the file cannot be read.
int pages(const QString &path);
// The text of one page (from 1) in its printed layout.
QString text(const QString &path, int page);
// Every word with its box, page by page.
QList<Word> words(const QString &path);
// The words of `page` that read `text`.
QList<Word> find(const QList<Word> &words, int page, const QString &text);
// One page at 72 dpi: a pixel is a point.
QImage image(const QString &path, int page);

} // namespace PdfReader
