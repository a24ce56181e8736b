// The assessment reports of fixture records saved through the save panel to
// a test path and read back with poppler: one page of the system's paper,
// the header, the measures tables with their reference ranges and marks,
// the reference-level box, the beat graph's labels and colours, and a save
// that fails, is cancelled or is killed half-way.
#include "dialogresponder.h"
#include "filepanels.h"
#include "fonts.h"
#include "highdpi.h"
#include "oneassessment.h"
#include "paintrecord.h"
#include "preferencesmodel.h"
#include "printreportgraph.h"
#include "report.h"
#include "reviewfixture.h"
#include "statusandcontrol.h"
#include "textfit.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace KyAssess;
using ReviewFixture::beat;
using ReviewFixture::steady;

namespace {

// Waits up to 30 seconds and returns standard output alone. A tool that cannot be started gives an
// empty string, which then fails the caller's check of the text or of the file it expected.
QString run(const QString &program, const QStringList &args)
{
    QProcess tool;
    tool.start(program, args);
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The digest in hex, or an empty array if the file cannot be opened, so a file that vanished does
// not match the digest taken before.
QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Measures of an HRV record with round powers, so that the derived columns are easy to predict:
// 800 / 400 gives the ratio 2.0. The very low power is 0 on purpose, to test its logarithm.
// Duration and coherence are parameters because the page words them differently for short or
// missing data.
Merivo::Assessment hrvValues(double duration = 300, double coherence = 42.5)
{
    Merivo::Assessment values;
    values.type = Merivo::kAssessmentHrv;
    values.duration = duration;
    values.intervals = 355;
    values.meanBpm = 71.2;
    values.meanRr = Merivo::ibi_t(842.7, 0, 0);
    values.sdnn = 48.3;
    values.rmssd = 36.9;
    values.tp = 2100;
    values.vlf = 0;
    values.lf = 800;
    values.hf = 400;
    values.normCoherence = coherence;
    return values;
}

// Any pixel of the image in the colour.
bool hasColour(const QImage &image, const QColor &colour, int tolerance = 10)
{
    // Each channel may differ by the tolerance, ends included: with 12, a red of 0x86 (134)
    // matches from 122 to 146. This leaves room for line edges that are blended with the
    // background.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

// The numbers among the words of a text.
QSet<QString> numbers(const QString &text)
{
    // Words that do not parse whole as a number, such as 05:00 or BPM, are dropped. A set ignores
    // order and repeats, so a number that labels two axes counts once.
    QSet<QString> found;
    for (const QString &word : text.simplified().split(QLatin1Char(' '))) {
        bool ok = false;
        word.toDouble(&ok);
        if (ok)
            found.insert(word);
    }
    return found;
}

// A page part that ends the process while the page is being painted.
class Killer : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // SIGKILL cannot be caught, so no destructor, flush or clean-up of temporary files runs after
    // it. That is the hardest way for a save to stop half-way.
    void paintEvent(QPaintEvent *) override { ::raise(SIGKILL); }
};

} // namespace

// The tests share one fixture that init builds and cleanup takes down around each row. A test
// usually calls open to get a report for a finished session, then save to run it through the faked
// file panel, and last reads the PDF or looks at m_report to see whether the window survived.
class TstAssessmentReport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void hrvPage_data();
    void hrvPage();
    void deepBreathingRanges_data();
    void deepBreathingRanges();
    void missingLimitsStarEveryValue();
    void referenceLevel_data();
    void referenceLevel();
    void referenceBoxFollowsTheSetting();
    void nameIsPlainText();
    void graphScales_data();
    void graphScales();
    void graphLabels_data();
    void graphLabels();
    void pageColours_data();
    void pageColours();
    void cancelledPanelKeepsReport();
    void unwritableFolder();
    void failedOverwriteKeepsOldFile();
    void killedWriteKeepsOldFile();
    void closeShortcut();
    void oneReportPerCard();
    void handOffsNeedTheirCard_data();
    void handOffsNeedTheirCard();
    // Last: it sets the program's fonts for the rest of the run.
    void reportsCanBeRead_data();
    void reportsCanBeRead();

public:
    // The child process of killedWriteKeepsOldFile.
    static int writeAndDie(const QString &path);

private:
    // Session picks the kind of assessment and Kind the report class that belongs to it. The
    // defaults describe a person of 40 with gender 1, printed as Female, and limits version 3, the
    // one the tests look up in the norms table.
    template <typename Session, typename Kind>
    Kind *open(const QVector<Merivo::ibi_t> &beats, const Merivo::Assessment &values, int minBpm,
               int maxBpm, double lengthMs, int age = 40, float version = 3, int gender = 1);
    // Saves the report through the panel to `name` in the scratch folder.
    QString save(Report *report, const QString &name = QStringLiteral("report.pdf"));

    std::unique_ptr<AssessFixture::Database> m_data;
    std::unique_ptr<KyTest::ScratchDir> m_dir;
    // Owned by hand: init makes it, and cleanup deletes it after its session.
    ReviewFixture::View *m_view = nullptr;
    // Turns null when the report is deleted, which is how the tests tell a report that closed
    // itself from one that stayed open.
    QPointer<Report> m_report;
    // The runner found at init, put back by cleanup.
    FileDialogRunner m_before;
    // The path that the faked panel returns. An empty string means that the user cancelled.
    QString m_answer;
    // Number of times a file panel was asked for since init, wrong requests included.
    int m_asked = 0;
};

