// The report strips drawn into a PDF from session records made in memory,
// read back as text with boxes and as a 72 dpi image, where a pixel is a
// point. Positions come from the strips' own layout values, which are
// checked against the page geometry first.

#include "fonts.h"
#include "hrvreport.h"
#include "pdfreader.h"
#include "printdocument.h"
#include "ratiosreport.h"
#include "sessiondata.h"
#include "testenvironment.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QtTest>

#include <memory>

using Merivo::ibi_t;

namespace {

// A job painting straight into a PDF of US letter paper without margins:
// its device coordinates are the page's points.
struct PdfJob
{
    // Format, file, paper and margins are set before painterSetup() gets the printer, because
    // QPrinter refuses a new output format or file name while a painter is active on it.
    explicit PdfJob(const QString &path)
        : job(nullptr, nullptr, {})
    {
        job.printer.setOutputFormat(QPrinter::PdfFormat);
        job.printer.setOutputFileName(path);
        job.printer.setPageSize(QPageSize(QPageSize::Letter));
        job.printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        job.painterSetup(&job.printer);
    }
    // Call this after the last draw() and before PdfReader opens the path: ending the painter is
    // what completes the PDF.
    void end() { job.painter->end(); }

    template <typename Report>
    std::unique_ptr<Report> draw(SessionData &data, double y)
    {
        // The position is set before the report is built because the constructor is handed job.y.
        // Drawing then moves job.y on, which acsGradientAndGap() checks. The report is returned so
        // that a test can read the layout values it was drawn with.
        job.y = y;
        auto report = std::make_unique<Report>(&job, &job.printer, job.painter, nullptr, job.y,
                                               SessionId(), &data);
        report->doOneReport(data);
        return report;
    }

    PrintDocument job;
};

// Beats every `step` seconds at `rate` beats per minute over `seconds`.
SessionData beatsAt(double rate, double seconds, double step, int low, int high)
{
    // The beat at index k lies at k * step seconds, and the end is included: 300 s in steps of 10
    // gives 31 beats, with beats[5] at 50 s. A rate becomes an interval in milliseconds, so 75
    // beats per minute is stored as 800.
    SessionData data;
    data.hrv.duration = seconds;
    // The interval is in milliseconds while the step is in seconds, so a step of 10 is stored as
    // 10000.
    data.hrv.beatInterval = step * 1000;
    data.hrv.axisLow = low;
    data.hrv.axisHigh = high;
    data.hrv.axisSpan = high - low;
    for (double t = 0; t <= seconds; t += step)
        data.hrv.beats.append({ibi_t(60000.0 / rate, ibi_t::kResampled, 0), t, nullptr});
    return data;
}

// The largest difference in one channel, from 0 for equal colours to 255, with alpha ignored. The
// curve's dark (35, 31, 32) is 224 away from white, so limits such as < 60 and > 100 keep the two
// well apart.
int distance(QRgb a, QColor b)
{
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()),
                     std::abs(qBlue(a) - b.blue())});
}

// The nearest a pixel within `radius` of (x, y) comes to `colour`.
int nearest(const QImage &image, double x, double y, QColor colour, int radius = 1)
{
    // Starts at the largest possible distance, so a point wholly outside the image fails the "is
    // this colour" checks but passes the "is not this colour" ones. A position that matters for
    // absence must therefore lie on the page.
    int best = 255;
    // A radius of 1 looks at 3 by 3 pixels, which absorbs rounding and smoothed edges. A radius of
    // 0 tests one pixel, for areas of flat colour and for gaps that a neighbour would hide.
    for (int dx = -radius; dx <= radius; ++dx) {
        for (int dy = -radius; dy <= radius; ++dy) {
            const QPoint p(int(std::lround(x)) + dx, int(std::lround(y)) + dy);
            if (image.rect().contains(p))
                best = std::min(best, distance(image.pixel(p), colour));
        }
    }
    return best;
}

QStringList texts(const QList<PdfReader::Word> &words)
{
    QStringList all;
    for (const PdfReader::Word &word : words)
        all << word.text;
    return all;
}

} // namespace

