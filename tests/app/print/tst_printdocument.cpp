// Print jobs of a real window over real database files, written to PDF and
// read back with the poppler tools; the options dialog with its real
// widgets; the window's HRV time scale around a job.

#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentprint.h"
#include "documentui.h"
#include "fonts.h"
#include "kymenuaction.h"
#include "pdfreader.h"
#include "preferencesmodel.h"
#include "printdialog.h"
#include "printdocument.h"
#include "session.h"
#include "storedsessionfixture.h"
#include "usermodel.h"

#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QtTest>

namespace {

// The order is shared: choose() takes its flags in this order, and the option tests index this
// array from 0 to 4 against lists written as HRV, Spectrum, ACS, Ratios, Tags. A key moved here
// would pair a stored value with the wrong expectation.
const char *const kOptionKeys[] = {"printHRV", "printSpectrum", "printACS", "printRatios",
                                   "printTags"};

// Shape and summary values of one test session. Tests fill it by position, as in {600, 1700000000,
// {}} for seconds, start and tags, so the first three fields must keep their order; the fields
// left out take the defaults below, which the results block test expects on paper.
struct Stored
{
    int seconds = 600;
    // 14 Nov 2023, 22:13:20 UTC. The tests look for this date as text, and the results block for
    // "10:13 pm", so the expectations hold where local time equals UTC.
    time_t start = 1700000000;
    QList<SessionTag> tags;
    int achievement = 12;
    float coherence = 3.4f;
    int meanRate = 71;
};

// Writes one session into the database file and returns its id, which the print jobs take. The
// tests call it before the window opens the file.
SessionId store(const QString &path, const Stored &what)
{
    return KyTest::storeSession(path, [&](Session &s) {
        // The amount of data follows from the length: two beats a second and one score per five
        // seconds, so 600 seconds give 1200 beats and 120 scores. The division is on integers; 601
        // seconds also give 120 scores.
        KyTest::SessionShape shape;
        shape.seconds = what.seconds;
        shape.beats = what.seconds * 2;
        shape.scores = what.seconds / 5;
        shape.start = what.start;
        KyTest::fillSession(s, shape);
        // These assignments come after fillSession() so that the values of the caller stand,
        // whatever the filler put into the session.
        s.tags = what.tags;
        s.achievement = what.achievement;
        s.avgCoherence = what.coherence;
        s.avgHRWithoutArtifacts = what.meanRate;
    });
}

// Positional flags in the order of kOptionKeys. Tests assign the result to the job before counting
// or printing, which replaces what the job took from the settings.
PrintOptions choose(bool hrv, bool spectrum, bool acs, bool ratios, bool tags)
{
    PrintOptions options;
    options.printHRV = hrv;
    options.printSpectrum = spectrum;
    options.printACS = acs;
    options.printRatios = ratios;
    options.printTags = tags;
    return options;
}

// A job of the window that writes a PDF of US letter paper without
// margins, skipping the system dialog.
PrintDocument *pdfJob(Document *window, PreferencesModel *prefs, const QList<SessionId> &ids,
                      const QString &path)
{
    // Creating the job already compresses the window's HRV time scale, before anything is printed.
    // The caller owns the pointer: most tests delete the job right after printing, while one
    // leaves it alone and waits for it to delete itself.
    auto *job = new PrintDocument(documentPrintHost(window), prefs, ids);
    job->setObjectName(QStringLiteral("PdfJob"));
    job->printer.setOutputFormat(QPrinter::PdfFormat);
    job->printer.setOutputFileName(path);
    job->printer.setPageSize(QPageSize(QPageSize::Letter));
    // With no margins the page is the full 612 points of letter width, which the position checks
    // below build on.
    job->printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    return job;
}

// Counts, then prints as the options dialog's OK leads to it.
int printTo(PrintDocument *job)
{
    // The count is taken before printing, so a caller can hold the announced number against the
    // pages really written. The job is still alive on return, and tests read its layout values
    // before deleting it.
    const int count = job->pageCount();
    job->doPrintContinued();
    return count;
}

// The numbers of the page labels ("Page n") printed on one page.
QList<int> pageLabels(const QList<PdfReader::Word> &words, int page)
{
    // Returns a list rather than one number so that a doubled footer shows up: a page with the
    // labels "Page 1" and "Page 2" gives {1, 2}, which differs from the expected {1}.
    QList<int> numbers;
    for (const PdfReader::Word &label : PdfReader::find(words, page, QStringLiteral("Page"))) {
        // The number is the nearest word to the right on the same line, where centres less than 2
        // points apart count as one line. The search compares positions and so does not depend on
        // the order in which the words were extracted.
        const PdfReader::Word *next = nullptr;
        for (const PdfReader::Word &word : words)
            if (word.page == page && std::abs(word.box.center().y() - label.box.center().y()) < 2 &&
                word.box.left() > label.box.right() &&
                (!next || word.box.left() < next->box.left()))
                next = &word;
        // A label with nothing to its right gives -1, and one followed by something other than a
        // number gives 0. Neither can equal a page number, since pages count from 1.
        numbers << (next ? next->text.toInt() : -1);
    }
    return numbers;
}

QString allText(const QString &path)
{
    // Pages are numbered from 1, hence the inclusive upper bound. The texts are joined without a
    // separator.
    QString text;
    for (int page = 1; page <= PdfReader::pages(path); ++page)
        text += PdfReader::text(path, page);
    return text;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a test from the slot
// of the same name ending in _data. The tests build their own fixture, database and window; what
// they share is the scratch directory and the stored settings, which init() clears.
class TstPrintDocument : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void oneSessionPerPageWithoutStrips();
    void sessionsStartPages();
    void filmStripMovesToNewPage();
    void tagsOnlyWithHrv();
    void longTagListGoesOnOverPages();
    void emptyListCountsNothing();
    void optionsFromSettings_data();
    void optionsFromSettings();
    void clinicHeader_data();
    void clinicHeader();
    void resultsBlock_data();
    void resultsBlock();
    void headerGeometry();
    void stripStartLabels_data();
    void stripStartLabels();
    void dialogDefaults();
    void dialogHrvOff();
    void dialogStores_data();
    void dialogStores();
    void dialogWarnsWithoutPrinter();
    void timeScaleRestored_data();
    void timeScaleRestored();
    void closedWindowLeftAlone();
    void userRecordReplacedBeforePrint();

private:
    // Maps a short name to a file in the scratch directory of the whole class. The rows of a
    // data-driven test reuse one name, so a later row writes over the PDF of the row before;
    // different tests need different names to stay apart.
    QString pdf(const QString &name) const { return m_dir.filePath(name + ".pdf"); }
    KyTest::ScratchDir m_dir;
};

void TstPrintDocument::initTestCase()
{
    // Has to come before the first layout, because later tests compare text positions to within a
    // point or two and those depend on the fonts in use.
    Fonts::installSubstitutes();
    // mkpath() also succeeds when the directory is already there. The tests save images into it
    // without checking the result of the save.
    QDir().mkpath(KY_SCREENSHOT_DIR);
}

// Every test starts from settings without print choices or header.
void TstPrintDocument::init()
{
    // Qt Test calls init() before each data row too, so the clinic header settings of one row do
    // not reach the next.
    PreferencesModel prefs;
    for (const char *key : {"printHRV", "printSpectrum", "printACS", "printRatios", "printTags",
                            "printName", "printCompany", "printAddr1", "printAddr2", "printCity",
                            "printState", "printZip", "printCountry", "printLabel1", "printLabel2",
                            "printLabel3", "printValue1", "printValue2", "printValue3"})
        prefs.remove(key);
    // Writes the removals out before a fixture brings up its own PreferencesModel, a different
    // object from the local one here.
    prefs.sync();
}

void TstPrintDocument::oneSessionPerPageWithoutStrips()
{
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    // Starts lie one day, 86400 seconds, apart: 14, 15 and 16 Nov 2023. Page p must therefore show
    // day 13 + p, which the loop below checks together with the page number.
    QList<SessionId> ids;
    for (int k = 0; k < 3; ++k)
        ids << store(db, {600, 1700000000 + k * 86400, {}});
    Document *window = fixture.open(db);
    QVERIFY(window);
    const QString path = pdf(QStringLiteral("nostrip"));
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), ids, path);
    job->options = choose(false, false, false, false, false);
    // The announced count is checked here and the pages of the finished file below. Both must be
    // 3, so an error in the counting pass alone is noticed as well.
    QCOMPARE(printTo(job), 3);
    delete job;
    QCOMPARE(PdfReader::pages(path), 3);
    for (int page = 1; page <= 3; ++page) {
        const QString text = PdfReader::text(path, page);
        QVERIFY2(text.contains("Session Results"), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Page %1").arg(page)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("%1 Nov 2023").arg(13 + page)));
    }
}