void TstAssessmentReport::init()
{
    m_data = std::make_unique<AssessFixture::Database>(QStringLiteral("report"));
    QVERIFY(m_data->db.isOpen());
    m_dir = std::make_unique<KyTest::ScratchDir>();
    m_view = new ReviewFixture::View;
    m_data->attach(*m_view);
    m_asked = 0;
    // Replaces the real file panel, which would wait for a user. A request with another title or
    // suffix is answered like a cancelled panel, so nothing is saved and the test that expects a
    // file fails.
    m_before = setFileDialogRunner([this](const FileDialogRequest &request) {
        ++m_asked;
        if (request.title != QLatin1String("Save Report As PDF...") ||
            request.defaultSuffix != QLatin1String("pdf"))
            return QString();
        return m_answer;
    });
}

// The order matters. The runner goes first because it captures this object, then the report before
// the session and view it was built on. Deferred deletions are carried out while the folder and
// the database still exist.
void TstAssessmentReport::cleanup()
{
    setFileDialogRunner(m_before);
    delete m_report;
    delete m_view->session;
    delete m_view;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dir.reset();
    m_data.reset();
}

// Makes a finished session in m_view, opens a report of the given kind on it and remembers the
// report in m_report. The session stays with m_view, so a test that opens a second report has to
// clear the first session itself.
template <typename Session, typename Kind>
Kind *TstAssessmentReport::open(const QVector<Merivo::ibi_t> &beats,
                                const Merivo::Assessment &values, int minBpm, int maxBpm,
                                double lengthMs, int age, float version, int gender)
{
    Session *session =
        ReviewFixture::finished<Session>(m_view, beats, minBpm, maxBpm, lengthMs, values);
    // These go into the record before the report is built from it, since setup fills the page with
    // the age, gender and reference ranges.
    session->record->age = age;
    session->record->limitsVersion = version;
    session->record->gender = gender;
    // Without a parent the report is a window of its own, so either it deletes itself on closing
    // or cleanup deletes it.
    auto *report = new Kind(nullptr, *session->record, *session, *m_view);
    m_report = report;
    report->setup();
    return report;
}

// Sets the panel's answer and then accepts the report, as its save button would. The path comes
// back whether or not a file was written, so the failure tests can use it too.
QString TstAssessmentReport::save(Report *report, const QString &name)
{
    m_answer = m_dir->filePath(name);
    report->slotAccept();
    return m_answer;
}

// Each row gives the duration in seconds and the three ways it shapes the page: the header, the
// duration row with decimal minutes, and the coherence text.
void TstAssessmentReport::hrvPage_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("coherence");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("durationRow");
    QTest::addColumn<QString>("coherenceText");
    QTest::addColumn<int>("gender");
    QTest::addColumn<QString>("genderText");

    QTest::newRow("five minutes") << 300.0 << 42.5 << "5:00 Minute"
                                  << "05:00 (5.0)"
                                  << "42.5" << 1 << "Female";
    // 45 seconds are 0.75 minutes, printed as 0.8. A coherence of 0 under a minute is reported as
    // missing, while the next row shows that at 60 seconds the same 0 is a real value.
    QTest::newRow("too short for coherence") << 45.0 << 0.0 << "0:45 Minute"
                                             << "00:45 (0.8)"
                                             << "(NA:too short)" << 1 << "Female";
    QTest::newRow("zero coherence after a minute") << 60.0 << 0.0 << "1:00 Minute"
                                                   << "01:00 (1.0)"
                                                   << "0.0" << 1 << "Female";
    // Not-a-number counts as missing however long the recording was.
    QTest::newRow("no coherence") << 300.0 << std::nan("") << "5:00 Minute"
                                  << "05:00 (5.0)"
                                  << "(NA:too short)" << 1 << "Female";
    QTest::newRow("male") << 300.0 << 42.5 << "5:00 Minute"
                          << "05:00 (5.0)"
                          << "42.5" << 0 << "Male";
    // Neither word: the gender row stays empty up to the duration beside it.
    QTest::newRow("no gender given") << 300.0 << 42.5 << "5:00 Minute"
                                     << "05:00 (5.0)"
                                     << "42.5" << -1 << QString();
}

