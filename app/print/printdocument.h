#pragma once

#include "kyuuid.h"
#include "printhost.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPrinter>
#include <QString>

#include <memory>

class OneReport;
class PreferencesModel;
class QPainter;
class QPaintDevice;
class UserClass;
struct SessionData;

// The report strips the user chose.
struct PrintOptions
{
    bool printSpectrum = false;
    bool printHRV = false;
    bool printACS = false;
    bool printRatios = false;
    bool printTags = false;
};

// One print job: the chosen stored sessions of one window as a paged
// report. Every session starts a page with the clinic header and the client
// block; its strips follow, breaking pages where a film strip no longer
// fits; every page ends with a footer. All lengths are points: the printer
// runs at 72 dpi, so a point is one device unit. The job deletes itself when
// it is done or cancelled.
class PrintDocument : public QObject
{
    Q_OBJECT
public:
    enum FontColorTypes : int
    {
        kClinic = 0,
        kAddress = 1,
        kSessionResults = 2,
        kClientAndCommentText = 3,
        kGraphTitle = 4,
        kLegend = 5,
        kPageNumber = 6,
        kLineLight = 7,
        kLineDark = 9,
    };

    struct Fonts
    {
        static QFont kClinic();
        static QFont kAddressAndPageNumber();
        static QFont kSessionResults();
        static QFont kClientAndCommentText();
        static QFont kGraphTitle();
        static QFont kLegend();
    };

    struct TextInfo
    {
        QFont font;
        QColor colour;
    };
    struct TextInfos
    {
        static TextInfo kClinic();
        static TextInfo kAddress();
        static TextInfo kSessionResults();
        static TextInfo kClientAndCommentText();
        static TextInfo kGraphTitle();
        static TextInfo kLegend();
        static TextInfo kPageNumber();
    };

    // Takes the host; `preferences` (not owned) holds the clinic header.
    PrintDocument(std::unique_ptr<PrintHost> host, PreferencesModel *preferences,
                  QList<SessionId> sessions);
    ~PrintDocument() override;

    // The options dialog; accepted, the system dialog follows 200 ms later.
    void doPrint();
    virtual void postDialog();
    virtual void doPrint3();
    virtual int resolution();

    void painterSetup(QPaintDevice *device);
    void afterSetup();
    // The estimated number of pages for the current options.
    int pageCount();
    void setFontAndColor(FontColorTypes type);
    double currentHeight();
    double currentWidth(const QString &text);

    // The text blocks of a page.
    void doClinic(const SessionData &data);
    void doPatient(const SessionData &data);
    void doSessionText(const SessionData &data);
    void doFooter(int pageNumber);

    // What a strip does before each film strip: the page break when the film
    // strip no longer fits, the page header at the top of a page. True when
    // a new page began. `room` is what must still fit above the printable
    // bottom: a film strip box and its label by default, one row of a list.
    bool beforeFilmStrip(double room = 143);

    PrintHost *host() const { return m_host.get(); }
    // "mm:ss" of a duration, minutes of at least two digits.
    static QString minutesAndSeconds(double seconds);

    double leftMargin = 0;
    double topMargin = 0;
    double contentWidth = 0;
    double bottomLimit = 0;
    double pageWidth = 0;
    double pageHeight = 0;
    int pageNumber = 0;
    PrintOptions options;
    QList<SessionId> sessions;
    PreferencesModel *preferences = nullptr;
    // The current user when printing began, by id: the user list may
    // replace its record while the print dialogs run.
    UserId userId;
    QPrinter printer{QPrinter::ScreenResolution};
    QPainter *painter = nullptr;
    double y = 0;
    bool timeScaleCompressed = false;
    QList<OneReport *> reports;
    bool sessionTextPrinted = false;
    QList<SessionData *> sessionData;
    SessionId currentSession;

public slots:
    void selfDelete();
    void doPrintContinued();
    void printDialogFinished(int result);

private:
    // The loaded record of session `index`, loading the missing ones.
    SessionData *dataAt(int index);
    void buildReports(SessionData *data);
    void freeReports();
    void printHeader(const SessionData &data);
    void rightAligned(const QString &text);

    std::unique_ptr<PrintHost> m_host;
    // The current page holds content whose footer is still to print.
    bool m_pageOpen = false;
    bool m_headerPrinted = false;
};