void TstPrintDocument::sessionsStartPages()
{
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    // The starts are 90000 seconds, or 25 hours, apart, which puts the sessions on 14 and 15 Nov.
    // The two dates tell below which session a page belongs to.
    const QList<SessionId> ids = {store(db, {600, 1700000000, {}}),
                                  store(db, {600, 1700090000, {}})};
    Document *window = fixture.open(db);
    QVERIFY(window);
    const QString path = pdf(QStringLiteral("twosessions"));
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), ids, path);
    job->options = choose(true, true, true, true, false);
    printTo(job);
    delete job;
    const int pages = PdfReader::pages(path);
    QVERIFY(pages >= 2);
    // Zero until a page with the second session's date is found, then fixed at the first such
    // page. The check for at least 2 after the loop fails both when the date is missing and when
    // the second session begins on page 1.
    int secondStarts = 0;
    const QList<PdfReader::Word> words = PdfReader::words(path);
    for (int page = 1; page <= pages; ++page) {
        const QString text = PdfReader::text(path, page);
        QVERIFY2(text.contains(QStringLiteral("Page %1").arg(page)), qPrintable(text));
        // The footer before each session's new page is the old page's.
        QCOMPARE(pageLabels(words, page), QList<int>{page});
        QVERIFY(text.contains("Session Results"));
        if (!secondStarts && text.contains("15 Nov 2023"))
            secondStarts = page;
    }
    QVERIFY(secondStarts >= 2);
    const QString first = PdfReader::text(path, secondStarts);
    // The page on which the second session starts must not carry the first session's date;
    // otherwise the two would share a page.
    QVERIFY2(!first.contains("14 Nov 2023"), qPrintable(first));
    // The second session's strips begin again with the ratio bar.
    QVERIFY(first.contains("Coherence Ratio"));
    PdfReader::image(path, 1).save(QDir(KY_SCREENSHOT_DIR).filePath("print-report-page1.png"));
}

