/*
 * Builds a window that shows one assessment on a page of fixed size and can save that page as a
 * PDF. The base setup() makes the table frame, the personal details, the graph and the buttons; a
 * subclass's setup() calls it first and then appends table rows with addRow(), which places each
 * row by the one before. Screen and file share the same page widget, as writePdf() renders it
 * scaled to the width of the paper. slotAccept() and slotReject() end the window by scheduling its
 * deletion and clearing the card's pointer to it.
 */
#include "report.h"

#include "assessmentrecord.h"
#include "assessmenttable.h"
#include "assessmentview.h"
#include "filepanels.h"
#include "formatting.h"
#include "highdpi.h"
#include "kyassessment.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "oneassessment.h"
#include "onesession.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "printreportgraph.h"
#include "usersettings.h"
#include "widgetstyle.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QShortcut>

#include <cmath>

namespace KyAssess {

namespace {

int k(int pixels)
{
    return int(KyHiDPI(pixels));
}

QPoint k(int x, int y)
{
    return QPoint(KyHiDPI(QPoint(x, y)));
}

QString number(double value)
{
    return QString::asprintf("%6.1lf", value);
}

// The natural logarithm, to one decimal: 42 gives 3.7.
QString logOf(double value)
{
    return QString::asprintf("%6.1lf", std::log(value));
}

// The normalized coherence, which means nothing for a short recording that
// computed none.
QString coherenceText(const Merivo::Assessment &values)
{
    // NaN gives this text at any length, a plain 0 only below 60 seconds; a longer recording with
    // coherence 0 shows 0.0.
    if (std::isnan(values.normCoherence) || (values.duration < 60 && values.normCoherence == 0))
        return QStringLiteral("(NA:too short)");
    return number(values.normCoherence);
}

// Both limits count as inside. A NaN compares false, so addRow() stars such a value.
bool within(double lower, double value, double upper)
{
    return lower <= value && value <= upper;
}

// The lower limit is padded on its right and the upper on its left, seven characters each.
QString range(double lower, double upper)
{
    return QString::asprintf("%-7.1lf - %7.1lf", lower, upper);
}

QLabel *grey(QWidget *parent, const QString &text, QPoint at, int size,
             const QColor &colour = QColor(QStringLiteral("#818181")))
{
    return AssessmentView::addText(parent, text, at, size, colour, AssessmentView::LeftEdge,
                                   QSize());
}

const QColor kDark(QStringLiteral("#414141"));

} // namespace

// Only the empty shell is made here. The graph comes from a pure virtual method, which cannot be
// reached during construction, so the content waits for setup(). The record and the session are
// held by reference and must outlive the window. tableFrame is declared after page because page is
// its parent and has to exist first.
Report::Report(OneAssessment *card, const AssessmentRecord &result, const OneSession &owner,
               AssessmentView &list)
    : QDialog(nullptr)
    , scrollArea(this)
    , bottomBar(this)
    , page(this)
    , assessment(card)
    , record(result)
    , tableFrame(&page)
    , session(owner)
    , view(list)
{
    setObjectName(QStringLiteral("Report"));
    scrollArea.setWidget(&page);
}

Report::~Report()
{
    // The page is a member: the scroll area must not delete it.
    scrollArea.takeWidget();
}

void Report::setup()
{
    setModal(true);
    auto *close = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_W), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &Report::slotReject);

    tableFrame.setFrameStyle(QFrame::Box);
    tableFrame.setLineWidth(2);
    QPalette framePalette = tableFrame.palette();
    framePalette.setColor(QPalette::All, QPalette::WindowText, QColor(QStringLiteral("#D4D4D4")));
    tableFrame.setPalette(framePalette);
    // The height is reckoned from numBottomRows(), which has to match the number of addRow() calls
    // in the subclass's setup(), heading included: 13 for HrvReport and 7 for OneMinuteDeepReport.
    // A row added there needs the count raised as well.
    tableFrame.setGeometry(k(70), k(650), k(770),
                           int(KyHiDPI::scaled4() + numBottomRows() * (30 - KyHiDPI::scaled2())));

    move(cardPosition() + QPoint(10, 10));
    resize(KyHiDPI(QSize(890, 1100)));
    bottomBar.setAutoFillBackground(true);
    QPalette barPalette = bottomBar.palette();
    barPalette.setColor(QPalette::Window, QColor(QStringLiteral("#F2F2F2")));
    bottomBar.setPalette(barPalette);
    bottomBar.show();
    QPalette own = palette();
    own.setColor(QPalette::Window, Qt::white);
    setPalette(own);
    page.setAutoFillBackground(true);
    page.setPalette(own);

    // The graph makes itself a child of page, so page deletes it, and rendering page for the PDF
    // draws it too.
    graph = makePrintReportGraph();
    graph->show();
    graph->move(k(70, 235));

    grey(&page, tr("HRV"), k(80, 215), 12);
    AssessmentView::addText(&page, cardTitle(), k(70, 30), 18, QColor(QStringLiteral("#818181")),
                            AssessmentView::LeftEdge, KyHiDPI(QSize(200, 75)));
    grey(&page, tr("Name"), k(70, 115), 12, kDark);
    grey(&page, tr("Gender"), k(70, 145), 12, kDark);
    grey(&page, tr("Age"), k(70, 175), 12, kDark);
    grey(&page, tr("Date"), k(475, 115), 12, kDark);
    grey(&page, tr("Duration"), k(475, 145), 12, kDark);
    // A name is what the user typed, never markup.
    QLabel *name = grey(&page, view.currentUserName(), k(140, 115), 12, kDark);
    name->setTextFormat(Qt::PlainText);
    name->adjustSize();
    // A gender code other than 0 or 1 leaves the field blank.
    if (record.gender == 1)
        grey(&page, tr("Female"), k(140, 145), 12, kDark);
    else if (record.gender == 0)
        grey(&page, tr("Male"), k(140, 145), 12, kDark);
    grey(&page, QString::number(record.age), k(140, 175), 12, kDark);
    grey(&page, QLocale().toString(record.date, QLocale::LongFormat), k(545, 115), 12, kDark);
    const double duration = record.assessment.duration;
    grey(&page,
         QString::asprintf("%d:%02d ", intMinutes(duration), modSeconds(duration)) + tr("Minute"),
         k(545, 145), 12, kDark);

    // The window opens 700 pixels high while the page keeps its full 1100, so the scroll area has
    // to scroll and the layout stays the same at any window size.
    resize(KyHiDPI(QSize(890, 700)));
    page.setFixedSize(KyHiDPI(QSize(890, 1100)));

    // The bar gets its height here; resizeEvent() reads it back and keeps it.
    bottomBar.setGeometry(0, height() - k(40), k(890), k(40));
    WidgetStyle(&bottomBar, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    buttonBox = new QDialogButtonBox(&bottomBar);
    WidgetStyle(buttonBox, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    QPushButton *save = buttonBox->addButton(tr("Save As PDF"), QDialogButtonBox::YesRole);
    QPushButton *closeButton = buttonBox->addButton(QDialogButtonBox::Close);
    connect(save, &QPushButton::released, this, &Report::slotAccept);
    connect(closeButton, &QPushButton::released, this, &Report::slotReject);
    buttonBox->adjustSize();
    placeButtonBox();
    scrollArea.resize(page.width(), height() - buttonBox->height());
    show();
}

void Report::placeButtonBox()
{
    // There is nothing to place until setup() has made the box.
    if (!buttonBox)
        return;
    // Leaves 0.3 of the box's width free on the right: a box of 200 pixels in a bar of 890 starts
    // at 630 and ends 60 before the edge.
    buttonBox->move(int(bottomBar.width() - 1.3 * buttonBox->width()),
                    (bottomBar.height() - buttonBox->height()) / 2);
}

// Does nothing by default; OneMinuteDeepReport overrides it and calls it at the end of its own
// setup().
void Report::pellworthReport() {}

QFrame *Report::addRow(const QString &name, const QString &value, const QString &third,
                       const QString &units, bool inRange)
{
    // rowCount is the index of the last row and starts at -1, so the heading becomes row 0 and row
    // 19 is the last to fit. A further row is refused with a null result.
    if (rowCount + 1 >= kMaxRows)
        return nullptr;
    auto *row = new QFrame(&tableFrame);
    ++rowCount;
    rows[rowCount] = row;
    if (rowCount == 0) {
        row->setGeometry(k(firstRowX), k(1), tableFrame.width() - k(3), k(29));
    } else {
        // Each row copies the rectangle of the one above. QRect::bottom() is the last pixel
        // inside, so neighbours overlap by one: unscaled rows of 29 pixels start at 1, 29 and 57.
        QRect previous = rows[rowCount - 1]->geometry();
        previous.moveTop(previous.bottom());
        row->setGeometry(previous);
    }
    row->setAutoFillBackground(true);
    QPalette colours = row->palette();
    colours.setColor(QPalette::Window, rowCount == 0  ? QColor(QStringLiteral("#B9D7E7"))
                                       : rowCount % 2 ? QColor(Qt::white)
                                                      : QColor(QStringLiteral("#E6E6E6")));
    row->setPalette(colours);
    const auto cell = [row](const QString &text, int x, AssessmentView::Justified side) {
        AssessmentView::addText(row, text, k(x, 5), 10, kDark, side, QSize());
    };
    cell(name, 10, AssessmentView::LeftEdge);
    // The star is explained in the foot line that OneMinuteDeepReport::setup() adds; rows that
    // pass no inRange count as in range.
    cell(inRange ? value : QStringLiteral("*") + value, 300, AssessmentView::RightEdge);
    cell(third, 480, AssessmentView::RightEdge);
    cell(units, 550, AssessmentView::LeftEdge);
    // setup() has already shown the window, and a child added to a visible parent stays hidden
    // until it is shown itself.
    row->show();
    return row;
}

bool Report::writePdf(const QString &path)
{
    // The page is made in memory first: a file that takes only part of it
    // must never replace the one already there.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    // The inner block destroys the painter and the writer before the buffer is read.
    bool painted = false;
    {
        QPdfWriter writer(&pdf);
        // The system's default paper, as a printer reports it.
        const QPrinter printer(QPrinter::ScreenResolution);
        writer.setPageLayout(printer.pageLayout());
        QPainter painter;
        if (painter.begin(&writer)) {
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            // The page is fitted to the paper by width alone: a writer 8900 units wide and a page
            // of 890 pixels give a scale of 10, used for the height as well.
            const double scale = double(writer.width()) / page.width();
            painter.scale(scale, scale);
            // The region covers the whole page, including what is scrolled out of view.
            page.render(&painter, QPoint(0, 0), QRegion(0, 0, page.width(), page.height()),
                        QWidget::DrawWindowBackground | QWidget::DrawChildren);
            // end() completes the document, so its failure counts as a failure to paint.
            painted = painter.end();
        }
    }
    const QByteArray &bytes = pdf.data();
    if (!painted || bytes.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and puts it in place of the target only in commit(), so
    // each earlier return leaves an old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // flush() pushes buffered bytes out first, so that a full disk shows up in the size or the
    // error before anything is replaced.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size() ||
        file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void Report::slotAccept()
{
    const QString path = openNewFileDialog(
        tr("Save Report As PDF..."), UserSettings::defaultDatabasePath(), QStringLiteral("pdf"));
    // An empty path means that no file was chosen; the report stays open.
    if (path.isEmpty())
        return;
    if (!writePdf(path)) {
        Ky::error() << "The report could not be written to" << path;
        KyMsgBox::warning(this, QString(),
                          tr("The report could not be saved to \"%1\".").arg(path));
        // The window stays open after a failure, so the user can try another place.
        return;
    }
    hide();
    // The deletion waits for the event loop, so this object can still be used in the next line.
    // The card must drop its pointer before then.
    deleteLater();
    detachFromCard();
}

void Report::slotReject()
{
    deleteLater();
    detachFromCard();
    // Hides the dialog and emits finished(-1); as -1 is neither Accepted nor Rejected, neither of
    // those signals follows.
    done(-1);
}

void Report::resizeEvent(QResizeEvent *event)
{
    const int barHeight = bottomBar.height();
    // The bar keeps its height at the lower edge and the scroll area takes the rest: at 700 pixels
    // with a bar of 40, the area gets 660. The button box moves last because it is placed by the
    // bar's new width.
    bottomBar.setGeometry(0, event->size().height() - barHeight, event->size().width(), barHeight);
    scrollArea.resize(event->size().width(), event->size().height() - barHeight);
    placeButtonBox();
    QDialog::resizeEvent(event);
}

QPoint Report::cardPosition() const
{
    // Without a card this is the origin, and setup() opens the window at (10, 10).
    return assessment ? assessment->pos() : QPoint();
}

QString Report::cardTitle() const
{
    // Without a card the title comes from the card that the view holds as active.
    return assessment ? assessment->titleAndSuffix() : view.activeCardTitle();
}

void Report::detachFromCard()
{
    // The card may already point to another report, which has to stay.
    if (assessment && assessment->report == this)
        assessment->report = nullptr;
}

HrvReport::HrvReport(OneAssessment *card, const AssessmentRecord &result, const OneSession &owner,
                     AssessmentView &list)
    : Report(card, result, owner, list)
{
    setObjectName(QStringLiteral("HrvReport"));
    setWindowTitle(cardTitle());
}

QString HrvReport::subtitle()
{
    return QString();
}

PrintReportGraph *HrvReport::makePrintReportGraph()
{
    return new HrvPrintReportGraph(this);
}

void HrvReport::setup()
{
    // The base has to run first: it sizes the table frame, from which addRow() takes the width of
    // the heading and so of the rows below.
    Report::setup();
    const Merivo::Assessment &values = record.assessment;
    const QString power = tr("milliseconds-squared/Hz");
    const QString ms = tr("Milliseconds (ms)");
    const double seconds = values.duration;
    addRow(tr("MEASURE"), tr("YOUR VALUE"), tr("LOG"), tr("UNITS"));
    // Shows the length twice: 90 seconds read "01:30 (1.5)".
    addRow(tr("Duration"),
           QString::asprintf("%02d:%02d ", int(seconds / 60), int(std::fmod(seconds, 60))) +
               QString::asprintf("(%.1lf)", seconds / 60),
           QString(), tr("Min:Sec (minutes)"));
    addRow(tr("Number of RR Intervals"), QString::asprintf("%d", values.intervals), QString(),
           QString());
    addRow(tr("Mean Heart Rate"), number(values.meanBpm), QString(), tr("Beats Per Minute (BPM)"));
    addRow(tr("Mean Inter Beat Interval"), number(values.meanRr.ibi), QString(), ms);
    addRow(tr("SDNN"), number(values.sdnn), QString(), ms);
    addRow(tr("RMSSD"), number(values.rmssd), logOf(values.rmssd), ms);
    addRow(tr("Total Power"), number(values.tp), logOf(values.tp), power);
    addRow(tr("Very Low Frequency"), number(values.vlf), logOf(values.vlf), power);
    addRow(tr("Low Frequency"), number(values.lf), logOf(values.lf), power);
    addRow(tr("High Frequency"), number(values.hf), logOf(values.hf), power);
    addRow(tr("Low Frequency/High Frequency ratio"), number(values.lf / values.hf),
           logOf(values.lf / values.hf), power);
    addRow(tr("Normalized Coherence"), coherenceText(values), QString(), tr("Percent"));
}

OneMinuteDeepReport::OneMinuteDeepReport(OneAssessment *card, const AssessmentRecord &result,
                                         const OneSession &owner, AssessmentView &list)
    : Report(card, result, owner, list)
{
    setObjectName(QStringLiteral("OneMinuteDeepReport"));
    setWindowTitle(cardTitle());
    // Has to be set before setup() adds the heading, as later rows copy its x.
    firstRowX = 1;
}

QString OneMinuteDeepReport::subtitle()
{
    return tr("HRV Report");
}

PrintReportGraph *OneMinuteDeepReport::makePrintReportGraph()
{
    return new OneMinuteDeepPrintReportGraph(this);
}

Merivo::AssessmentNormsRow Report::norms(int version) const
{
    // An open page already has a table to ask. Otherwise one is made for this single lookup,
    // unless there is no database; the zeros returned then print as "0.0 - 0.0" and star any value
    // above 0.
    if (view.page)
        return view.page->table.NormsForAge(version, record.age);
    if (!view.database)
        return Merivo::AssessmentNormsRow{version, record.age, 0, 0, 0, 0, 0, 0, 0,
                                          0,       0,          0, 0, 0, 0, 0, 0, 0};
    const AssessmentTable table(view.database, view.currentUser);
    return table.NormsForAge(version, record.age);
}

void OneMinuteDeepReport::setup()
{
    Report::setup();
    const Merivo::Assessment &values = record.assessment;
    const Merivo::AssessmentNormsRow n = norms(int(record.limitsVersion));
    // Turns an interval limit in ms into a rate; a limit near 0, as in the row without a database,
    // gives 0 instead of a division by zero.
    const auto rate = [](double limit) { return limit < 0.1 ? 0 : 60000 / limit; };
    const QString ms = tr("Milliseconds (ms)");
    const QString bpm = tr("Beats Per Minute (BPM)");
    addRow(tr("MEASURE"), tr("YOUR VALUE"), tr("REFERENCE RANGE") + QChar(0x2020), tr("UNITS"));
    // The limits change places because a longer interval is a slower rate: 600 to 1200 ms prints
    // as 50.0 to 100.0 BPM. The check itself is made in ms, so 75 BPM is tested as 800.
    addRow(tr("Mean Heart Rate (BPM)"), number(values.meanBpm),
           range(rate(n.IBIupper), rate(n.IBIlower)), bpm,
           within(n.IBIlower, 60000 / values.meanBpm, n.IBIupper));
    addRow(tr("Mean Inter Beat Interval (RR)"), number(values.meanRr.ibi),
           range(n.IBIlower, n.IBIupper), ms, within(n.IBIlower, values.meanRr.ibi, n.IBIupper));
    addRow(tr("Mean Heart Rate Range (MHRR)"), number(values.mhrr), range(n.MHRRlower, n.MHRRupper),
           bpm, within(n.MHRRlower, values.mhrr, n.MHRRupper));
    addRow(tr("SDNN"), number(values.sdnn), range(n.SDNNlower, n.SDNNupper), ms,
           within(n.SDNNlower, values.sdnn, n.SDNNupper));
    addRow(tr("RMSSD"), number(values.rmssd), range(n.RMSSDlower, n.RMSSDupper), ms,
           within(n.RMSSDlower, values.rmssd, n.RMSSDupper));
    addRow(tr("Normalized Coherence"), coherenceText(values),
           range(n.NormCoherenceLower, n.NormCoherenceUpper), tr("Percent"),
           within(n.NormCoherenceLower, values.normCoherence, n.NormCoherenceUpper));

    // Unscaled, the foot starts at 1100 - 80 = 1020. The age line hangs below the star line and
    // the note starts to the right of the age line, so each label needs the geometry of an earlier
    // one.
    const int footY = page.height() - 2 * k(40);
    QLabel *star = grey(&page, tr("* Values out of reference range."), QPoint(k(70), footY), 12);
    QLabel *age = grey(&page,
                       QString(QChar(0x2020)) + tr(" Reference ranges for age: ") +
                           QString::number(record.age),
                       QPoint(k(70), star->geometry().bottom() + k(15)), 12);
    QString note;
    // Ages 10 to 90 get no note.
    if (record.age >= 91)
        note = tr("NB: Age is above the Reference Range, reference values are provided for age ") +
               QStringLiteral("90");
    else if (record.age <= 9)
        note = tr("NB: Age is below the Reference Range, reference values are provided for age ") +
               QStringLiteral("10");
    if (!note.isEmpty())
        grey(&page, note, QPoint(age->geometry().right() + k(10), footY), 12);
    pellworthReport();
}

// Starts at 1 and climbs one level for each threshold reached, stopping at the first one above the
// value, so the thresholds have to ascend. With 2, 4, 6, 10, 14 and 18, a value of 10 reaches four
// of them and gets level 5, as an equal value counts as reached. Six thresholds lead to 7 at most.
int OneMinuteDeepReport::referenceLevel(double mhrr, const Merivo::AssessmentNormsRow &n)
{
    int level = 1;
    for (double threshold :
         {n.MHRRLow3, n.MHRRLow2, n.MHRRLow1, n.MHRRHigh1, n.MHRRHigh2, n.MHRRHigh3}) {
        if (threshold > mhrr)
            break;
        ++level;
    }
    return std::min(level, 7);
}

void OneMinuteDeepReport::pellworthReport()
{
    // The box is optional: without a preferences store, or with the setting off, the page has
    // none.
    PreferencesModel *prefs = UserSettings::store();
    if (!prefs || !prefs->get(PrefStrings::SHOW_MHRR_REFERENCE_VALUES).toBool())
        return;
    auto *box = new QFrame(&page);
    box->setGeometry(QRect(KyHiDPI(QRect(475, 25, 260, 70))));
    box->setFrameStyle(QFrame::Box);
    box->setLineWidth(1);
    QPalette framePalette = box->palette();
    framePalette.setColor(QPalette::All, QPalette::WindowText, QColor(QStringLiteral("#D4D4D4")));
    box->setPalette(framePalette);
    QLabel *maker = AssessmentView::addText(box, tr("Pellworth Health"), k(3, 10), 14,
                                            QColor(QStringLiteral("#818181")),
                                            AssessmentView::LeftEdge, KyHiDPI(QSize(50, 50)));
    // The words wrap in the square; a face wider than the original's gets a
    // smaller size until the longest word fits across it.
    QFont makerFont = maker->font();
    // Measures word by word because lines break only at spaces; the longest word decides whether
    // the text fits.
    const auto widestWord = [&maker](const QFont &font) {
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString &word : maker->text().split(QLatin1Char(' ')))
            widest = std::max(widest, metrics.horizontalAdvance(word));
        return widest;
    };
    // A QFont is sized either in pixels or in points and reports -1 for the other, so only one of
    // these two loops can shrink it. Both stop at 9, even if the word is still too wide.
    while (widestWord(makerFont) > maker->width() && makerFont.pixelSize() > 9)
        makerFont.setPixelSize(makerFont.pixelSize() - 1);
    while (widestWord(makerFont) > maker->width() && makerFont.pointSize() > 9)
        makerFont.setPointSize(makerFont.pointSize() - 1);
    maker->setFont(makerFont);
    // The level uses norms of version 3 or later, while the table keeps the record's own version:
    // for a record of version 1 the two are looked up separately, as 1 and 3.
    const Merivo::AssessmentNormsRow n = norms(std::max(3, int(record.limitsVersion)));
    const double mhrr = record.assessment.mhrr;
    const QColor caption(QStringLiteral("#797979"));
    AssessmentView::addText(box, tr("MHRR:"), k(70, 3), 12, caption, AssessmentView::LeftEdge,
                            KyHiDPI(QSize(100, 20)));
    AssessmentView::addText(box, tr("Reference<br>Level:"), k(70, 30), 12, caption,
                            AssessmentView::LeftEdge, KyHiDPI(QSize(100, 40)));
    // Read-only line edits serve as framed values; the box owns them, so they are drawn into the
    // PDF with the page.
    const auto field = [box](const QString &text, const QRect &at) {
        auto *edit = new QLineEdit(text, box);
        edit->setReadOnly(true);
        WidgetStyle(edit, WidgetStyle::Body13, 13, QColor(), nullptr, 0);
        edit->setGeometry(QRect(KyHiDPI(at)));
        edit->show();
    };
    field(number(mhrr), QRect(200, 3, 40, 27));
    field(QString::number(referenceLevel(mhrr, n)), QRect(200, 35, 40, 27));
    box->show();
}

} // namespace KyAssess
