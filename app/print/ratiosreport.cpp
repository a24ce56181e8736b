/*
 * Draws three kinds of strip for a session: a bar split by coherence level, a graph of the average
 * spectrum, and the list of tags. Each class states how much room it needs apart from drawing, so
 * the height methods and drawOneFilmStrip() have to be changed together. Drawing starts at yPos
 * and moves it down the page, which is how one strip follows another. Fonts and pens belong to the
 * shared painter and are set through the PrintDocument before text is measured or lines are drawn.
 */
#include "ratiosreport.h"

#include "formatting.h"
#include "printdocument.h"
#include "printhost.h"
#include "progressview.h"
#include "sessiondata.h"
#include "spectrumsummary.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

RatiosReport::RatiosReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
                           PrintHost *document, double &yPos, SessionId id, SessionData *data)
    : OneReport(printDocument, printer, painter, document, yPos, id, 0, data)
{
    setObjectName(QStringLiteral("Ratios"));
}

// About 35.7 units. The box in drawOneFilmStrip() takes 25 of them, and the rest is for the half
// lines above and below it.
double RatiosReport::oneStripHeight()
{
    return pt(250.0 / 7);
}

// Draws one bar across the full width, cut from left to right into the low, medium and high
// shares, with the percentages written underneath.
void RatiosReport::drawOneFilmStrip()
{
    const double L = left();
    const double W = width();
    printDocument->setFontAndColor(PrintDocument::kGraphTitle);
    painter->drawText(QPointF(int(L), int(yPos)), tr("Coherence Ratio"));
    yPos += int(printDocument->currentHeight()) * 0.5;

    printDocument->setFontAndColor(PrintDocument::kLineLight);
    const double top = yPos;
    boxTop = top;
    const double boxHeight = pt(25);
    painter->drawRect(QRectF(L, top, W, boxHeight));
    yPos += boxHeight;

    const SessionData::SCORE &score = sessionData->score;
    // The shares are whole percentages of the bar width. With W = 500, shares of 20, 30 and 50
    // give parts 100, 150 and 250 wide, starting at 0, 100 and 250 from the left edge. The parts
    // fill the box exactly when the shares add up to 100.
    const int shares[3] = {score.pctLow, score.pctMedium, score.pctHigh};
    const QString words[3] = {tr("Low "), tr("Med "), tr("High ")};
    double partX[3];
    double partWidth[3];
    double x = L;
    for (int level = 0; level < 3; ++level) {
        partX[level] = x;
        partWidth[level] = shares[level] * W * 0.01;
        const QRectF part(x, top, partWidth[level], boxHeight);
        painter->fillRect(part, ProgressView::gradientBrush(CoherenceLevel(level), int(boxHeight),
                                                            int(x), int(top), true));
        // A pale grey with alpha 80 of 255 lies over the gradient and mutes its colours without
        // hiding them.
        painter->fillRect(part, QColor(230, 230, 230, 80));
        x += partWidth[level];
    }

    printDocument->setFontAndColor(PrintDocument::kClientAndCommentText);
    yPos += printDocument->currentHeight();
    for (int level = 0; level < 3; ++level) {
        if (shares[level] == 0)
            continue;
        // A narrow part has no room for the word: a low share of 5 prints "5%", one of 6 prints
        // "Low 6%". A share of 0 gets no text at all.
        const QString text = (shares[level] >= 6 ? words[level] : QString()) +
                             QString::number(shares[level]) + QStringLiteral("%");
        // Centres the text under its part. If the text is wider than the part, the difference is
        // negative and it sticks out equally on both sides.
        painter->drawText(
            QPointF(int(partX[level] + (partWidth[level] - printDocument->currentWidth(text)) / 2),
                    int(yPos)),
            text);
    }
    yPos = top + boxHeight + printDocument->currentHeight() / 2;
}

// The number of spectra goes to the base class as the length. Null data is accepted here and
// counts as length 0.
SpectrumReport::SpectrumReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
                               PrintHost *document, double &yPos, SessionId id, SessionData *data)
    : OneReport(printDocument, printer, painter, document, yPos, id,
                data ? data->spectra.size() : 0, data)
{
    setObjectName(QStringLiteral("Spectrum"));
    std::fill(std::begin(averagePower), std::end(averagePower), 0.0f);
}