void TstAssessmentReport::hrvPage()
{
    QFETCH(double, duration);
    QFETCH(double, coherence);
    QFETCH(QString, header);
    QFETCH(QString, durationRow);
    QFETCH(QString, coherenceText);
    QFETCH(int, gender);
    QFETCH(QString, genderText);

    auto *report = open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(duration, coherence),
                                               60, 80, 300000, 40, 3, gender);
    QCOMPARE(report->objectName(), QStringLiteral("HrvReport"));
    const QString path = save(report);
    QCOMPARE(m_asked, 1);
    QVERIFY(QFile::exists(path));
    // The report asks for its deletion through the event loop, which does not run here, so the
    // posted event has to be delivered by hand before m_report can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_report);

    const QString info = run(QStringLiteral("pdfinfo"), {path});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
    // A default printer carries the system's paper size. It is compared in points, with less than
    // one point allowed for rounding in the PDF and in the tool's output.
    const QSizeF paper =
        QPrinter(QPrinter::ScreenResolution).pageLayout().fullRect(QPageLayout::Point).size();
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    QVERIFY2(size.hasMatch(), qPrintable(info));
    QVERIFY(std::abs(size.captured(1).toDouble() - paper.width()) < 1);
    QVERIFY(std::abs(size.captured(2).toDouble() - paper.height()) < 1);

    const QString text = ReviewFixture::pdfText(path, true);
    QVERIFY2(text.contains(header), qPrintable(text));
    QVERIFY2(text.contains(durationRow), qPrintable(text));
    // The value stands on the label's line, before the duration at its right.
    const QString genderValue = genderText.isEmpty()
                                    ? QString()
                                    : QRegularExpression::escape(genderText) + QStringLiteral(" +");
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Gender +") + genderValue +
                                              QStringLiteral("Duration"))),
             qPrintable(text));
    // The word must be there when a gender is given and be absent from the whole page when it is
    // not.
    QCOMPARE(text.contains(QRegularExpression(QStringLiteral("\\b(Fem|M)ale\\b"))),
             !genderText.isEmpty());
    // These check that the row labels are present. The rows whose values need care are matched
    // with their numbers below.
    for (const char *row : {"MEASURE", "Duration", "Number of RR Intervals", "Mean Heart Rate",
                            "Mean Inter Beat Interval", "SDNN", "RMSSD", "Total Power",
                            "Very Low Frequency", "Low Frequency", "High Frequency",
                            "Low Frequency/High Frequency ratio", "Normalized Coherence"})
        QVERIFY2(text.contains(QLatin1String(row)), row);
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Normalized Coherence\\s+") +
                                             QRegularExpression::escape(coherenceText))));
    // The very low frequency power of 0 has minus infinity for its log.
    QVERIFY2(
        text.contains(QRegularExpression(QStringLiteral("Very Low Frequency\\s+0\\.0\\s+-inf"))),
        qPrintable(text));
    // The low and high powers are 800 and 400, so the ratio is 2.0, and its natural logarithm
    // 0.693 prints as 0.7.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("ratio\\s+2\\.0\\s+0\\.7"))));
    // The credit in the reference-level box belongs to the deep breathing report and must not turn
    // up on this one.
    QVERIFY(!text.contains(QStringLiteral("Pellworth Health")));
}

// The norms cover ages 10 to 90. Outside them the nearest end is used and a note says so: 95 reads
// the row of 90, and 8 the row of 10. At 40 no note may appear.
void TstAssessmentReport::deepBreathingRanges_data()
{
    QTest::addColumn<int>("age");
    QTest::addColumn<QString>("note");
    QTest::newRow("age 95")
        << 95
        << "NB: Age is above the Reference Range, reference values are provided "
           "for age 90";
    QTest::newRow("age 8") << 8
                           << "NB: Age is below the Reference Range, reference values are provided "
                              "for age 10";
    QTest::newRow("age 40") << 40 << QString();
}

