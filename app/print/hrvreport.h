#pragma once

#include "onereport.h"

#include <QString>

// The film strip layout of the strips that plot a value over time: a framed
// box, the title on the first film strip of a page, a value axis with
// ticks, numbers and grid lines, and minute labels along the bottom.
class TimeAxisReport : public OneReport
{
public:
    using OneReport::OneReport;

protected:
    struct Axis
    {
        QString title;
        QString unit;
        double top = 0;
        double bottom = 0;
        double step = 0;
        int labelStep = 1;
        double spacing = 0; // pt between two steps; 0: the axis cannot be spaced
        double startOffset = 0;
        bool twentySecondTicks = false;
        int labelEveryMinutes = 1;
    };
    // Frame, title, value and time axes; leaves yPos on the bottom grid line.
    void drawLayout(const Axis &axis);
};

// The heart rate in beats per minute, 300 s per film strip, with the
// session's tags marked when the print job asks for them.
class HRVReport : public TimeAxisReport
{
public:
    HRVReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
              PrintHost *document, double &yPos, SessionId id, SessionData *data);

    void drawOneFilmStrip() override;
    double secondsPerFilmStrip() override { return 300; }

    void doDrawLine(int beatIndex, double x0, double y0, double x1, double *y1);
    void doTag(double beatTime, double x);

    bool tagsLabelDrawn = false;

private:
    double beatY(double rate) const;
};

// The accumulated coherence score as a filled curve, 900 s per film strip.
class ACSReport : public TimeAxisReport
{
public:
    ACSReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
              PrintHost *document, double &yPos, SessionId id, SessionData *data);

    void drawOneFilmStrip() override;
    double secondsPerFilmStrip() override { return 900; }
};