// Qt Test runs initTestCase() first and then each test slot, once per row of the _data slot that
// shares its name. The tests share only the scratch directory, so each row that writes a PDF needs
// a file name of its own.
class TstPrintStrips : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stripCount_data();
    void stripCount();
    void hrvValueAxis_data();
    void hrvValueAxis();
    void hrvSegments();
    void acsGradientAndGap();
    void ratioLabels_data();
    void ratioLabels();
    void spectrumScale_data();
    void spectrumScale();
    void tagsList();
    void unusableScales();
    void footer_data();
    void footer();

private:
    // Tests with several rows put a value from the row into the name, such as axis40 and axis200,
    // so that one row does not read or overwrite another's file.
    QString pdf(const QString &name) const { return m_dir.filePath(name + ".pdf"); }
    KyTest::ScratchDir m_dir;
};

void TstPrintStrips::initTestCase()
{
    // Done before any test measures or draws text, since label positions and the tag row height
    // depend on the fonts in use.
    Fonts::installSubstitutes();
    // QImage::save() does not create missing directories, so the one for the page images has to
    // exist beforehand.
    QDir().mkpath(KY_SCREENSHOT_DIR);
}

// The rows sit on both sides of the limits: a heart-rate strip holds 300 s and a score strip 900
// s. Less than a whole second over the limit starts no new strip, so 300.5 s still gives one where
// 301 s gives two.
void TstPrintStrips::stripCount_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("hrv");
    QTest::addColumn<int>("acs");
    QTest::newRow("half a second") << 0.5 << 0 << 0;
    QTest::newRow("one second") << 1.0 << 1 << 1;
    QTest::newRow("five minutes") << 300.0 << 1 << 1;
    QTest::newRow("five minutes and a half second") << 300.5 << 1 << 1;
    QTest::newRow("five minutes and a second") << 301.0 << 2 << 1;
    QTest::newRow("a quarter hour") << 900.0 << 3 << 1;
    QTest::newRow("a quarter hour and a second") << 901.0 << 4 << 2;
}

// The reports get no painter and nothing is drawn: the number of strips and the height have to
// follow from the duration alone, before any painting.
void TstPrintStrips::stripCount()
{
    QFETCH(double, seconds);
    QFETCH(int, hrv);
    QFETCH(int, acs);
    PrintDocument job(nullptr, nullptr, {});
    SessionData data;
    data.hrv.duration = seconds;
    HRVReport heart(&job, &job.printer, nullptr, nullptr, job.y, SessionId(), &data);
    ACSReport score(&job, &job.printer, nullptr, nullptr, job.y, SessionId(), &data);
    RatiosReport ratios(&job, &job.printer, nullptr, nullptr, job.y, SessionId(), &data);
    QCOMPARE(heart.stripCount(), hrv);
    QCOMPARE(score.stripCount(), acs);
    // The ratios do not run along a time axis, so a session of 901 s still takes one strip. Below
    // one second there is none.
    QCOMPARE(ratios.stripCount(), seconds >= 1 ? 1 : 0);
    // Each strip takes 145 points, so the four strips of a 901 s session need 580, and a session
    // too short for a strip needs 0.
    QCOMPARE(heart.height(), hrv * 145.0);
}

// With 20 spacings the grid step is 2, 10 or 5 beats per minute for ranges of 40, 200 and 100.
// Numbers are expected at multiples of 10, or of 20 on the widest range, so many grid lines go
// without one.
void TstPrintStrips::hrvValueAxis_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("unlabelled");
    QTest::addColumn<int>("spacings"); // steps between the axis top and bottom
    QTest::newRow("range 40") << 60 << 100 << QStringList{"100", "90", "80", "70", "60"}
                              << QStringList{"98", "95", "65"} << 20;
    // The ends 250 and 50 are not multiples of 20, so the numbers run from 240 down to 60 and
    // neither end of the axis is labelled.
    QTest::newRow("range 200") << 50 << 250 << QStringList{"240", "220", "200", "180", "160",
                                                           "140", "120", "100", "80",  "60"}
                               << QStringList{"250", "50", "230"} << 20;
    QTest::newRow("range 100") << 60 << 160 << QStringList{"160", "150", "100", "70", "60"}
                               << QStringList{"155", "65"} << 20;
}