void TstPrintDocument::filmStripMovesToNewPage()
{
    // A session of 2400 seconds gives eight film strips of 300 seconds, more than one page takes,
    // so a page break has to fall between strips.
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {2400, 1700000000, {}});
    Document *window = fixture.open(db);
    QVERIFY(window);
    const QString path = pdf(QStringLiteral("break"));
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), {id}, path);
    job->options = choose(true, false, false, false, false);
    printTo(job);
    // Read while the job still exists, since the value is needed after the deletion for the check
    // on the boxes of page 1.
    const double limit = job->bottomLimit - 143;
    delete job;
    const int pages = PdfReader::pages(path);
    QVERIFY(pages >= 2);
    const QList<PdfReader::Word> words = PdfReader::words(path);
    // Each film strip prints the unit "BPM" once, so counting that word over the pages counts the
    // strips. A strip lost or repeated at the page break would change the sum of 8.
    int boxes = 0;
    for (int page = 1; page <= pages; ++page) {
        boxes += PdfReader::find(words, page, "BPM").size();
        const QString text = PdfReader::text(path, page);
        // Each page begins with the header and the client block and shows
        // the title once, above its first film strip.
        QVERIFY(text.contains("Session Results"));
        QVERIFY(text.contains("14 Nov 2023"));
        // The title belongs to the page and not to the strip: one "HRV" is expected even where
        // several film strips follow each other.
        QCOMPARE(PdfReader::find(words, page, "HRV").size(), 1);
        QVERIFY(text.contains(QStringLiteral("Page %1").arg(page)));
        // One footer a page: the one printed before a break keeps the number
        // of the page it ends.
        QCOMPARE(pageLabels(words, page), QList<int>{page});
    }
    // Forty minutes in film strips of five.
    QCOMPARE(boxes, 8);
    // No box of page 1 starts below the limit.
    for (const PdfReader::Word &word : PdfReader::find(words, 1, "BPM"))
        QVERIFY(word.box.top() - 12 <= limit + 20);
    PdfReader::image(path, 2).save(QDir(KY_SCREENSHOT_DIR).filePath("print-report-page2.png"));
}

void TstPrintDocument::tagsOnlyWithHrv()
{
    // Tags are chosen while HRV is off. The tag strip depends on HRV, so the choice must have no
    // effect on the paper and none on the page count.
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {600, 1700000000, {{30, "Walk", "note"}}});
    Document *window = fixture.open(db);
    QVERIFY(window);
    const QString path = pdf(QStringLiteral("notags"));
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), {id}, path);
    job->options = choose(false, false, true, false, true);
    const int withTagsChosen = printTo(job);
    // Counting again after the print with tags switched off must give the same number. This
    // catches a counting pass that reserves room for tags which the printing pass leaves out.
    job->options.printTags = false;
    QCOMPARE(job->pageCount(), withTagsChosen);
    delete job;
    QVERIFY(!allText(path).contains("Walk"));
    QVERIFY(!allText(path).contains("Tags"));
}

void TstPrintDocument::longTagListGoesOnOverPages()
{
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    // Sixty tags at 55, 110 and so on up to 3300 seconds all lie within the session of 3600
    // seconds. Their numbered titles and notes let the loop below follow the list row by row.
    Stored what;
    what.seconds = 3600;
    for (int k = 1; k <= 60; ++k)
        what.tags << SessionTag{k * 55.0, QStringLiteral("Mark%1").arg(k),
                                QStringLiteral("Note%1").arg(k)};
    const SessionId id = store(db, what);
    Document *window = fixture.open(db);
    QVERIFY(window);
    const QString path = pdf(QStringLiteral("manytags"));
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), {id}, path);
    job->options = choose(true, false, false, false, true);
    printTo(job);
    const double bottom = job->bottomLimit;
    delete job;
    const int pages = PdfReader::pages(path);
    QVERIFY(pages >= 3);
    const QList<PdfReader::Word> words = PdfReader::words(path);
    // The number of the tag expected next, carried from page to page. If a page ends with Mark20,
    // the following page has to go on with Mark21; a tag missing everywhere stops the counter for
    // good.
    int next = 1;
    for (int page = 1; page <= pages; ++page) {
        const QString text = PdfReader::text(path, page);
        QVERIFY2(text.contains("Session Results"), qPrintable(text));
        QCOMPARE(pageLabels(words, page), QList<int>{page});
        // The footer begins at whichever is higher, the page label or the web address. Calling
        // first() relies on the label check just above, which has already ended the test if the
        // page has no label.
        double footerTop = PdfReader::find(words, page, "Page").first().box.top();
        for (const PdfReader::Word &word : PdfReader::find(words, page, "www.merivo.com"))
            footerTop = std::min(footerTop, word.box.top());
        const double headerBottom = PdfReader::find(words, page, "Results").first().box.bottom();
        // The rows of this page, in order, between its header and its footer.
        double rowTop = headerBottom;
        // Stays negative on a page without tag rows, such as one that holds film strips alone; the
        // label check after the loop is then skipped.
        double firstTop = -1;
        // Takes as many consecutive tags as this page shows and stops at the first one it lacks,
        // leaving that one to the next page.
        while (next <= 60) {
            const QList<PdfReader::Word> title =
                PdfReader::find(words, page, QStringLiteral("Mark%1").arg(next));
            if (title.isEmpty())
                break;
            // Exactly one match means that no row is repeated at a page break. It also needs
            // find() to compare whole words, since Mark1 and Mark10 can stand on the same page.
            QCOMPARE(title.size(), 1);
            const QList<PdfReader::Word> note =
                PdfReader::find(words, page, QStringLiteral("Note%1").arg(next));
            QCOMPARE(note.size(), 1);
            // The first row is measured against the bottom of the header and later rows against
            // the row before, so this one comparison covers both the overlap with the header and
            // the order of the list.
            QVERIFY2(title.first().box.top() > rowTop, qPrintable(title.first().text));
            QVERIFY2(title.first().box.bottom() <= bottom, qPrintable(title.first().text));
            QVERIFY(title.first().box.bottom() < footerTop);
            rowTop = title.first().box.top();
            if (firstTop < 0)
                firstTop = rowTop;
            ++next;
        }
        // The strip's label stands beside the page's first row.
        if (firstTop >= 0) {
            bool labelled = false;
            for (const PdfReader::Word &word : PdfReader::find(words, page, "Tags"))
                labelled = labelled || std::abs(word.box.top() - firstTop) < 1;
            QVERIFY2(labelled, qPrintable(text));
        }
    }
    // 61 is reached when all sixty rows were found in sequence. Any smaller number names the first
    // tag that was missing or out of place.
    QCOMPARE(next, 61);
    PdfReader::image(path, pages).save(QDir(KY_SCREENSHOT_DIR).filePath("print-tags-last.png"));
}

