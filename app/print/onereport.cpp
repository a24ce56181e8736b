/*
 * Lays out one kind of graph as a column of film strips and measures the same column for the page
 * count. doOneReport sets the time scale, gives each strip its window of session time and lets the
 * print job break the page before the virtual draw call. The vertical position is a reference into
 * the print job, so reports drawn in turn continue below each other.
 */
#include "onereport.h"

#include "printdocument.h"
#include "printhost.h"
#include "sessiondata.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

OneReport::OneReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
                     PrintHost *document, double &yPos, SessionId id, int itemCount,
                     SessionData *data)
    : printDocument(printDocument)
    , printer(printer)
    , painter(painter)
    , document(document)
    , sessionId(id)
    , leftEdge(&printDocument->leftMargin)
    , yPos(yPos)
    , textX(printDocument->leftMargin + pt(5))
    , sessionData(data)
    , itemCount(itemCount)
{
    if (!sessionData) {
        sessionData = new SessionData;
        if (document)
            document->loadSessionData(id, *sessionData, true);
    }
}

double OneReport::pt(double points) const
{
    return points * printer->resolution() / 72.0;
}

double OneReport::width() const
{
    return printDocument->contentWidth;
}

double OneReport::height()
{
    return stripCount() * pt(145);
}

int OneReport::stripCount()
{
    const double span = secondsPerFilmStrip();
    // Rounds up to whole strips: with a span of 300, a duration of 300 gives 599 / 300, so 1, and
    // 301 gives 2. A duration of 0 gives no strip.
    return int((span - 1 + sessionData->hrv.duration) / span);
}

double OneReport::oneStripHeight()
{
    return pt(125) + pt(20);
}

void OneReport::doOneReport(const SessionData &)
{
    const int n = stripCount();
    pixelsPerSecond = (width() - pt(25)) / secondsPerFilmStrip();
    for (int i = 0; i < n; ++i) {
        if (itemCount != 0 && cursor >= itemCount)
            cursor = itemCount - 1;
        stripStart = i * secondsPerFilmStrip();
        stripEnd = stripStart + secondsPerFilmStrip();
        if (printDocument->beforeFilmStrip())
            titlePending = true;
        drawOneFilmStrip();
        yPos += pt(20);
    }
}

void OneReport::doDrawBox(QRectF rect)
{
    // setFontAndColor replaces the font along with the pen, so both are kept for the caller.
    const QPen pen = painter->pen();
    const QFont font = painter->font();
    printDocument->setFontAndColor(PrintDocument::kLineLight);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
    painter->setPen(pen);
    painter->setFont(font);
}

int OneReport::textWidthNN()
{
    return int(QFontMetricsF(PrintDocument::Fonts::kLegend(), printer)
                   .horizontalAdvance(QStringLiteral("00")));
}