void TstAssessmentReport::deepBreathingRanges()
{
    QFETCH(int, age);
    QFETCH(QString, note);

    const AssessmentTable table(&m_data->db, m_view->currentUser);
    // The expected limits are read from the same database rather than written out here. Version 3
    // has to agree with the default of open, or page and test would use different rows.
    const Merivo::AssessmentNormsRow n = table.NormsForAge(3, age);
    // Limits of zero would mean that no norms were found, and the range checks below would then
    // prove nothing.
    QVERIFY(n.MHRRupper > 0);
    Merivo::Assessment values;
    values.type = Merivo::kAssessmentDeepBreathing;
    values.duration = 60;
    values.meanRr = Merivo::ibi_t((n.IBIlower + n.IBIupper) / 2, 0, 0);
    values.meanBpm = 60000 / values.meanRr.ibi;
    // Two values are put outside their range, one on each side: the range of the heart rate 5
    // above its upper limit and RMSSD 1 below its lower one. The others sit in the middle, so
    // stars are expected on exactly these two.
    values.mhrr = n.MHRRupper + 5;
    values.sdnn = (n.SDNNlower + n.SDNNupper) / 2;
    values.rmssd = n.RMSSDlower - 1;
    values.normCoherence = (n.NormCoherenceLower + n.NormCoherenceUpper) / 2;
    auto *report = open<OneMinuteDeepSession, OneMinuteDeepReport>(steady(70, 900), values, 60, 80,
                                                                   65000, age);
    const QString text = ReviewFixture::pdfText(save(report), true);
    QVERIFY2(text.contains(QString::fromUtf8("REFERENCE RANGE†")), qPrintable(text));
    // The heading gives the person's real age, even where the limits come from the row of 90 or
    // 10.
    QVERIFY(
        text.contains(QString::fromUtf8("† Reference ranges for age: ") + QString::number(age)));
    QVERIFY(text.contains(QStringLiteral("* Values out of reference range.")));
    // Builds the pattern of one table row: name, value, lower limit, dash, upper limit. Names and
    // numbers are escaped because they hold brackets and points that would otherwise act as
    // pattern signs.
    const auto row = [&](const QString &name, const QString &value, double lower, double upper) {
        // A starred value keeps the padding of its number after the star.
        QString shown = QRegularExpression::escape(value);
        // The value has been escaped already, so the search is for a backslash and a star. A value
        // of *25.0 then also matches with blanks between the star and the number.
        shown.replace(QStringLiteral("\\*"), QStringLiteral("\\*\\s*"));
        return QRegularExpression(QRegularExpression::escape(name) + QStringLiteral("\\s+") +
                                  shown + QStringLiteral("\\s+") +
                                  QRegularExpression::escape(QString::asprintf("%.1lf", lower)) +
                                  QStringLiteral("\\s+-\\s+") +
                                  QRegularExpression::escape(QString::asprintf("%.1lf", upper)));
    };
    const auto num = [](double v) { return QString::asprintf("%.1lf", v); };
    QVERIFY2(text.contains(row("Mean Inter Beat Interval (RR)", num(values.meanRr.ibi), n.IBIlower,
                               n.IBIupper)),
             qPrintable(text));
    // Rate and interval run in opposite directions, so the limits change places: intervals from
    // 600 to 1200 ms would give 60000 / 1200 = 50 up to 60000 / 600 = 100 beats per minute.
    QVERIFY(text.contains(
        row("Mean Heart Rate (BPM)", num(values.meanBpm), 60000 / n.IBIupper, 60000 / n.IBIlower)));
    QVERIFY(text.contains(
        row("Mean Heart Rate Range (MHRR)", "*" + num(values.mhrr), n.MHRRlower, n.MHRRupper)));
    QVERIFY(text.contains(row("SDNN", num(values.sdnn), n.SDNNlower, n.SDNNupper)));
    QVERIFY(text.contains(row("RMSSD", "*" + num(values.rmssd), n.RMSSDlower, n.RMSSDupper)));
    QCOMPARE(text.contains(QStringLiteral("NB: Age")), !note.isEmpty());
    // The note may be broken over several lines in the PDF, so runs of white space are reduced to
    // single blanks before the search.
    if (!note.isEmpty())
        QVERIFY2(text.simplified().contains(note), qPrintable(text));
}

// Limits version 99 has no norms, which leaves limits of 0. A value above 0 then lies out of range
// and gets a star, while a value of exactly 0 is still within it.
void TstAssessmentReport::missingLimitsStarEveryValue()
{
    Merivo::Assessment values;
    values.type = Merivo::kAssessmentDeepBreathing;
    values.duration = 60;
    values.meanRr = Merivo::ibi_t(900, 0, 0);
    values.meanBpm = 66.7;
    values.mhrr = 12.5;
    values.sdnn = 0;
    values.rmssd = 30;
    values.normCoherence = 0;
    auto *report = open<OneMinuteDeepSession, OneMinuteDeepReport>(steady(70, 900), values, 60, 80,
                                                                   65000, 40, 99);
    const QString text = ReviewFixture::pdfText(save(report), true);
    for (const char *starred : {"66.7", "900.0", "12.5", "30.0"})
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\*\\s*") +
                                                  QRegularExpression::escape(starred))),
                 starred);
    // The pattern leaves no place for a star between the name and the value, so it proves both
    // that the zero is unmarked and that the lower limit prints as 0.0.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("SDNN\\s+0\\.0\\s+0\\.0"))));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Coherence\\s+0\\.0\\s+0\\.0"))));
}

// The level is one more than the number of thresholds at or below the value. Just below High1 the
// three Low thresholds are passed, which gives 4; at High3 all six are, which gives 7. A value
// equal to a threshold belongs to the upper level.
void TstAssessmentReport::referenceLevel_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("level");
    // Thresholds by index: Low3, Low2, Low1, High1, High2, High3.
    QTest::newRow("below Low3") << 0 << -0.1 << 1;
    QTest::newRow("at Low3") << 0 << 0.0 << 2;
    QTest::newRow("at Low2") << 1 << 0.0 << 3;
    QTest::newRow("just below High1") << 3 << -0.1 << 4;
    QTest::newRow("at High3") << 5 << 0.0 << 7;
    QTest::newRow("above High3") << 5 << 20.0 << 7;
}