void TstPrintStrips::hrvValueAxis()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, unlabelled);
    QFETCH(int, spacings);
    const QString path = pdf(QStringLiteral("axis%1").arg(high - low));
    PdfJob pdfJob(path);
    // The beats lie on the middle of the axis, at 80 for 60 to 100, so the curve stays inside the
    // box in each row.
    SessionData data = beatsAt((low + high) / 2.0, 300, 10, low, high);
    auto report = pdfJob.draw<HRVReport>(data, 200);
    pdfJob.end();

    QCOMPARE(report->graphBottom - report->graphTop, 89.0);
    QCOMPARE(report->graphTop - report->boxTop, 18.0);
    const QList<PdfReader::Word> words = PdfReader::words(path);
    const QStringList all = texts(words);
    for (const QString &label : labels)
        QVERIFY2(all.contains(label), qPrintable(label + " missing from " + all.join(' ')));
    for (const QString &label : unlabelled)
        QVERIFY2(!all.contains(label), qPrintable(label));

    // Numbers step down by their share of the 89 points.
    const double spacing = 89.0 / spacings;
    const int top = high;
    for (const QString &label : labels) {
        const QList<PdfReader::Word> found = PdfReader::find(words, 1, label);
        // A number found twice would make the position check below ambiguous, and one not found
        // would leave first() without an element.
        QCOMPARE(found.size(), 1);
        const double expected =
            report->graphTop + (top - label.toInt()) / double(high - low) * spacings * spacing;
        // A number's middle sits about a third of a line below its grid line.
        QVERIFY2(std::abs(found.first().box.center().y() - expected) < 2.5,
                 qPrintable(QStringLiteral("%1 at %2, grid %3")
                                .arg(label)
                                .arg(found.first().box.center().y())
                                .arg(expected)));
        // Right-aligned on the "00" width.
        QVERIFY(std::abs(found.first().box.right() -
                         (int(report->left() + 5) + report->textWidthNN())) < 1.5);
    }
    const QImage page = PdfReader::image(path, 1);
    // The bottom value carries a tick whether or not it has a number.
    QVERIFY(nearest(page, report->left() + 22.5, report->graphBottom, QColor(152, 152, 152)) < 40);
}

