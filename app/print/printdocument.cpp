/*
 * Runs a print job from the options dialog to the last footer. Dialog, system dialog and printing
 * are separate steps joined by timers, and the job ends by deleting itself through the event loop.
 * Page counting and printing build the same reports from the same cached session records; counting
 * only adds up their heights, while printing lets them draw. The reports share the vertical
 * position y, and beforeFilmStrip turns it into page breaks, headers and footers. painterSetup has
 * to run before anything is drawn, as it also sets the margins.
 */
#include "printdocument.h"

#include "hrvreport.h"
#include "onereport.h"
#include "preferencesmodel.h"
#include "printdialog.h"
#include "printhost.h"
#include "ratiosreport.h"
#include "sessiondata.h"
#include "usermodel.h"
#include "usersettings.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QTimer>

namespace {

const QString kFamily = QStringLiteral("Arial Regular");

QFont reportFont(int size, bool bold)
{
    QFont font(kFamily, size);
    // 75 is QFont::Bold on the 0 to 99 weight scale.
    if (bold)
        font.setWeight(75);
    return font;
}

bool readOption(PreferencesModel *store, const char *key)
{
    // A missing key gives an invalid value, which reads as false just like a missing store.
    return store ? store->get(QLatin1String(key)).toBool() : false;
}

} // namespace

QFont PrintDocument::Fonts::kClinic()
{
    return reportFont(14, true);
}
QFont PrintDocument::Fonts::kAddressAndPageNumber()
{
    return reportFont(9, false);
}
QFont PrintDocument::Fonts::kSessionResults()
{
    return reportFont(12, false);
}
QFont PrintDocument::Fonts::kClientAndCommentText()
{
    return reportFont(10, false);
}
QFont PrintDocument::Fonts::kGraphTitle()
{
    return reportFont(10, true);
}
QFont PrintDocument::Fonts::kLegend()
{
    return reportFont(6, false);
}

PrintDocument::TextInfo PrintDocument::TextInfos::kClinic()
{
    return {Fonts::kClinic(), QColor(25, 25, 25)};
}
PrintDocument::TextInfo PrintDocument::TextInfos::kAddress()
{
    return {Fonts::kAddressAndPageNumber(), QColor(102, 102, 102)};
}
PrintDocument::TextInfo PrintDocument::TextInfos::kSessionResults()
{
    return {Fonts::kSessionResults(), QColor(25, 25, 25)};
}
PrintDocument::TextInfo PrintDocument::TextInfos::kClientAndCommentText()
{
    return {Fonts::kClientAndCommentText(), QColor(102, 102, 102)};
}
PrintDocument::TextInfo PrintDocument::TextInfos::kGraphTitle()
{
    return {Fonts::kGraphTitle(), QColor(51, 51, 51)};
}
PrintDocument::TextInfo PrintDocument::TextInfos::kLegend()
{
    return {Fonts::kLegend(), QColor(152, 152, 152)};
}
PrintDocument::TextInfo PrintDocument::TextInfos::kPageNumber()
{
    return {Fonts::kAddressAndPageNumber(), QColor(35, 31, 32)};
}

PrintDocument::PrintDocument(std::unique_ptr<PrintHost> host, PreferencesModel *preferences,
                             QList<SessionId> sessions)
    : sessions(std::move(sessions))
    , preferences(preferences)
    , m_host(std::move(host))
{
    if (UserModel *users = m_host ? m_host->printUsers() : nullptr)
        userId = users->userIdx2userId(users->currentIdx());

    setObjectName(QStringLiteral("PrintDocument"));
    printer.setPageOrientation(QPageLayout::Portrait);
    // Inside the constructor this virtual call reaches the version of this class, so an override
    // has no effect here.
    printer.setResolution(resolution());
    // A first limit, the whole printable height, so that pageCount can work before painterSetup
    // puts the smaller real limit in place.
    bottomLimit = printer.height() * double(resolution()) / 72.0;

    // The time scale is switched only if it is not compressed yet; the flag tells the destructor
    // to switch it back.
    if (m_host && m_host->printWindow() && !m_host->hrvTimeScaleCompressed()) {
        m_host->toggleHrvTimeScale();
        timeScaleCompressed = true;
    }

    PreferencesModel *store = UserSettings::store() ? UserSettings::store() : preferences;
    // printHRV stands for the whole set: if it was never stored, all five options take their
    // defaults.
    if (!store || !store->get(QStringLiteral("printHRV")).isValid()) {
        options.printHRV = true;
        options.printSpectrum = false;
        options.printACS = true;
        options.printRatios = true;
        options.printTags = false;
    } else {
        options.printHRV = readOption(store, "printHRV");
        options.printSpectrum = readOption(store, "printSpectrum");
        options.printACS = readOption(store, "printACS");
        options.printRatios = readOption(store, "printRatios");
        options.printTags = readOption(store, "printTags");
    }
}