void TstAssessmentReport::referenceLevel()
{
    QFETCH(int, threshold);
    QFETCH(double, offset);
    QFETCH(int, level);

    const AssessmentTable table(&m_data->db, m_view->currentUser);
    const Merivo::AssessmentNormsRow n = table.NormsForAge(3, 40);
    // Must keep the order named in the data table, since its rows pick a threshold by index.
    const double thresholds[] = {n.MHRRLow3,  n.MHRRLow2,  n.MHRRLow1,
                                 n.MHRRHigh1, n.MHRRHigh2, n.MHRRHigh3};
    QVERIFY(thresholds[0] > 0);
    const double mhrr = thresholds[threshold] + offset;
    // The rule is tested on its own first, and then through the box on the page, so a failure
    // shows which of the two went wrong.
    QCOMPARE(OneMinuteDeepReport::referenceLevel(mhrr, n), level);

    // Switched on before the report is opened, because the box is part of the page that setup
    // builds.
    m_data->prefs.set(QStringLiteral("ShowMhrrReferenceValues"), true);
    Merivo::Assessment values;
    values.type = Merivo::kAssessmentDeepBreathing;
    values.duration = 60;
    values.mhrr = mhrr;
    auto *report =
        open<OneMinuteDeepSession, OneMinuteDeepReport>(steady(70, 900), values, 60, 80, 65000);
    // One level is enough for the picture.
    if (level == 3)
        report->grab().save(ReviewFixture::screenshotPath("report-deep.png"));
    // The page has exactly two line edits, the value first and the level second. The value is
    // padded to six characters, so 9.5 is expected with three blanks before it.
    QStringList fields;
    for (QLineEdit *edit : report->page.findChildren<QLineEdit *>())
        fields << edit->text();
    QCOMPARE(fields, (QStringList{QString::asprintf("%6.1lf", mhrr), QString::number(level)}));
}

// Both settings run in one test, so the first report and session have to be gone before the second
// round.
void TstAssessmentReport::referenceBoxFollowsTheSetting()
{
    for (bool shown : {false, true}) {
        m_data->prefs.set(QStringLiteral("ShowMhrrReferenceValues"), shown);
        Merivo::Assessment values;
        values.type = Merivo::kAssessmentDeepBreathing;
        values.duration = 60;
        auto *report =
            open<OneMinuteDeepSession, OneMinuteDeepReport>(steady(70, 900), values, 60, 80, 65000);
        const QString text = ReviewFixture::pdfText(save(report, QStringLiteral("box.pdf")));
        QCOMPARE(text.contains(QStringLiteral("Pellworth")), shown);
        QCOMPARE(text.contains(QStringLiteral("MHRR:")), shown);
        // cleanup deletes the session of the view as well, so the pointer is cleared to keep it
        // from being deleted twice. The report closed after saving and goes with the posted
        // events.
        delete m_view->session;
        m_view->session = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A label that took the name for rich text would print a bold Ann without the tags. The name is
// set before the report is opened, so that the page is built with it.
void TstAssessmentReport::nameIsPlainText()
{
    m_view->userName = QStringLiteral("<b>Ann</b>");
    auto *report = open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(), 60, 80, 300000);
    const QString text = ReviewFixture::pdfText(save(report));
    QVERIFY2(text.contains(QStringLiteral("<b>Ann</b>")), qPrintable(text));
}

// The axis covers at least 40 to 120 beats per minute. A range of 60 to 80 fits inside and leaves
// it alone, while 30 to 130 pushes both ends outwards.
void TstAssessmentReport::graphScales_data()
{
    QTest::addColumn<int>("minBpm");
    QTest::addColumn<int>("maxBpm");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("top");
    QTest::newRow("60 to 80") << 60 << 80 << 40 << 120;
    QTest::newRow("30 to 130") << 30 << 130 << 30 << 130;
}

// Checks the axis limits and that ibiToY agrees with them. For 40 to 120 the ends are intervals of
// 60000 / 120 = 500 ms at the top and 60000 / 40 = 1500 ms at the bottom.
void TstAssessmentReport::graphScales()
{
    QFETCH(int, minBpm);
    QFETCH(int, maxBpm);
    QFETCH(int, bottom);
    QFETCH(int, top);

    auto *report =
        open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(), minBpm, maxBpm, 300000);
    PrintReportGraph *graph = report->graph;
    QCOMPARE(graph->objectName(), QStringLiteral("HrvPrintReportGraph"));
    QCOMPARE(graph->parentWidget(), &report->page);
    QCOMPARE(graph->pos(), QPoint(KyHiDPI(QPoint(70, 235))));
    QCOMPARE(graph->bottom, bottom);
    QCOMPARE(graph->top, top);
    // The shortest interval of the range lies on the plot's top, the longest
    // on its bottom.
    QCOMPARE(graph->ibiToY(beat(60000.0 / top)), graph->plot.y());
    QVERIFY(qFuzzyCompare(graph->ibiToY(beat(60000.0 / bottom)), graph->plot.bottom()));
}

void TstAssessmentReport::graphLabels_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("minBpm");
    QTest::addColumn<int>("maxBpm");
    QTest::addColumn<double>("lengthMs");
    QTest::addColumn<QStringList>("labels");

    // The HRV axis is marked every 200 ms, and the rates beside it are the same marks converted
    // and rounded: 60000 / 700 = 85.7 gives 86, and 60000 / 900 = 66.7 gives 67.
    const QStringList hrv{"120", "86",  "67",  "55",   "46",   "40",
                          "500", "700", "900", "1100", "1300", "1500"};
    QTest::newRow("hrv, five minutes") << false << 60 << 80 << 300000.0
                                       << hrv + QStringList{"0", "60", "120", "180", "240", "300"};
    // Ten minutes are marked every 150 seconds instead of every 60, which keeps the number of time
    // labels small.
    QTest::newRow("hrv, ten minutes")
        << false << 60 << 80 << 600000.0 << hrv + QStringList{"0", "150", "300", "450", "600"};
    QTest::newRow("deep, 65 s") << true << 60 << 80 << 65000.0
                                << QStringList{"120", "80", "40", "0", "20", "40", "60"};
    // The deep breathing graph labels the two ends and the middle of its rate axis: (40 + 130) / 2
    // = 85. The time marks are 20 seconds apart, so the last one within 65 seconds is 60.
    QTest::newRow("deep, 40 to 130")
        << true << 40 << 130 << 65000.0 << QStringList{"130", "85", "40", "0", "20", "40", "60"};
}

