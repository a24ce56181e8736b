#pragma once

#include "onereport.h"

// The strips of one film strip per session: how the session's time divides
// between the coherence levels, its average spectrum, and its tags.

class RatiosReport : public OneReport
{
public:
    RatiosReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
                 PrintHost *document, double &yPos, SessionId id, SessionData *data);

    void drawOneFilmStrip() override;
    double secondsPerFilmStrip() override { return 60000; }
    double oneStripHeight() override;
};

class SpectrumReport : public OneReport
{
public:
    SpectrumReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
                   PrintHost *document, double &yPos, SessionId id, SessionData *data);

    void drawOneFilmStrip() override;
    double secondsPerFilmStrip() override { return 60000; }
    double height() override;

    // The session's average spectrum, bin k at k/64 Hz; values that are
    // not defined (too short a session) count as 0.
    const float *power();

    float averagePower[64];
    double graphWidth = 0;
    double zeroY = 0;
    double scaleHeight = 0;
    int scaleMax = 0;

private:
    bool m_powerRead = false;
};

class TagsReport : public OneReport
{
public:
    TagsReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
               PrintHost *document, double &yPos, SessionId id, SessionData *data);

    void drawOneFilmStrip() override;
    double secondsPerFilmStrip() override { return 60000; }
    double height() override;
    int stripCount() override;
    double tagHeight();
};