void TstPrintDocument::emptyListCountsNothing()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), {}, pdf("empty"));
    QCOMPARE(job->pageCount(), 0);
    delete job;
}

void TstPrintDocument::optionsFromSettings_data()
{
    // An invalid QVariant stands for a key that is removed from the settings, which is not the
    // same as a stored false.
    QTest::addColumn<QVariantList>("stored"); // per key; invalid: absent
    QTest::addColumn<QList<bool>>("chosen");  // HRV, Spectrum, ACS, Ratios, Tags
    QTest::newRow("nothing stored")
        << QVariantList{QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}
        << QList<bool>{true, false, true, true, false};
    // The HRV key decides whether stored choices count at all. Without it the other four are
    // ignored: Spectrum is stored as true here and still comes out false, and ACS is stored as
    // false and comes out true.
    QTest::newRow("no HRV key, others set") << QVariantList{QVariant(), true, false, false, true}
                                            << QList<bool>{true, false, true, true, false};
    QTest::newRow("as stored") << QVariantList{false, true, false, true, true}
                               << QList<bool>{false, true, false, true, true};
    // Once the HRV key exists, an absent key reads as false and no longer as its default. ACS and
    // Ratios are on when nothing is stored, but off in this row.
    QTest::newRow("HRV alone stored")
        << QVariantList{true, QVariant(), QVariant(), QVariant(), QVariant()}
        << QList<bool>{true, false, false, false, false};
}

void TstPrintDocument::optionsFromSettings()
{
    QFETCH(QVariantList, stored);
    QFETCH(QList<bool>, chosen);
    DocumentFixture fixture;
    PreferencesModel *prefs = fixture.app.preferences();
    // The settings have to be in place before the job is built, because its constructor turns them
    // into options.
    for (int k = 0; k < 5; ++k) {
        if (stored.at(k).isValid())
            prefs->set(kOptionKeys[k], stored.at(k));
        else
            prefs->remove(kOptionKeys[k]);
    }
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // An empty session list is enough, as the test reads the options and prints nothing.
    PrintDocument job(documentPrintHost(window), prefs, {});
    const PrintOptions &o = job.options;
    QCOMPARE((QList<bool>{o.printHRV, o.printSpectrum, o.printACS, o.printRatios, o.printTags}),
             chosen);
}

void TstPrintDocument::clinicHeader_data()
{
    // The rows describe header settings and the text they lead to. The patterns are case-sensitive
    // regular expressions, so "Bern" among the absent ones proves that the city is printed in
    // capitals.
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("shown");  // patterns
    QTest::addColumn<QStringList>("absent"); // patterns
    // A second address line is printed only together with a first. The company name is there to
    // show that the header as such was drawn and kept its mixed case.
    QTest::newRow("second address line alone")
        << QVariantMap{{"printAddr2", "Second Street"}, {"printCompany", "Heart Clinic"}}
        << QStringList{"Heart Clinic"} << QStringList{"SECOND STREET", "Second Street"};
    QTest::newRow("both address lines")
        << QVariantMap{{"printAddr1", "Main Road 1"}, {"printAddr2", "Floor 2"}}
        << QStringList{"MAIN ROAD 1, FLOOR 2"} << QStringList{};
    // Without a state the comma after the city goes too, and the zip follows directly. The pattern
    // allows any run of white space between them, since the gap in the extracted text is not
    // fixed.
    QTest::newRow("city and zip without state")
        << QVariantMap{{"printCity", "Bern"}, {"printZip", "3000"}} << QStringList{"BERN\\s+3000"}
        << QStringList{"BERN,", "Bern"};
    // State and country depend on the city and vanish without it. The word boundaries keep the
    // two-letter patterns from matching inside longer words.
    QTest::newRow("state and country without city")
        << QVariantMap{{"printState", "BE"}, {"printCountry", "CH"}} << QStringList{}
        << QStringList{"\\bBE\\b", "\\bCH\\b"};
    QTest::newRow("city, state, zip and country")
        << QVariantMap{{"printCity", "Bern"},
                       {"printState", "be"},
                       {"printZip", "3000"},
                       {"printCountry", "ch"}}
        << QStringList{"BERN, BE\\s+3000\\s+CH"} << QStringList{};
    // Label and value are treated differently: a value without a label is printed without a colon,
    // while a label without a value is left out. Name keeps its case; labels and values are
    // capitalised.
    QTest::newRow("values with and without labels")
        << QVariantMap{{"printName", "Dr. Vera Puls"},
                       {"printLabel1", "Phone"},
                       {"printValue1", "031 123"},
                       {"printValue2", "v two"},
                       {"printLabel3", "Fax"}}
        << QStringList{"Dr. Vera Puls", "PHONE: 031 123", "V TWO"} << QStringList{": V TWO", "FAX"};
}