void TstAssessmentReport::graphLabels()
{
    QFETCH(bool, deep);
    QFETCH(int, minBpm);
    QFETCH(int, maxBpm);
    QFETCH(double, lengthMs);
    QFETCH(QStringList, labels);

    // The deep breathing report gets empty values, because this test looks at the graph and not at
    // the tables.
    Report *report = deep ? static_cast<Report *>(open<OneMinuteDeepSession, OneMinuteDeepReport>(
                                steady(70, 900), Merivo::Assessment{}, minBpm, maxBpm, lengthMs))
                          : open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(), minBpm,
                                                        maxBpm, lengthMs);
    PrintReportGraph *graph = report->graph;
    const QString path = m_dir->filePath(QStringLiteral("graph.pdf"));
    // The graph is printed alone, so that the numbers of the tables stay out of the set that is
    // compared.
    ReviewFixture::renderToPdf(graph, path);
    const QString text = ReviewFixture::pdfText(path);
    // The sets must be equal, so an extra label fails the test just as a missing one does.
    QCOMPARE(numbers(text), QSet<QString>(labels.cbegin(), labels.cend()));
    QVERIFY(text.contains(QStringLiteral("Seconds")));
    QVERIFY(text.contains(QStringLiteral("BPM")));
    QCOMPARE(text.contains(QStringLiteral("Milliseconds")), !deep);
    // 85 beats per minute is an interval of about 706 ms. Label and curve are placed by separate
    // values, middle and ibiToY, which must agree to within one unit.
    if (deep && maxBpm == 130) {
        // The middle label stands where a beat of that rate is drawn.
        QVERIFY(std::abs(graph->ibiToY(beat(60000.0 / 85)) - graph->middle) < 1);
    }
}

void TstAssessmentReport::pageColours_data()
{
    QTest::addColumn<bool>("excluded");
    QTest::newRow("beats drawn") << false;
    QTest::newRow("all beats excluded") << true;
}

void TstAssessmentReport::pageColours()
{
    QFETCH(bool, excluded);

    // The intervals step from 900 to 1080 ms and start again, so the curve is not a flat line. In
    // the excluded row the beats alternate between two pairs of marks, and neither kind may be
    // drawn.
    QVector<Merivo::ibi_t> beats;
    for (int i = 0; i < 300; ++i)
        beats << (excluded ? beat(900 + (i % 7) * 30, i % 2 ? 0 : 1, i % 2 ? 3 : 1)
                           : beat(900 + (i % 7) * 30));
    auto *report = open<HRVSession, HrvReport>(beats, hrvValues(), 60, 80, 300000);
    if (!excluded)
        report->grab().save(ReviewFixture::screenshotPath("report-hrv.png"));
    const QString path = save(report);
    const QString prefix = m_dir->filePath(excluded ? "excluded" : "drawn");
    // At 72 dots per inch one pixel is one point. The singlefile option keeps the page number out
    // of the file name, so the image is the prefix plus .png.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
         QStringLiteral("-singlefile"), path, prefix});
    QImage image(prefix + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    if (!excluded)
        image.save(ReviewFixture::screenshotPath("report-hrv-pdf.png"));
    // The page is 890 units wide, so this converts page positions to pixels whatever the paper.
    // With KyHiDPI leaving sizes unchanged and an image 612 pixels wide, the scale is about 0.688
    // and x = 590 falls on pixel 405.
    const double scale = double(image.width()) / double(KyHiDPI(890));
    const auto at = [&](int x, int y) {
        return image.pixelColor(int(double(KyHiDPI(x)) * scale), int(double(KyHiDPI(y)) * scale));
    };
    // The units column's gap, in the middle of rows 0, 1 and 2.
    QCOMPARE(at(70 + 520, 650 + 1 + 14), QColor(0xB9, 0xD7, 0xE7));
    QCOMPARE(at(70 + 520, 650 + 1 + 28 + 14), QColor(Qt::white));
    QCOMPARE(at(70 + 520, 650 + 1 + 56 + 14), QColor(0xE6, 0xE6, 0xE6));
    // This is the colour of the beat curve. It must be found when beats are drawn and be absent
    // from the whole page when all are excluded.
    QCOMPARE(hasColour(image, QColor(0x86, 0x02, 0xBB), 12), !excluded);
}

void TstAssessmentReport::cancelledPanelKeepsReport()
{
    auto *report = open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(), 60, 80, 300000);
    m_answer.clear();
    report->slotAccept();
    QCOMPARE(m_asked, 1);
    // Delivers any pending deletion first, so a report that wrongly closed itself would be gone by
    // the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_report);
    QVERIFY(m_report->isVisible());
}