// Starts from a flat line at 75 and changes three single beats, so that the look of a segment can
// be traced to the beat it ends at. Positions are taken from the report's own graphX and
// pixelsPerSecond.
void TstPrintStrips::hrvSegments()
{
    const QString path = pdf(QStringLiteral("segments"));
    PdfJob pdfJob(path);
    pdfJob.job.options.printTags = true;
    SessionData data = beatsAt(75, 300, 10, 60, 100);
    // An artifact, a rate above the axis, an accepted marked beat.
    data.hrv.beats[5].value = ibi_t(800, ibi_t::kLive, ibi_t::kOutOfRange);
    // 500 ms is 120 beats per minute, 20 above the axis top of 100, so the segment has to be cut
    // off at the top grid line.
    data.hrv.beats[10].value = ibi_t(500, ibi_t::kResampled, 0);
    // Carries the same flag as beat 5 and differs only in being accepted, so a difference in
    // colour between the two comes from that.
    data.hrv.beats[15].value = ibi_t(800, ibi_t::kAccepted, ibi_t::kOutOfRange);
    // Between the beats at 200 s and 210 s.
    data.hrv.tags.append({205, QStringLiteral("Breath"), QString()});
    auto report = pdfJob.draw<HRVReport>(data, 200);
    pdfJob.end();
    const QImage page = PdfReader::image(path, 1);
    page.save(QDir(KY_SCREENSHOT_DIR).filePath("print-hrv-strip.png"));

    const auto x = [&](double t) { return report->graphX + t * report->pixelsPerSecond; };
    // 75 is 25 below the top of a 40 wide axis, so the flat part of the curve runs 55.6 points
    // under graphTop.
    const double rateY = report->graphTop + 89.0 * 25 / 40;
    // The artifact segment ends at its beat in the artifact colour.
    QVERIFY(nearest(page, (x(40) + x(50)) / 2, rateY, QColor(255, 96, 84)) < 50);
    // The segment up to the beat above the axis is dotted blue and ends on
    // the top grid line, not above it.
    QVERIFY(nearest(page, x(100) - 1, report->graphTop + 1, QColor(79, 164, 255), 2) < 60);
    // The place 5 points above the graph is where an uncut line towards 120 would pass, so blue
    // found here means the clipping was lost.
    QVERIFY(nearest(page, x(100), report->graphTop - 5, QColor(79, 164, 255), 1) > 100);
    // Dotted: along its middle the segment from the beat at 90 s comes and goes.
    int inked = 0;
    int gaps = 0;
    // Samples about 70 points along the segment and leaves out both ends, where the neighbouring
    // segments meet it and would be counted as ink.
    for (double f = 0.15; f <= 0.85; f += 0.01) {
        const double px = x(90) + f * (x(100) - x(90));
        const double py = rateY + f * (report->graphTop - rateY);
        // Radius 0 on purpose: looking at neighbouring pixels would close the gaps between the
        // dots.
        const int d = nearest(page, px, py, QColor(79, 164, 255), 0);
        // Distances from 60 to 120 are half-covered pixels at the edge of a dot and count as
        // neither ink nor gap.
        inked += d < 60 ? 1 : 0;
        gaps += d > 120 ? 1 : 0;
    }
    QVERIFY2(inked >= 10 && gaps >= 10, qPrintable(QStringLiteral("%1 %2").arg(inked).arg(gaps)));
    // The accepted beat is drawn with the data pen.
    QVERIFY(nearest(page, (x(140) + x(150)) / 2, rateY, QColor(35, 31, 32)) < 60);
    // Looks two pixels around the line, so that an artifact segment drawn slightly off the
    // expected height would still be noticed.
    QVERIFY(nearest(page, (x(140) + x(150)) / 2, rateY, QColor(255, 96, 84), 2) > 100);
    // The tag is marked at the earlier beat only.
    const double markerY = report->graphBottom - 8;
    QVERIFY(nearest(page, x(200), markerY, QColor(255, 255, 60)) < 30);
    // The tag at 205 s is equally far from the beats at 200 s and 210 s, so this shows that the
    // earlier one is taken and not both.
    QVERIFY(nearest(page, x(210), markerY, QColor(255, 255, 60), 2) > 100);
    QVERIFY(texts(PdfReader::words(path)).contains("Tags"));
}

void TstPrintStrips::acsGradientAndGap()
{
    const QString path = pdf(QStringLiteral("acs"));
    PdfJob pdfJob(path);
    SessionData data;
    data.hrv.duration = 900;
    // One point every 5 s up to 900 s, rising from 0 to 100. The division is in whole numbers: k =
    // 176, at 880 s, gives a score of 97.
    for (int k = 0; k <= 180; ++k)
        data.accumScore.points.append({k * 100 / 180, k * 5.0, nullptr});
    data.accumScore.maxScore = 100;
    data.accumScore.steps = {{10, 20, 20}};
    auto report = pdfJob.draw<ACSReport>(data, 200);
    // Drawing leaves job.y below the strip: the 125 points of the box and a gap of 20, where the
    // next strip would start.
    QCOMPARE(pdfJob.job.y, report->boxTop + 125 + 20);

    // All of the session in low coherence: only the gap.
    SessionData low = data;
    // Set on a copy, because the first strip is already drawn from the other record and its report
    // is still used for the positions below.
    low.score.pctLow = 100;
    pdfJob.draw<ACSReport>(low, 450);
    // Only the gap is added, 450 + 20, with no box of 125 points.
    QCOMPARE(pdfJob.job.y, 470.0);
    pdfJob.end();

    const QImage page = PdfReader::image(path, 1);
    const auto x = [&](double t) { return report->graphX + t * report->pixelsPerSecond; };
    const double span = report->graphBottom - report->graphTop;
    // Depths near the top, the middle and the foot of the 89 points. At 880 s the score is 97 of
    // 100, so the filled area is high enough to cover all three.
    for (double fromTop : {5.0, 44.0, 86.0}) {
        // The grey goes from 150 at the foot to 209 at the top. At 44 points down the share is 45
        // / 89, about 0.51, which gives a grey of 179.
        const double share = (span - fromTop) / span;
        const QColor expected(int(150 + 59 * share), int(150 + 59 * share), int(150 + 59 * share));
        QVERIFY2(nearest(page, x(880), report->graphTop + fromTop, expected, 0) < 8,
                 qPrintable(QString::number(fromTop)));
    }
    // Above the curve the box stays white.
    QVERIFY(nearest(page, x(100), report->graphTop + 20, Qt::white, 0) < 5);
    // Nothing in the gap below.
    for (double y = 452; y < 468; y += 4)
        QVERIFY(nearest(page, 300, y, Qt::white, 0) < 5);
}