// Fills averagePower on the first call and returns the same array from then on. The flag is set
// whatever the computation yields, so the table is asked once per report.
const float *SpectrumReport::power()
{
    // Read when first drawn: measuring the strip needs only its length.
    if (!m_powerRead) {
        m_powerRead = true;
        SpectrumSummary::computeAveragePower(
            sessionId, document ? document->printSessionTable() : nullptr, averagePower, {});
        // A NaN would upset the search for the maximum, and neither NaN nor infinity can be turned
        // into an int coordinate, so both become 0.
        for (float &value : averagePower) {
            if (!std::isfinite(value))
                value = 0;
        }
    }
    return averagePower;
}

// The box takes 125 of the 145 units per strip; the rest is for the title and spacing. No strips
// means no height.
double SpectrumReport::height()
{
    return stripCount() * pt(145);
}

void SpectrumReport::drawOneFilmStrip()
{
    const double L = left();
    const double W = width();
    const float *values = power();
    // The lower bound of 0 keeps the scale from turning negative.
    const float maximum = std::max(0.0f, *std::max_element(values, values + 64));
    // The top of the scale is rounded to this unit: 10 for a maximum of 63, 50 for 240, 100 from
    // 500 up.
    const int unit = maximum < 100 ? 10 : maximum < 500 ? 50 : 100;
    scaleMax = int(roundTo(double(maximum), unit));

    printDocument->setFontAndColor(PrintDocument::kGraphTitle);
    painter->drawText(QPointF(int(L), int(yPos)), tr("Spectrum Average"));
    yPos += printDocument->currentHeight() / 2;
    graphTop = boxTop = yPos;
    doDrawBox(QRectF(L, boxTop, W, pt(125)));
    // Leaves room on the left for scale numbers of four digits and their tick marks.
    graphX = L + pt(6) + printDocument->currentWidth(QStringLiteral("0000"));
    graphWidth = L + W - graphX;

    // The bands are inset by the pen width at top and bottom so that they don't paint over the
    // frame of the box.
    const int pw = painter->pen().width();
    const double bandTop = boxTop + pw;
    const double bandHeight = pt(125) - 2 * pw;
    // Start and width are fractions of the graph. As the axis runs from 0 to 1 Hz, they are also
    // frequencies: the bands cover 0 to 0.04, 0.04 to 0.15 and 0.15 to 0.4 Hz.
    const struct
    {
        double from;
        double width;
        QColor colour;
    } bands[3] = {{0, 0.04, QColor(90, 116, 174, 128)},
                  {0.04, 0.11, QColor(213, 239, 255, 128)},
                  {0.15, 0.25, QColor(117, 151, 226, 128)}};
    for (const auto &band : bands)
        painter->fillRect(
            QRectF(graphX + band.from * graphWidth, bandTop, band.width * graphWidth, bandHeight),
            band.colour);

    printDocument->setFontAndColor(PrintDocument::kLegend);
    // The box is seven rows high: one above the top scale line, five for the scale, and one below
    // the zero line for the frequency labels.
    const double row = pt(125.0 / 7);
    yPos += row;
    scaleHeight = 5 * row;
    // Where the value 0 lies, also when there is no scale to draw.
    zeroY = yPos + 5 * row;
    const double lineHeight = printDocument->currentHeight();
    const auto setStyle = [this](Qt::PenStyle style) {
        QPen pen = painter->pen();
        pen.setStyle(style);
        painter->setPen(pen);
    };
    // With a step of 0 the loop below would stay at v = 0 forever, so an empty scale takes the
    // other branch.
    const double step = scaleMax / 5.0;
    if (step != 0) {
        // With scaleMax 60 the step is 12, and the lines are drawn at 60, 48, 36, 24, 12 and 0,
        // one row apart.
        for (int v = scaleMax; v >= 0; v = int(v - step)) {
            painter->drawLine(QLineF(graphX - pt(5), yPos, graphX, yPos));
            const QString number = QString::number(v);
            painter->drawText(QPointF(int(graphX - pt(5) - printDocument->currentWidth(number)),
                                      int(yPos + lineHeight / 3)),
                              number);
            setStyle(v == 0 ? Qt::SolidLine : Qt::DotLine);
            painter->drawLine(QLineF(graphX, yPos, L + W, yPos));
            // The tick of the next round uses the same pen, so the dotted style must not stay on.
            setStyle(Qt::SolidLine);
            if (v == 0)
                zeroY = yPos;
            yPos += row;
        }
        // After the loop yPos is one row below the zero line, at the lower edge of the box.
        // Stepping back a row puts it on the zero line again, where the frequency marks start.
        painter->drawLine(QLineF(graphX, yPos, L + W, yPos));
        yPos -= row;
    } else {
        yPos = zeroY;
        painter->drawLine(QLineF(graphX, yPos, L + W, yPos));
    }

    painter->drawLine(
        QLineF(graphX, graphTop + painter->pen().widthF(), graphX, graphTop + pt(125) - pt(9)));
    const auto frequency = [&](double f) {
        const double x = graphX + f * graphWidth;
        painter->drawText(QPointF(x + pt(3), yPos + pt(6)), QStringLiteral("%1").arg(f, 0, 'g'));
        painter->drawLine(QLineF(x, yPos, x, yPos + pt(10)));
    };
    for (int k = 0; k < 5; ++k)
        frequency(k * 0.2);
    frequency(0.1);

    // A spectrum of zeros has no scale to plot against.
    if (scaleMax > 0) {
        printDocument->setFontAndColor(PrintDocument::kLineDark);
        // A value equal to scaleMax lands on the top scale line and half of it lands halfway up.
        // The division by scaleMax is why the curve is skipped for an empty scale.
        const auto pointAt = [&](int k) {
            return QPointF(int(graphX + k / 64.0 * graphWidth),
                           int(zeroY - values[k] / scaleMax * scaleHeight));
        };
        // 64 points give 63 segments, so k + 1 stays within the array.
        for (int k = 0; k < 63; ++k)
            painter->drawLine(QLineF(pointAt(k), pointAt(k + 1)));
    }
    // The end is taken from the box, since yPos was left on the zero line.
    yPos = boxTop + pt(125);
}