void TstPrintDocument::clinicHeader()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    DocumentFixture fixture;
    // init() has emptied the header settings, so the page shows what this row sets and nothing
    // left over from another.
    PreferencesModel *prefs = fixture.app.preferences();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        prefs->set(it.key(), it.value());
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {});
    Document *window = fixture.open(db);
    QVERIFY(window);
    const QString path = pdf(QStringLiteral("clinic"));
    PrintDocument *job = pdfJob(window, prefs, {id}, path);
    job->options = choose(false, false, false, false, false);
    printTo(job);
    delete job;
    const QString text = PdfReader::text(path, 1);
    for (const QString &pattern : shown)
        QVERIFY2(text.contains(QRegularExpression(pattern)), qPrintable(pattern + "\n" + text));
    for (const QString &pattern : absent)
        QVERIFY2(!text.contains(QRegularExpression(pattern)), qPrintable(pattern + "\n" + text));
}

void TstPrintDocument::resultsBlock_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("shown");
    // The stored session lasts 3907 seconds, which is 65 * 60 + 7. The expected "65:07" shows that
    // minutes run on past 60 instead of turning into hours.
    QTest::newRow("a stored session")
        << true << QStringList{"Achieve: 12 Coherence: 3.4", "Duration: 65:07",
                               "Challenge Level:2",          "Avg HR: 71",
                               "14 Nov 2023 - 10:13 pm",     "Ada Lovelace"};
    // A session that cannot be found still gets its page, with zeros for the values.
    QTest::newRow("a session the inspector lacks")
        << false << QStringList{"Achieve: 0 Coherence: 0.0", "Duration: 00:00", "Avg HR: 0"};
}

void TstPrintDocument::resultsBlock()
{
    QFETCH(bool, stored);
    QFETCH(QStringList, shown);
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    const SessionId real = store(db, {3907, 1700000000, {}});
    Document *window = fixture.open(db);
    QVERIFY(window);
    // A fresh UUID matches no stored session. The real session is stored in both rows, so the file
    // differs in nothing but the id that is asked for.
    const SessionId id = stored ? real : SessionId(QUuid::createUuid().toString());
    const QString path = pdf(QStringLiteral("results"));
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), {id}, path);
    job->options = choose(false, false, false, false, false);
    printTo(job);
    delete job;
    const QString text = PdfReader::text(path, 1);
    for (const QString &part : shown)
        QVERIFY2(text.contains(part), qPrintable(part + "\n" + text));
}

void TstPrintDocument::headerGeometry()
{
    DocumentFixture fixture;
    PreferencesModel *prefs = fixture.app.preferences();
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {3907, 1700000000, {}});
    Document *window = fixture.open(db);
    QVERIFY(window);

    // Empty settings: only the rule, from the left margin to 0.76 of the
    // width, half an "ArialMT" 17 pt line below the top margin.
    const QString empty = pdf(QStringLiteral("emptyheader"));
    PrintDocument *job = pdfJob(window, prefs, {id}, empty);
    job->options = choose(false, false, false, false, false);
    printTo(job);
    // Width, top margin and font metrics must be read before the job goes. The metrics are taken
    // for the job's printer, so that the height is in the units of the page and not of the screen.
    const double width = job->pageWidth;
    const double ruleY =
        job->topMargin + QFontMetricsF(QFont("ArialMT", 17), &job->printer).height() / 2;
    delete job;
    // Letter paper is 8.5 inches wide, and at 72 points an inch that makes 612. The fractions
    // below, 0.08, 0.76 and 0.92, give about 49, 465 and 563 points.
    QCOMPARE(width, 612.0);
    QImage page = PdfReader::image(empty, 1);
    // Accepts a pixel that is clearly darker than white and has nearly equal red and blue;
    // strongly coloured or almost white pixels fail. Point positions are used directly as pixel
    // indices, so the image must have one pixel per point.
    const auto grey = [&](double x, double y) {
        const QRgb p = page.pixel(int(x), int(y));
        return qRed(p) < 230 && std::abs(qRed(p) - qBlue(p)) < 8;
    };
    // The rule may fall on either of two pixel rows after rounding, so one hit in two is enough
    // here, while the check past its right end wants both rows blank. The distance of 3 points
    // keeps the samples clear of the ends.
    QVERIFY(grey(0.08 * width + 3, ruleY) || grey(0.08 * width + 3, ruleY + 1));
    QVERIFY(grey(0.76 * width - 3, ruleY) || grey(0.76 * width - 3, ruleY + 1));
    QVERIFY(!grey(0.76 * width + 3, ruleY) && !grey(0.76 * width + 3, ruleY + 1));
    // Walks down the middle of the page to just above the rule: with empty settings nothing may be
    // drawn there.
    for (double y = 0; y < ruleY - 2; y += 1)
        QVERIFY(!grey(0.5 * width, y));

    // The duration ends at the right edge of the content, 0.92 of the width.
    const QList<PdfReader::Word> words = PdfReader::words(empty);
    const QList<PdfReader::Word> duration = PdfReader::find(words, 1, "65:07");
    QCOMPARE(duration.size(), 1);
    QVERIFY2(std::abs(duration.first().box.right() - 0.92 * width) < 1.5,
             qPrintable(QString::number(duration.first().box.right())));

    // Three lines on the left, one on the right: the rule lies under the
    // left column.
    prefs->set("printCompany", "Heart Clinic");
    prefs->set("printAddr1", "Main Road 1");
    prefs->set("printCity", "Bern");
    prefs->set("printName", "Vera");
    const QString tall = pdf(QStringLiteral("tallheader"));
    // A new job is made after the header settings were changed, and it writes to another file so
    // that both headers can be examined.
    job = pdfJob(window, prefs, {id}, tall);
    job->options = choose(false, false, false, false, false);
    printTo(job);
    delete job;
    page = PdfReader::image(tall, 1);
    const QList<PdfReader::Word> city = PdfReader::find(PdfReader::words(tall), 1, "BERN");
    QCOMPARE(city.size(), 1);
    double rule = 0;
    // Searches downwards from the city, the lowest line on the left, for the first grey pixel in
    // the middle column. If none appears above y = 200 the value stays 0 and the next check fails.
    for (int y = int(city.first().box.bottom()); y < 200 && !rule; ++y)
        if (grey(0.5 * width, y))
            rule = y;
    QVERIFY(rule > city.first().box.bottom());
    // The rule has to follow the left column closely, within 14 points. Measured from the single
    // line on the right it would lie higher and cross the address.
    QVERIFY(rule < city.first().box.bottom() + 14);
}