// A part as narrow as 3% keeps its number but loses its word, and a part of 0% gets neither.
void TstPrintStrips::ratioLabels_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("high");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("small low share")
        << 3 << 47 << 50 << QStringList{"3%", "Med", "47%", "High", "50%"} << QStringList{"Low"};
    QTest::newRow("all low") << 100 << 0 << 0 << QStringList{"Low", "100%"}
                             << QStringList{"0%", "Med", "High"};
}

void TstPrintStrips::ratioLabels()
{
    QFETCH(int, low);
    QFETCH(int, medium);
    QFETCH(int, high);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    const QString path = pdf(QStringLiteral("ratios%1").arg(low));
    PdfJob pdfJob(path);
    SessionData data;
    data.hrv.duration = 600;
    data.score = {{}, low, medium, high};
    auto report = pdfJob.draw<RatiosReport>(data, 200);
    pdfJob.end();
    const QList<PdfReader::Word> words = PdfReader::words(path);
    const QStringList all = texts(words);
    for (const QString &text : shown)
        QVERIFY2(all.contains(text), qPrintable(text + " not in " + all.join(' ')));
    for (const QString &text : absent)
        QVERIFY2(!all.contains(text), qPrintable(text));
    // Each label is centred under its part of the bar.
    const double L = report->left();
    // The full width stands for 100%, so each part is its percentage times W * 0.01.
    const double W = report->width();
    // The label of the last part is its last two words.
    const QString word = shown.at(shown.size() - 2);
    const QString last = shown.last();
    // With 3, 47 and 50 the last part starts halfway along the bar and takes the other half. With
    // 100% low there is no high part, so the one part starts at the left edge and fills the width.
    const double partLeft = L + (low + medium) * W * 0.01 * (high ? 1 : 0);
    const double partWidth = (high ? high : low) * W * 0.01;
    const QList<PdfReader::Word> found = PdfReader::find(words, 1, last);
    const QList<PdfReader::Word> before = PdfReader::find(words, 1, word);
    QCOMPARE(found.size(), 1);
    QCOMPARE(before.size(), 1);
    const QImage page = PdfReader::image(path, 1);
    const double barMiddle = report->boxTop + 12.5;
    // The word and its percentage are found as two words, so the middle of the label is taken from
    // the left of the first to the right of the second.
    const double labelMiddle = (before.first().box.left() + found.first().box.right()) / 2;
    QVERIFY2(std::abs(labelMiddle - (partLeft + partWidth / 2)) < 1.5,
             qPrintable(QString::number(labelMiddle)));
    // Halfway down, the level's gradient is halfway between its colours,
    // under the translucent light wash.
    const auto washed = [](QColor a, QColor b) {
        // The wash is a grey of 230 at an alpha of 80 out of 255. For the green channel of the
        // high level, (136 + 189) / 2 is 162.5, and 162.5 * 0.686 + 72.2 gives 183.
        const auto mix = [](int u, int v) {
            return int((u + v) / 2.0 * (1 - 80 / 255.0) + 230 * 80 / 255.0);
        };
        return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
    };
    const QColor expected = high ? washed(QColor(0, 136, 58), QColor(0, 189, 74))
                                 : washed(QColor(159, 60, 53), QColor(232, 88, 76));
    QVERIFY2(nearest(page, partLeft + partWidth / 2, barMiddle, expected, 0) < 8,
             qPrintable(QColor(page.pixel(int(partLeft + partWidth / 2), int(barMiddle))).name()));
}