PrintDocument::~PrintDocument()
{
    // A window closed meanwhile is left alone.
    if (timeScaleCompressed && m_host && m_host->printWindow())
        m_host->toggleHrvTimeScale();
    // The reports hold pointers to the session records, so they go first.
    freeReports();
    qDeleteAll(sessionData);
    // The painter draws on the printer member, which is destroyed after this body, so it must end
    // here.
    if (painter && painter->isActive())
        painter->end();
    delete painter;
}

void PrintDocument::doPrint()
{
    QWidget *window = m_host ? m_host->printWindow() : nullptr;
    // On the heap: the window may go while the dialog runs, and its
    // children with it.
    QPointer<PrintDialog> dialog = new PrintDialog(this, window, &options);
    const int result = dialog->exec();
    // If the window was destroyed meanwhile it took the dialog along and the pointer is null,
    // which delete accepts.
    delete dialog.data();
    if (result == QDialog::Accepted)
        QTimer::singleShot(200, this, &PrintDocument::doPrintContinued);
    else
        deleteLater();
}

void PrintDocument::doPrintContinued()
{
    QWidget *window = m_host ? m_host->printWindow() : nullptr;
    if (!window) {
        deleteLater();
        return;
    }
    const QString name = objectName();
    // The constructor sets the first of these names. A job renamed to something else skips the
    // system dialog and prints with the printer as it is.
    if (name == QLatin1String("PrintDocument") || name == QLatin1String("WinDocument") ||
        name == QLatin1String("WinPrintDocument")) {
        QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, window);
        const int result = dialog->exec();
        delete dialog.data();
        if (result != QDialog::Accepted || !m_host->printWindow()) {
            deleteLater();
            return;
        }
        // The system dialog may have changed the resolution, and the layout counts on one unit per
        // point.
        printer.setResolution(resolution());
    }
    postDialog();
}

void PrintDocument::printDialogFinished(int result)
{
    // 1 is QDialog::Accepted.
    if (result == 1)
        postDialog();
}

void PrintDocument::postDialog()
{
    doPrint3();
}

void PrintDocument::doPrint3()
{
    // With the window gone nothing is printed, but the job still schedules its own deletion below.
    if (m_host && m_host->printWindow()) {
        painterSetup(&printer);
        afterSetup();
        // Ending the painter closes the document and hands it to the printer.
        painter->end();
    }
    QTimer::singleShot(1000, this, &PrintDocument::selfDelete);
}

int PrintDocument::resolution()
{
    return 72;
}

void PrintDocument::selfDelete()
{
    deleteLater();
}

void PrintDocument::painterSetup(QPaintDevice *device)
{
    delete painter;
    painter = new QPainter;
    painter->begin(device);
    // High-quality antialiasing is part of Antialiasing in this Qt.
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setBackground(Qt::transparent);

    // On a page of 600 by 800 units the left margin is 48, the content width 504, which leaves 48
    // on the right, and the bottom limit 800 - 96 = 704.
    pageWidth = device->width() * double(resolution()) / 72.0;
    pageHeight = device->height() * double(resolution()) / 72.0;
    topMargin = 0.06 * pageHeight;
    leftMargin = 0.08 * pageWidth;
    bottomLimit = pageHeight - 0.16 * pageWidth;
    contentWidth = 0.84 * pageWidth;

    const QMarginsF margins = printer.pageLayout().margins();
    printer.setPageMargins(
        QMarginsF(margins.left(), margins.top(), margins.right(), margins.bottom() / 2),
        printer.pageLayout().units());
}

SessionData *PrintDocument::dataAt(int index)
{
    // Loads in list order up to the index, so that a record keeps the position of its session:
    // with one record held, index 2 loads sessions 1 and 2. The job owns the records until it is
    // destroyed.
    while (sessionData.size() <= index) {
        auto *data = new SessionData;
        if (m_host)
            m_host->loadSessionData(sessions.at(sessionData.size()), *data, true);
        sessionData.append(data);
    }
    return sessionData.at(index);
}

int PrintDocument::pageCount()
{
    int count = 0;
    for (int i = 0; i < sessions.size(); ++i) {
        currentSession = sessions.at(i);
        // Measuring needs the record only; one load serves every strip.
        SessionData *data = dataAt(i);
        qint64 total = 0;
        buildReports(data);
        for (OneReport *report : qAsConst(reports))
            total = qint64(total + report->height());
        // buildReports appends to the list, so without this the next session would count these
        // strips again.
        freeReports();
        // Each session takes one page plus its strip height over the limit, rounded down: 1450 at
        // a limit of 704 gives 1 + 2.06, so 3. Headers are not counted in, and a limit of 0 is
        // kept out of the division.
        count = int(count + 1 + (bottomLimit > 0 ? total / bottomLimit : 0));
    }
    return count;
}