void TstPrintDocument::stripStartLabels_data()
{
    // The rows sit on either side of a strip boundary. Strips cover 300 seconds: 600 seconds fill
    // two, the last starting at 05:00, and one more second opens a third at 10:00.
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("strips");
    QTest::newRow("ten minutes") << 600 << "05:00" << 2;
    QTest::newRow("ten minutes and a second") << 601 << "10:00" << 3;
}

void TstPrintDocument::stripStartLabels()
{
    QFETCH(int, seconds);
    QFETCH(QString, label);
    QFETCH(int, strips);
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {seconds, 1700000000, {}});
    Document *window = fixture.open(db);
    QVERIFY(window);
    const QString path = pdf(QStringLiteral("labels"));
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), {id}, path);
    job->options = choose(true, false, false, false, false);
    printTo(job);
    delete job;
    const QList<PdfReader::Word> words = PdfReader::words(path);
    // Strips are counted on page 1 alone, which works because two or three of them fit on one
    // page.
    QCOMPARE(PdfReader::find(words, 1, "BPM").size(), strips);
    const QList<PdfReader::Word> found = PdfReader::find(words, 1, label);
    QCOMPARE(found.size(), 1);
    // The start label of the last film strip, just right of its axis.
    QList<PdfReader::Word> units = PdfReader::find(words, 1, "BPM");
    // Sorted by height so that last() is the lowest strip, whatever the order of extraction. The
    // label must lie below the top of that strip's unit.
    std::sort(units.begin(), units.end(),
              [](const auto &a, const auto &b) { return a.box.top() < b.box.top(); });
    QVERIFY(found.first().box.top() > units.last().box.top());
    // 0.08 * 612 is the left margin, 48.96. Adding 25 for the axis, 1 for the gap and one second
    // of the strip, (514.08 - 25) / 300 or about 1.63, gives 76.6 points, with 2 points of
    // tolerance.
    QVERIFY(std::abs(found.first().box.left() - (0.08 * 612 + 25 + 1 + (514.08 - 25) / 300)) < 2);
    // One title for the film strips of one page.
    QCOMPARE(PdfReader::find(words, 1, "HRV").size(), 1);
}

void TstPrintDocument::dialogDefaults()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // No option is set by hand, so the check boxes show the defaults that apply to empty settings;
    // the empty session list explains the page count of 0.
    PrintDocument job(documentPrintHost(window), fixture.app.preferences(), {});
    PrintDialog dialog(&job, window, &job.options);
    QCOMPARE(dialog.size(), QSize(498, 278));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Printing"));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QVERIFY(dialog.form.hrvCheckBox->isChecked());
    QVERIFY(dialog.form.acsCheckBox->isChecked());
    QVERIFY(dialog.form.coherenceRatioCheckBox->isChecked());
    QVERIFY(!dialog.form.spectrumAverageCheckBox->isChecked());
    QVERIFY(!dialog.form.tagsCheckBox->isChecked());
    // As a child of the HRV group the tags box is disabled together with it, which the next test
    // relies on.
    QCOMPARE(dialog.form.tagsCheckBox->parentWidget(), dialog.form.hrvCheckBox);
    QCOMPARE(dialog.form.pageCountLabel->text(), QStringLiteral("0"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab().save(QDir(KY_SCREENSHOT_DIR).filePath("print-options.png"));
}

void TstPrintDocument::dialogHrvOff()
{
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {2400, 1700000000, {{30, "Walk", QString()}}});
    Document *window = fixture.open(db);
    QVERIFY(window);
    PrintDocument job(documentPrintHost(window), fixture.app.preferences(), {id});
    // Set before the dialog is built, since the dialog fills its boxes and its page count from
    // these options.
    job.options = choose(true, false, true, true, true);
    PrintDialog dialog(&job, window, &job.options);
    const int before = dialog.form.pageCountLabel->text().toInt();
    QCOMPARE(before, job.pageCount());
    QVERIFY(before >= 2);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The group's own check box, as a click reaches it.
    QGroupBox *hrv = dialog.form.hrvCheckBox;
    // A checkable QGroupBox reacts to clicks on its indicator or title, not on its whole area. The
    // style is asked for the indicator's rectangle, because its place depends on the style in use.
    QStyleOptionGroupBox option;
    option.initFrom(hrv);
    option.subControls = QStyle::SC_GroupBoxCheckBox;
    option.features |= QStyleOptionFrame::Flat;
    option.text = hrv->title();
    option.state |= QStyle::State_On;
    const QRect box = hrv->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                   QStyle::SC_GroupBoxCheckBox, hrv);
    QTest::mouseClick(hrv, Qt::LeftButton, {}, box.center());
    QVERIFY(!hrv->isChecked());
    QVERIFY(!job.options.printHRV);
    // Switching HRV off disables the tags box but leaves both its tick and the option as they
    // were, so the user's choice is still there when HRV is switched on again.
    QVERIFY(dialog.form.tagsCheckBox->isChecked());
    QVERIFY(!dialog.form.tagsCheckBox->isEnabled());
    QVERIFY(job.options.printTags);
    const int after = dialog.form.pageCountLabel->text().toInt();
    // The film strips of forty minutes drop out, so the label must show fewer pages at once, and
    // the same number as the job counts itself.
    QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    QCOMPARE(after, job.pageCount());
    dialog.grab().save(QDir(KY_SCREENSHOT_DIR).filePath("print-options-hrv-off.png"));
}