// The scale ends at the next ten for 87.5, the next fifty for 120 and the next hundred for 730.
// Its six numbers are fifths of that end, so 90 steps down by 18.
void TstPrintStrips::spectrumScale_data()
{
    QTest::addColumn<float>("maximum");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("below 100") << 87.5f << 90 << QStringList{"90", "72", "54", "36", "18", "0"};
    QTest::newRow("below 500") << 120.0f << 150 << QStringList{"150", "120", "90", "60", "30", "0"};
    QTest::newRow("from 500") << 730.0f << 800
                              << QStringList{"800", "640", "480", "320", "160", "0"};
}

void TstPrintStrips::spectrumScale()
{
    QFETCH(float, maximum);
    QFETCH(int, scale);
    QFETCH(QStringList, numbers);
    const QString path = pdf(QStringLiteral("spectrum%1").arg(scale));
    PdfJob pdfJob(path);
    SessionData data;
    data.hrv.duration = 600;
    pdfJob.job.y = 200;
    // Built by hand and not through draw(), because the power has to be put into the report after
    // its construction and before doOneReport().
    SpectrumReport report(&pdfJob.job, &pdfJob.job.printer, pdfJob.job.painter, nullptr,
                          pdfJob.job.y, SessionId(), &data);
    report.averagePower[10] = maximum;
    report.doOneReport(data);
    pdfJob.end();
    QCOMPARE(report.scaleMax, scale);
    // The box of 125 points has seven equal rows. The scale takes five of them, 89.3 points, and
    // its zero lies on the line under the sixth.
    QCOMPARE(report.scaleHeight, 625.0 / 7);
    QCOMPARE(report.zeroY, report.boxTop + 6 * 125.0 / 7);

    const QList<PdfReader::Word> words = PdfReader::words(path);
    // Stays 0 until the first number is found, which has nothing above it to be compared with. The
    // numbers are listed from the top down, so each later one must lie one row, 17.9 points,
    // lower.
    double previous = 0;
    for (const QString &number : numbers) {
        QList<PdfReader::Word> found = PdfReader::find(words, 1, number);
        // "0" is also the first frequency label, below the scale's zero.
        std::sort(found.begin(), found.end(),
                  [](const auto &a, const auto &b) { return a.box.top() < b.box.top(); });
        QVERIFY2(!found.isEmpty(), qPrintable(number));
        const double y = found.first().box.center().y();
        if (previous > 0)
            QVERIFY2(std::abs(y - previous - 125.0 / 7) < 1.0, qPrintable(number));
        previous = y;
    }

    const QImage page = PdfReader::image(path, 1);
    page.save(QDir(KY_SCREENSHOT_DIR).filePath(QStringLiteral("print-spectrum-%1.png").arg(scale)));
    const double row = 125.0 / 7;
    // Half a row below the top of the scale, so the sample lies between two grid lines.
    const double bandY = report.boxTop + 1.5 * row;
    const auto at = [&](double f) { return report.graphX + f * report.graphWidth; };
    // The three bands, each half opaque over the white page.
    QVERIFY(nearest(page, at(0.02), bandY, QColor(172, 185, 214), 0) < 8);
    QVERIFY(nearest(page, at(0.08), bandY, QColor(234, 247, 255), 0) < 8);
    QVERIFY(nearest(page, at(0.30), bandY, QColor(186, 203, 240), 0) < 8);
    QVERIFY(nearest(page, at(0.60), bandY, Qt::white, 0) < 5);
    // The curve reaches its maximum at bin 10.
    const double peakY = report.zeroY - maximum / scale * report.scaleHeight;
    QVERIFY(nearest(page, at(10 / 64.0), peakY, QColor(35, 31, 32), 2) < 80);
}

