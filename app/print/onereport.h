#pragma once

#include "kyuuid.h"

#include <QObject>
#include <QRectF>

class PrintDocument;
class PrintHost;
class QPainter;
class QPrinter;
struct SessionData;

// One report strip of a printed session: one kind of graph laid out as film
// strips, boxes of the content width that each cover a fixed span of
// session time, one below the other. Given no session data (while pages are
// counted) it loads the session itself; it never frees its record, the
// print job does.
class OneReport : public QObject
{
    Q_OBJECT
public:
    OneReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
              PrintHost *document, double &yPos, SessionId id, int itemCount, SessionData *data);

    // The room the strip takes, for the page count.
    virtual double height();
    virtual void drawOneFilmStrip() {}
    virtual int stripCount();
    virtual double secondsPerFilmStrip() = 0;
    virtual double oneStripHeight();

    // Lays out and draws every film strip of the held record.
    void doOneReport(const SessionData &data);
    // The outline of `rect` in the frame pen; pen and font stay as they were.
    void doDrawBox(QRectF rect);
    // The width of "00" in the legend font, axis numbers end on it.
    int textWidthNN();

    // Points in device units.
    double pt(double points) const;
    double left() const { return *leftEdge; }
    double width() const;

    PrintDocument *printDocument;
    QPrinter *printer;
    QPainter *painter;
    PrintHost *document;
    SessionId sessionId;
    const double *leftEdge;
    double &yPos;
    double textX;
    SessionData *sessionData;
    int itemCount;
    int cursor = 0;
    double pixelsPerSecond = 0;
    double stripStart = 0;
    double stripEnd = 0;
    double graphX = 0;
    double graphTop = 0;
    double graphBottom = 0;
    double boxTop = 0;
    bool titlePending = true;
};