void TstAssessmentReport::unwritableFolder()
{
    auto *report = open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(), 60, 80, 300000);
    // A folder that cannot be made: a plain file stands in its place.
    QFile blocker(m_dir->filePath(QStringLiteral("blocked")));
    // A file where a folder is needed stops even a user whom permissions would not, so the test
    // also works when run as root.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KyTest::DialogResponder responder;
    // The report is itself a window on the screen, so the responder is told to pass it over and
    // answer the message alone.
    responder.leaveAlone(QStringLiteral("KyAssess::HrvReport"));
    responder.answer(QMessageBox::Ok);
    const QString path = save(report, QStringLiteral("blocked/report.pdf"));
    // One message that names the path, no file, and a report that stays open for another try.
    QCOMPARE(responder.seen().size(), 1);
    QVERIFY(responder.seen().first().text.contains(path));
    QVERIFY(!QFile::exists(path));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_report);
}

void TstAssessmentReport::failedOverwriteKeepsOldFile()
{
    auto *report = open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(), 60, 80, 300000);
    const QString path = m_dir->filePath(QStringLiteral("old.pdf"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older report");
    }
    const QByteArray before = sha256(path);
    // Writes beyond 4 kB fail part-way through the page.
    struct rlimit saved
    {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // A write over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is the case to be tested.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. An ordinary process could not raise the hard one again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    KyTest::DialogResponder responder;
    responder.leaveAlone(QStringLiteral("KyAssess::HrvReport"));
    responder.answer(QMessageBox::Ok);
    m_answer = path;
    report->slotAccept();
    // The limit holds for the whole process, so it is lifted before the checks, which may leave
    // the function early. It goes before the handler, as a large write between the two would
    // otherwise end the run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QCOMPARE(responder.seen().size(), 1);
    // Equal digests mean that the old report was neither emptied nor partly overwritten. Writing
    // straight into the path would have destroyed it before the error came.
    QCOMPARE(sha256(path), before);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_report);
}

// Runs in the child process, where init is not called, so it builds its own database, view and
// report. A working run does not come back from slotAccept.
int TstAssessmentReport::writeAndDie(const QString &path)
{
    AssessFixture::Database data(QStringLiteral("child"));
    auto *view = new ReviewFixture::View;
    data.attach(*view);
    auto *session =
        ReviewFixture::finished<HRVSession>(view, steady(300, 1000), 60, 80, 300000, hrvValues());
    HrvReport report(nullptr, *session->record, *session, *view);
    report.setup();
    // As a child of the page it is painted along with it, so the process dies after the saving has
    // begun and before it is complete. It has to be shown, since hidden children are left out of a
    // rendered page.
    auto *killer = new Killer(&report.page);
    killer->setGeometry(400, 900, 20, 20);
    killer->show();
    setFileDialogRunner([path](const FileDialogRequest &) { return path; });
    report.slotAccept();
    // Reached only if the process was not killed. It then ends normally, and the parent's check
    // for a crash fails.
    return 3;
}

// A killed process cannot go on to run checks, so the save is done by a second copy of this
// program and the file is inspected from here.
void TstAssessmentReport::killedWriteKeepsOldFile()
{
    const QString path = m_dir->filePath(QStringLiteral("old.pdf"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older report");
    }
    const QByteArray before = sha256(path);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-and-die"), path});
    QVERIFY(child.waitForFinished(60000));
    // Proves that the kill took place. Without it an unchanged file might just mean that the child
    // did not get as far as saving.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(sha256(path), before);
}

void TstAssessmentReport::closeShortcut()
{
    auto *report = open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(), 60, 80, 300000);
    report->activateWindow();
    // Shortcuts work in the active window, so the key must wait until the window system has made
    // it active.
    QVERIFY(QTest::qWaitForWindowActive(report));
    QTest::keyClick(report, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Closing by the shortcut deletes the report and does not ask for a file.
    QVERIFY(!m_report);
    QCOMPARE(m_asked, 0);
}

void TstAssessmentReport::oneReportPerCard()
{
    auto *session =
        ReviewFixture::finished<HRVSession>(m_view, steady(300, 1000), 60, 80, 300000, hrvValues());
    // The card owns the session from here.
    m_view->session = nullptr;
    auto *card = new HrvAssessment(m_view);
    card->move(30, 40);
    card->session = session;
    card->slot_Report();
    QPointer<Report> first = card->report;
    QVERIFY(first);
    card->slot_Report();
    // No posted events were delivered in between, so the card must have deleted the first report
    // at once rather than left it to the event loop.
    QVERIFY(!first);
    QVERIFY(card->report);
    int shown = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        shown += qobject_cast<Report *>(window) && window->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
    QCOMPARE(card->report->windowTitle(), QStringLiteral("HRV Assessment"));
    // A report opens 10 to the right of and 10 below its card, which was moved to 30, 40.
    QCOMPARE(card->report->pos(), QPoint(40, 50));

    // A report that closed itself is forgotten by its card.
    QPointer<Report> second = card->report;
    second->slotReject();
    // Checked before the posted events are delivered: the card lets go of the report as soon as it
    // closes, while the object itself lives a little longer.
    QVERIFY(!card->report);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!second);
    card->slot_Report();
    QVERIFY(card->report);
    // The card goes while its third report is still open, and cleanup holds no pointer to either
    // of them.
    delete card;
}