void TstPrintStrips::tagsList()
{
    const QString path = pdf(QStringLiteral("tags"));
    PdfJob pdfJob(path);
    SessionData data;
    data.hrv.duration = 4000;
    // 3725 s is looked for as 62:05 and 3800 s as 63:20: the minutes run on past the hour.
    data.hrv.tags = {{3725, QStringLiteral("Walk"), QStringLiteral("first\nsecond\nthird")},
                     {3800, QStringLiteral("Rest"), QStringLiteral("calm")}};
    pdfJob.job.y = 200;
    TagsReport report(&pdfJob.job, &pdfJob.job.printer, pdfJob.job.painter, nullptr, pdfJob.job.y,
                      SessionId(), &data);
    const double tagHeight = report.tagHeight();
    // The font is measured for the printer, not the screen, because the two can differ in
    // resolution and so in the height of a line.
    QCOMPARE(tagHeight, 1.05 * QFontMetricsF(PrintDocument::Fonts::kAddressAndPageNumber(),
                                             &pdfJob.job.printer)
                                   .height());
    QCOMPARE(report.stripCount(), 1);
    // Two tags, two line breaks and two rows of room.
    QCOMPARE(report.height(), 6 * tagHeight);
    // Drawn after the count and height were read, which shows that a caller can ask for the room
    // needed before anything is painted.
    report.doOneReport(data);
    pdfJob.end();

    const QList<PdfReader::Word> words = PdfReader::words(path);
    const QList<PdfReader::Word> first = PdfReader::find(words, 1, "62:05");
    const QList<PdfReader::Word> second = PdfReader::find(words, 1, "63:20");
    QCOMPARE(first.size(), 1);
    QCOMPARE(second.size(), 1);
    // The first tag's note has three lines and takes three rows, so the second tag starts three
    // rows lower.
    QVERIFY(std::abs(second.first().box.top() - first.first().box.top() - 3 * tagHeight) < 1);
    // The first row shares its line with the strip's label.
    const QList<PdfReader::Word> label = PdfReader::find(words, 1, "Tags");
    QCOMPARE(label.size(), 1);
    QVERIFY(std::abs(label.first().box.top() - first.first().box.top()) < 1);
    QVERIFY(texts(words).contains("third"));

    SessionData none;
    none.hrv.duration = 4000;
    // No painter is needed here: without tags the report takes no strip and no room, and nothing
    // is drawn.
    TagsReport empty(&pdfJob.job, &pdfJob.job.printer, nullptr, nullptr, pdfJob.job.y, SessionId(),
                     &none);
    QCOMPARE(empty.stripCount(), 0);
    QCOMPARE(empty.height(), 0.0);
}