// The order of these blocks is the order on paper. While pages are counted before printing the
// painter is still null, so constructing a report must not draw.
void PrintDocument::buildReports(SessionData *data)
{
    PrintHost *host = m_host.get();
    if (options.printRatios)
        reports << new RatiosReport(this, &printer, painter, host, y, currentSession, data);
    if (options.printSpectrum)
        reports << new SpectrumReport(this, &printer, painter, host, y, currentSession, data);
    if (options.printACS)
        reports << new ACSReport(this, &printer, painter, host, y, currentSession, data);
    if (options.printHRV)
        reports << new HRVReport(this, &printer, painter, host, y, currentSession, data);
    if (options.printTags && options.printHRV)
        reports << new TagsReport(this, &printer, painter, host, y, currentSession, data);
}

void PrintDocument::freeReports()
{
    qDeleteAll(reports);
    // qDeleteAll leaves the dangling pointers in the list.
    reports.clear();
}

void PrintDocument::afterSetup()
{
    pageNumber = 1;
    m_pageOpen = false;
    y = 0;
    for (int i = 0; i < sessions.size(); ++i) {
        // Every session starts a page; the one left behind gets its footer
        // first when its last film strip left it without one.
        if (i > 0) {
            if (m_pageOpen) {
                doFooter(pageNumber);
                ++pageNumber;
                m_pageOpen = false;
            }
            printer.newPage();
            // 18 marks the top of a page: beforeFilmStrip prints the header while y is not beyond
            // it.
            y = 18;
        }
        // beforeFilmStrip finds the record for the header through this id, so it is set before a
        // report draws.
        currentSession = sessions.at(i);
        sessionTextPrinted = false;
        m_headerPrinted = false;
        SessionData *data = dataAt(i);
        buildReports(data);
        for (OneReport *report : qAsConst(reports))
            report->doOneReport(*data);
        // A session without a film strip still gets its page.
        if (!m_headerPrinted) {
            printHeader(*data);
            y += 20;
            doFooter(pageNumber);
            ++pageNumber;
            m_pageOpen = false;
        }
        freeReports();
        y = bottomLimit;
    }
    // Pages left by a break got their footer in beforeFilmStrip; this one is for the page still
    // open at the end.
    if (m_pageOpen)
        doFooter(pageNumber);
}

bool PrintDocument::beforeFilmStrip(double room)
{
    bool newPage = false;
    // With a limit of 704 and a room of 143, a film strip at y 561 still fits and one at 562 moves
    // to the next page.
    if (y > bottomLimit - room) {
        doFooter(pageNumber);
        ++pageNumber;
        printer.newPage();
        y = 18;
        newPage = true;
    }
    if (y <= 18) {
        // value() gives null for an unknown session or one not loaded, and the header is then
        // printed from an empty record.
        const SessionData *data = sessionData.value(sessions.indexOf(currentSession));
        printHeader(data ? *data : SessionData());
        // Also carries y past the 18 mark, so the next film strip on this page does not print the
        // header again.
        y += 20;
    }
    m_pageOpen = true;
    return newPage;
}

void PrintDocument::printHeader(const SessionData &data)
{
    doClinic(data);
    doPatient(data);
    // The session text appears once per session, while clinic and client are repeated on its later
    // pages; afterSetup resets the flag.
    if (!sessionTextPrinted) {
        doSessionText(data);
        sessionTextPrinted = true;
    }
    m_headerPrinted = true;
}

void PrintDocument::setFontAndColor(FontColorTypes type)
{
    // There is no painter until painterSetup has run.
    if (!painter)
        return;
    TextInfo info;
    int width = 1;
    switch (type) {
    case kClinic:
        info = TextInfos::kClinic();
        break;
    case kAddress:
        info = TextInfos::kAddress();
        break;
    case kSessionResults:
        info = TextInfos::kSessionResults();
        break;
    case kClientAndCommentText:
        info = TextInfos::kClientAndCommentText();
        break;
    case kGraphTitle:
        info = TextInfos::kGraphTitle();
        break;
    case kLegend:
        info = TextInfos::kLegend();
        break;
    case kPageNumber:
        info = TextInfos::kPageNumber();
        break;
    case kLineLight:
        // The line types also reset the font to the default, so text drawn after a line needs its
        // own type set again.
        info = {QFont(), QColor(203, 203, 203)};
        width = 2;
        break;
    case kLineDark:
        info = {QFont(), QColor(35, 31, 32)};
        width = 2;
        break;
    }
    painter->setFont(info.font);
    painter->setPen(QPen(info.colour, width));
}

double PrintDocument::currentHeight()
{
    // Measured against the printer, so the result is in the units of the page; without a painter
    // the default font is used.
    return QFontMetricsF(painter ? painter->font() : QFont(), &printer).height();
}

double PrintDocument::currentWidth(const QString &text)
{
    return QFontMetricsF(painter ? painter->font() : QFont(), &printer).horizontalAdvance(text);
}