TagsReport::TagsReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
                       PrintHost *document, double &yPos, SessionId id, SessionData *data)
    : OneReport(printDocument, printer, painter, document, yPos, id, 0, data)
{
    setObjectName(QStringLiteral("Tags"));
}

int TagsReport::stripCount()
{
    return sessionData->hrv.tags.isEmpty() ? 0 : 1;
}

// Measured on the printer, so it can be used before the painter has a font. height() and
// drawOneFilmStrip() both build on it and so agree about the rows.
double TagsReport::tagHeight()
{
    return 1.05 * QFontMetricsF(PrintDocument::Fonts::kAddressAndPageNumber(), printer).height();
}

// One row per tag, one more for each line break in a note, and two spare. Three tags, one of them
// with a note of two lines, need 3 + 1 + 2 = 6 rows.
double TagsReport::height()
{
    const QList<SessionTag> &tags = sessionData->hrv.tags;
    if (tags.isEmpty())
        return 0;
    int breaks = 0;
    for (const SessionTag &tag : tags)
        breaks += tag.note.count(QLatin1Char('\n'));
    return (tags.size() + breaks + 2) * tagHeight();
}

void TagsReport::drawOneFilmStrip()
{
    printDocument->setFontAndColor(PrintDocument::kGraphTitle);
    printDocument->setFontAndColor(PrintDocument::kPageNumber);
    // The column positions come from the widths of sample texts, so they follow the font. A time
    // or title longer than its sample doesn't move the columns.
    const double tw = printDocument->currentWidth(QStringLiteral("00:00"));
    const double sw = printDocument->currentWidth(QStringLiteral("Sample Text For Width"));
    const double x = left() + pt(5);
    const double rowHeight = tagHeight();
    const QList<SessionTag> &tags = sessionData->hrv.tags;
    if (tags.isEmpty()) {
        painter->drawText(QRectF(x, yPos, tw, rowHeight), tr("Tags"), QTextOption());
        return;
    }
    const double x1 = x + 1.1 * tw;
    const double x2 = x1 + 1.32 * tw;
    const double x3 = x2 + 1.1 * sw;
    const double right = left() + width();
    for (int i = 0; i < tags.size(); ++i) {
        const SessionTag &tag = tags.at(i);
        const double noteHeight = rowHeight * (tag.note.count(QLatin1Char('\n')) + 1);
        // A long list goes on over the next pages, each with its header and
        // footer; the label stays beside the first row of every page.
        if (printDocument->beforeFilmStrip(noteHeight) || i == 0) {
            // The header and footer of a new page set fonts of their own, so the list font has to
            // be chosen again before the row is drawn.
            printDocument->setFontAndColor(PrintDocument::kPageNumber);
            painter->drawText(QRectF(x, yPos, tw, rowHeight), tr("Tags"), QTextOption());
        }
        const QString time = PrintDocument::minutesAndSeconds(tag.time);
        painter->drawText(QRectF(x1, yPos, 1.2 * tw, rowHeight), time, QTextOption());
        painter->drawText(QRectF(x2, yPos, sw, rowHeight), tag.title, QTextOption());
        painter->drawText(QRectF(x3, yPos, right - x3, noteHeight), tag.note, QTextOption());
        yPos += noteHeight;
    }
}