void TstPrintStrips::unusableScales()
{
    // No range on the heart-rate axis, no score, a spectrum of zeros: each
    // strip keeps its title, box and axes and draws no curve.
    const QString path = pdf(QStringLiteral("zero"));
    PdfJob pdfJob(path);
    // Low and high are both 70, so the axis spans 0 and a rate's share of it would be a division
    // by zero.
    SessionData data = beatsAt(70, 300, 10, 70, 70);
    data.hrv.duration = 300;
    // The three strips start 200 points apart on one page, more than the 145 a heart-rate strip
    // takes, so they do not overlap.
    auto heart = pdfJob.draw<HRVReport>(data, 30);
    data.accumScore.points = {{0, 0, nullptr}, {0, 100, nullptr}, {-1, 200, nullptr}};
    data.accumScore.maxScore = 0;
    auto score = pdfJob.draw<ACSReport>(data, 230);
    auto spectrum = pdfJob.draw<SpectrumReport>(data, 430);
    pdfJob.end();
    QCOMPARE(spectrum->scaleMax, 0);

    const QStringList all = texts(PdfReader::words(path));
    for (const char *title : {"HRV", "Accumulated", "Spectrum"})
        QVERIFY2(all.contains(title), title);
    const QImage page = PdfReader::image(path, 1);
    for (OneReport *report :
         {static_cast<OneReport *>(heart.get()), static_cast<OneReport *>(score.get())}) {
        QCOMPARE(report->graphBottom - report->graphTop, 89.0);
        const double y = report->graphTop + 40;
        // Steps across the graph 3 points at a time and stays 4 points inside both sides, so the
        // lines of the box are not taken for a curve.
        for (double x = report->graphX + 4; x < report->left() + report->width() - 4; x += 3)
            QVERIFY2(nearest(page, x, y, Qt::white, 0) < 5, qPrintable(QString::number(x)));
    }
    // Row 3.5 lies midway between two grid lines of the spectrum, and the samples start at 0.45,
    // to the right of the coloured bands.
    const double middle = spectrum->boxTop + 3.5 * 125.0 / 7;
    for (double f = 0.45; f < 0.99; f += 0.05)
        QVERIFY(nearest(page, spectrum->graphX + f * spectrum->graphWidth, middle, Qt::white, 0) <
                5);
}

// Page number 0 leaves out the page label, while the address and the logo are still expected.
void TstPrintStrips::footer_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("page 3") << 3;
    QTest::newRow("no page number") << 0;
}

void TstPrintStrips::footer()
{
    QFETCH(int, number);
    const QImage logo(QStringLiteral(":/kyronaQt/resources/KyronaPro.png"));
    // The expected height below is worked out from 452 by 61, so an image of another shape has to
    // fail here first.
    QCOMPARE(logo.size(), QSize(452, 61));
    const QString path = pdf(QStringLiteral("footer%1").arg(number));
    PdfJob pdfJob(path);
    PrintDocument &job = pdfJob.job;
    job.doFooter(number);
    pdfJob.end();
    const QList<PdfReader::Word> words = PdfReader::words(path);
    QCOMPARE(PdfReader::find(words, 1, "Page").size(), number ? 1 : 0);
    QCOMPARE(PdfReader::find(words, 1, "www.merivo.com").size(), 1);
    // The logo: a fifth of the content width, its right edge on the
    // content's, its bottom a top margin above the page's.
    const int w = int(0.2 * job.contentWidth);
    // The height follows the width in the image's proportions: a width of 100 would give 13.5.
    const double h = 61.0 * w / 452;
    const double top = int(job.pageHeight - job.topMargin - h);
    const double right = job.pageWidth - job.leftMargin;
    const QImage page = PdfReader::image(path, 1);
    int inked = 0;
    int outside = 0;
    for (int x = 0; x < page.width(); ++x) {
        // Goes 20 points above and below the logo, so that one drawn too high, too low or too
        // large leaves ink outside the expected frame.
        for (int y = int(top) - 20; y < int(top + h) + 20; ++y) {
            // Right of the centred page label.
            if (x < job.pageWidth * 0.6 || distance(page.pixel(x, y), Qt::white) < 30)
                continue;
            // One pixel of room on each side allows for rounding and smoothed edges.
            const bool in =
                x >= right - w - 1 && x <= right + 1 && y >= top - 1 && y <= top + h + 1;
            ++(in ? inked : outside);
        }
    }
    QVERIFY(inked > 50);
    QCOMPARE(outside, 0);
    // The number ends the page label and so sits right of the label's centre, which is why 15
    // points are allowed across but only 3 in height.
    if (number) {
        const QList<PdfReader::Word> label = PdfReader::find(words, 1, QString::number(number));
        QCOMPARE(label.size(), 1);
        // Centred across the content width, on the logo's middle.
        QVERIFY(std::abs(label.first().box.center().x() - job.pageWidth / 2) < 15);
        QVERIFY(std::abs(label.first().box.center().y() - (top + h / 2)) < 3);
    }
}

// The generated moc code is included after this because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TstPrintStrips)
#include "tst_printstrips.moc"