void TstPrintDocument::dialogStores_data()
{
    // The four ways to leave the dialog: OK and Return accept and store the choices, Cancel and
    // Escape reject and store nothing.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stores");
    QTest::newRow("OK") << "ok" << true;
    QTest::newRow("Return") << "return" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
}

void TstPrintDocument::dialogStores()
{
    QFETCH(QString, how);
    QFETCH(bool, stores);
    DocumentFixture fixture;
    PreferencesModel *prefs = fixture.app.preferences();
    for (const char *key : kOptionKeys)
        prefs->remove(key);
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    PrintDocument job(documentPrintHost(window), prefs, {});
    PrintDialog dialog(&job, window, &job.options);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    // From the defaults, one click turns Spectrum on and the other turns ACS off. The job's
    // options change at once through the pointer given to the dialog, before it is accepted.
    QTest::mouseClick(dialog.form.spectrumAverageCheckBox, Qt::LeftButton);
    QTest::mouseClick(dialog.form.acsCheckBox, Qt::LeftButton);
    QVERIFY(job.options.printSpectrum);
    QVERIFY(!job.options.printACS);
    if (how == "ok")
        dialog.form.printButtons->button(QDialogButtonBox::Ok)->click();
    else if (how == "cancel")
        dialog.form.printButtons->button(QDialogButtonBox::Cancel)->click();
    else
        QTest::keyClick(&dialog, how == "return" ? Qt::Key_Return : Qt::Key_Escape);
    QCOMPARE(dialog.result(), stores ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    // After a rejection the keys must still be absent, and not merely hold their old values: a
    // stored default would change how the next job reads its options.
    if (!stores) {
        for (const char *key : kOptionKeys)
            QVERIFY2(!prefs->get(key).isValid(), key);
        return;
    }
    // The defaults true, false, true, true, false with Spectrum and ACS flipped. All five keys are
    // written, including those of boxes that were not touched.
    const QList<bool> expected{true, true, false, true, false};
    for (int k = 0; k < 5; ++k) {
        QVERIFY2(prefs->get(kOptionKeys[k]).isValid(), kOptionKeys[k]);
        QCOMPARE(prefs->get(kOptionKeys[k]).toBool(), expected.at(k));
    }
}

void TstPrintDocument::dialogWarnsWithoutPrinter()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    PrintDocument job(documentPrintHost(window), fixture.app.preferences(), {});
    PrintDialog dialog(&job, window, &job.options);
    // The warning exists where the application finds no configured printer, so the test needs such
    // an environment. The pointer is checked first because the following lines use it.
    QVERIFY(dialog.printerWarning);
    QCOMPARE(dialog.printerWarning->text(),
             QStringLiteral("Warning, printing requires a configured printer."));
    QCOMPARE(dialog.printerWarning->pos(), QPoint(10, dialog.height() - 21));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.printerWarning->isVisible());
    const QImage image = dialog.grab().toImage();
    const QRect text = dialog.printerWarning->geometry();
    // Looks for one clearly red pixel within the label, as smoothed letter edges blend with the
    // background. Widget coordinates serve as pixel positions, which fits a device pixel ratio of
    // 1.
    bool red = false;
    for (int x = text.left(); x < text.right() && !red; ++x)
        for (int y = text.top(); y < text.bottom() && !red; ++y) {
            const QColor c = image.pixelColor(x, y);
            red = c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    QVERIFY(red);
}

void TstPrintDocument::timeScaleRestored_data()
{
    // "end" names the point at which the job finishes. The rows that start compressed show that
    // the former state is restored, rather than the scale simply being expanded.
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("compressedBefore");
    QTest::newRow("options cancelled") << "options" << false;
    QTest::newRow("system dialog cancelled") << "system" << false;
    QTest::newRow("system dialog accepted") << "accepted" << false;
    QTest::newRow("printed") << "printed" << false;
    QTest::newRow("printed, compressed before") << "printed" << true;
    QTest::newRow("options cancelled, compressed before") << "options" << true;
}