// Two hand-offs with three deletions each make six rows, named like "report, card deleted".
void TstAssessmentReport::handOffsNeedTheirCard_data()
{
    QTest::addColumn<bool>("report");
    QTest::addColumn<QString>("deleted");
    for (bool report : {false, true}) {
        const char *name = report ? "report" : "finish";
        for (const char *deleted : {"nothing", "card", "session"})
            QTest::addRow("%s, %s deleted", name, deleted) << report << QString(deleted);
    }
}

// A finished session hands over to its view through a call that runs later. The test deletes the
// card or the session while that call is waiting, and it may then neither run nor open a report.
void TstAssessmentReport::handOffsNeedTheirCard()
{
    QFETCH(bool, report);
    QFETCH(QString, deleted);
    QPointer<OneSession> session =
        ReviewFixture::finished<HRVSession>(m_view, steady(300, 1000), 60, 80, 300000, hrvValues());
    // The card owns the session from here.
    m_view->session = nullptr;
    QPointer<HrvAssessment> card = new HrvAssessment(m_view);
    card->session = session;
    m_view->hrvCard = card;
    if (report) {
        // The session learns from the type property which button was pressed. This button is gone
        // before the waiting call runs, so the call cannot lean on it.
        QPushButton button;
        button.setProperty("type", StatusAndControl::Report);
        session->on_Button(&button);
    } else {
        session->slotBackButton();
    }
    // Both hand-offs wait for the event loop.
    QCOMPARE(m_view->finished + m_view->reports, 0);
    if (deleted == QLatin1String("card")) {
        // The session outlives its card: only the card's going stops the call.
        card->session = nullptr;
        m_view->hrvCard = nullptr;
        delete card.data();
    } else if (deleted == QLatin1String("session")) {
        // The card owns the session, so its pointer is cleared before the session is deleted
        // underneath it.
        card->session = nullptr;
        delete session.data();
    }
    // Runs the event loop long enough for the waiting call to arrive, or for its absence to mean
    // something.
    QTest::qWait(50);
    const bool runs = deleted == QLatin1String("nothing");
    QCOMPARE(m_view->finished, !report && runs ? 1 : 0);
    QCOMPARE(m_view->reports, report && runs ? 1 : 0);
    // In the rows that delete the card there is no report pointer left to ask.
    if (card)
        QCOMPARE(bool(card->report), report && runs);
    int shown = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        shown += qobject_cast<Report *>(window) && window->isVisible() ? 1 : 0;
    QCOMPARE(shown, report && runs ? 1 : 0);
    // Both are guarded pointers, so whatever has already been deleted, by the test or by the
    // owning card, is null here and deleting it does nothing.
    m_view->hrvCard = nullptr;
    delete card.data();
    delete session.data();
}

void TstAssessmentReport::reportsCanBeRead_data()
{
    QTest::addColumn<bool>("deep");
    QTest::newRow("hrv") << false;
    QTest::newRow("one minute") << true;
}

// Every text of a report page fits its place and clears the others, with the
// program's fonts as X11 users see them.
void TstAssessmentReport::reportsCanBeRead()
{
    QFETCH(bool, deep);
    // The fonts are set before the report is opened, because the page is laid out and its texts
    // are measured with them.
    Fonts::installSubstitutes();
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    m_data->prefs.set(QStringLiteral("ShowMhrrReferenceValues"), true);
    QWidget *report = nullptr;
    if (deep) {
        Merivo::Assessment values;
        values.type = Merivo::kAssessmentDeepBreathing;
        values.duration = 60;
        values.mhrr = 12.5;
        report =
            open<OneMinuteDeepSession, OneMinuteDeepReport>(steady(70, 900), values, 60, 80, 65000);
    } else {
        report =
            open<HRVSession, HrvReport>(steady(300, 1000), hrvValues(), 60, 80, 300000, 40, 3, 1);
    }
    QVERIFY(report);
    // The window has to be on the screen with its final size before the places of its texts can be
    // judged.
    QVERIFY(QTest::qWaitForWindowExposed(report));
    report->grab().save(ReviewFixture::screenshotPath(deep ? "readable-report-deep.png"
                                                           : "readable-report-hrv.png"));
    // The first list holds texts too large for their place, the second what was found in the
    // painting itself. They are joined so that a failure reports all the problems of the page
    // together.
    const QStringList unreadable = TextFit::overflows(report) + PaintRecord::problems(report);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
}

int main(int argc, char **argv)
{
    // Made before the branch below, since the child process builds widgets too.
    QApplication app(argc, argv);
    // killedWriteKeepsOldFile starts the program again with this option and a path. It is handled
    // before Qt Test sees the arguments, as Qt Test does not know the option.
    if (argc == 3 && QByteArray(argv[1]) == "--write-and-die")
        return TstAssessmentReport::writeAndDie(QString::fromLocal8Bit(argv[2]));
    TstAssessmentReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_assessmentreport.moc"