void TstPrintDocument::timeScaleRestored()
{
    QFETCH(QString, end);
    QFETCH(bool, compressedBefore);
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {});
    Document *window = fixture.open(db);
    QVERIFY(window);
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    if (compressedBefore)
        window->on_compressHRVTimeScale_triggered();
    QAction *action = window->MenuOptionToAction(Document::MenuCompressHRVTimeScale);
    QVERIFY(action);
    // The compress command itself sets the text without the menu's
    // mnemonic; what counts is the words.
    const auto words = [](QString text) { return text.remove(QLatin1Char('&')); };
    const QString textBefore = words(action->text());
    QCOMPARE(window->controller.compressedHRV(), compressedBefore);

    // Set while a job is alive, either directly or inside a dialog answer. It is checked at the
    // end, so the test also fails if the answer did not run.
    bool compressedDuring = false;
    if (end == "printed") {
        PrintDocument *job = pdfJob(window, fixture.app.preferences(), {id}, pdf("scale"));
        compressedDuring = window->controller.compressedHRV();
        // The QPointer turns null when the job deletes itself. Nothing here deletes it, so the
        // wait proves that a finished job cleans up on its own.
        QPointer<PrintDocument> guard = job;
        printTo(job);
        QVERIFY(PdfReader::pages(pdf("scale")) >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
    } else {
        // Answers are queued before the command is triggered and are used in order: the options
        // dialog first, then the system dialog. They capture local variables by reference, so the
        // function has to wait below until the queue is empty.
        fixture.responder.answerWith([&](QDialog *dialog) {
            compressedDuring = window->controller.compressedHRV();
            auto *options = qobject_cast<PrintDialog *>(dialog);
            QVERIFY(options);
            options->form.printButtons
                ->button(end == "options" ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)
                ->click();
        });
        if (end == "system")
            fixture.responder.answerWith([&](QDialog *dialog) {
                QVERIFY(qobject_cast<QPrintDialog *>(dialog));
                dialog->reject();
            });
        if (end == "accepted")
            fixture.responder.answerWith([&](QDialog *dialog) {
                auto *system = qobject_cast<QPrintDialog *>(dialog);
                QVERIFY(system);
                // The dialog is accepted before the printer is changed, so that nothing the dialog
                // applies on acceptance can replace the settings made here.
                system->accept();
                // What the chosen printer leaves behind: its own resolution,
                // here written to a file of letter paper.
                QPrinter *printer = system->printer();
                printer->setOutputFormat(QPrinter::PdfFormat);
                printer->setOutputFileName(pdf("accepted"));
                printer->setPageSize(QPageSize(QPageSize::Letter));
                printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
                // A resolution far from 72 dpi on purpose: the comparison of the two files further
                // down fails if the job lays out its page at the printer's resolution.
                printer->setResolution(600);
            });
        QVERIFY(DocumentFixture::trigger(window->getUi()->docFileMenu.actions.print));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.responder.pendingAnswers(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->findChildren<PrintDocument *>().isEmpty(), 5000);
        // Gives pending timers a chance to run and then carries out outstanding deleteLater()
        // calls, so that a job on its way out is gone before the time scale is examined.
        QTest::qWait(300);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (end == "accepted") {
        // The job goes a second after it printed.
        QTRY_COMPARE_WITH_TIMEOUT(window->controller.compressedHRV(), compressedBefore, 5000);
        // Back at 72 dpi, the page is laid out point for point as a job
        // that never met the dialog lays it out.
        PrintDocument *reference = pdfJob(window, fixture.app.preferences(), {id}, pdf("direct"));
        printTo(reference);
        // The reference job compressed the time scale again when it was created. It has to be
        // deleted here, or the final check would see its state.
        delete reference;
        const QList<PdfReader::Word> printed = PdfReader::words(pdf("accepted"));
        const QList<PdfReader::Word> direct = PdfReader::words(pdf("direct"));
        QCOMPARE(pageLabels(printed, 1), QList<int>{1});
        // Equal sizes come first because the loop uses one index for both lists. Words are then
        // compared pairwise, with half a point allowed in position and width.
        QCOMPARE(printed.size(), direct.size());
        for (int i = 0; i < printed.size(); ++i) {
            QCOMPARE(printed.at(i).text, direct.at(i).text);
            const QRectF a = printed.at(i).box;
            const QRectF b = direct.at(i).box;
            QVERIFY2(std::abs(a.left() - b.left()) < 0.5 && std::abs(a.top() - b.top()) < 0.5 &&
                         std::abs(a.width() - b.width()) < 0.5,
                     qPrintable(printed.at(i).text));
        }
    }
    QVERIFY(compressedDuring);
    // No dialog may have appeared beyond those with a queued answer.
    QCOMPARE(fixture.responder.unexpectedCount(), 0);
    QCOMPARE(window->controller.compressedHRV(), compressedBefore);
    QCOMPARE(words(action->text()), textBefore);
}

void TstPrintDocument::closedWindowLeftAlone()
{
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {});
    QPointer<Document> window = fixture.open(db);
    QVERIFY(window);
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), {id}, pdf("closed"));
    // The job must hold a changed time scale, or there would be nothing to restore and the
    // deletion at the end would test nothing.
    QVERIFY(job->timeScaleCompressed);
    QCOMPARE(job->pageCount(), 1);
    // The window goes while the job is still alive. From here on the job has to notice this by
    // itself, as the test keeps its pointer and calls into it again.
    delete window.data();
    QVERIFY(!window);
    // Nothing of the window is reached: not by the print step, not by the
    // time-scale restore.
    job->doPrintContinued();
    delete job;
}

// A newer record of the user arrives while the options dialog runs: the
// list frees the record the job began with, and the page names the user as
// the new record does.
void TstPrintDocument::userRecordReplacedBeforePrint()
{
    DocumentFixture fixture;
    const QString db = fixture.databaseWithOneUser();
    const SessionId id = store(db, {});
    Document *window = fixture.open(db);
    QVERIFY(window);
    const QString path = pdf(QStringLiteral("renamed"));
    PrintDocument *job = pdfJob(window, fixture.app.preferences(), {id}, path);

    UserModel &users = window->controller.userModel();
    // This pointer is good until updateUser() replaces the record, and it is not used after that
    // call. The identity is copied out first, so changing the names leaves the old record as it
    // is.
    const UserClass *before = users.ptrUserAt(users.currentIdx());
    QVERIFY(before);
    UserClass::ConstMembers identity = before->identity();
    identity.firstName = QStringLiteral("Renamed");
    identity.lastName = QStringLiteral("Client");
    QVERIFY(users.updateUser(UserClass(identity, *before), UserId(), true));

    // The job was created under the old name and lays out its page now, so it must look the user
    // up again instead of using a record kept from its creation.
    printTo(job);
    delete job;
    QVERIFY(allText(path).contains(QStringLiteral("Renamed Client")));
}

QTEST_MAIN(TstPrintDocument)
#include "tst_printdocument.moc"
