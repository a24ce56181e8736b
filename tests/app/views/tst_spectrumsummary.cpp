/*
 * Feeds the SpectrumSummary view beat series whose spectral peak is known beforehand, then reads
 * back its numbers and the pixels it paints. swing() makes a series that peaks at a chosen bin; a
 * test either stores it as a session through SummaryFixture and passes the id, or wraps it with
 * points() and hands the list over. After update(), peak() and averageMaximum() tell which data
 * was used. shown() then renders the view, so that text, scale lines and the cyan curve can be
 * probed at calculated positions.
 */
#include "signalwait.h"
#include "spectrumsummary.h"
#include "storefixture.h"
#include "viewgrab.h"

#include <QLabel>
#include <QtTest>

#include <cmath>

using ViewGrab::near;
using ViewGrab::pixelFont;

class TstSpectrumSummary : public QObject
{
    Q_OBJECT
private slots:
    void labelsAndHidden();
    void oneWindowNeedsMoreThan128Beats_data();
    void oneWindowNeedsMoreThan128Beats();
    void storedOrGivenBeats();
    void nothingToComputeLeavesTheValues();
    void scaleOfTen();
    void maximumBelowOne();
    void lastValueIsNotDrawn();
    void resetAndTinyFrame();
};

namespace {

constexpr time_t kStart = 1700000000;
const QColor kGrey(0x78, 0x78, 0x78);

// Resampled beats on the 500 ms grid swinging at bin `bin` (bin/64 Hz), so the
// average spectrum peaks there; `amplitude` in ms.
QVector<Merivo::ibi_t> swing(int count, int bin, double amplitude)
{
    // With a sample every 0.5 s, a phase step of pi x bin / 64 is bin / 64 Hz: bin 6 gives 0.094
    // Hz. Bin 64 would alternate from sample to sample, the highest frequency this grid can carry,
    // so 63 is the last bin below that limit.
    QVector<Merivo::ibi_t> beats;
    for (int n = 0; n < count; ++n)
        beats << Merivo::ibi_t(1000 + amplitude * std::cos(M_PI * bin / 64.0 * n), 1, 0);
    return beats;
}

QList<KyPoint<Merivo::ibi_t>> points(const QVector<Merivo::ibi_t> &beats)
{
    QList<KyPoint<Merivo::ibi_t>> list;
    double t = 0;
    for (const Merivo::ibi_t &beat : beats) {
        KyPoint<Merivo::ibi_t> p;
        p.value = beat;
        // The time is advanced before it is stored, so the first point stands at 0.5 s and 200
        // beats end at 100 s.
        p.time = t += 0.5;
        list << p;
    }
    return list;
}

int peak(const SpectrumSummary &view)
{
    // Among equal values the first one wins, so a spectrum of zeros reports bin 0; the tests place
    // their peaks at other bins.
    const float *values = view.averagePower();
    return int(std::max_element(values, values + SpectrumSummary::kValues) - values);
}

QImage shown(SpectrumSummary &view, QSize size)
{
    view.resize(size);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return QImage();
    return ViewGrab::grab(view);
}

int cyanIn(const QImage &image, const QRect &area)
{
    return ViewGrab::count(image, area, [](QRgb p) { return near(p, Qt::cyan, 4); });
}

// Finds the curve's outline without its surroundings: by qGray the cyan fill is 167 and the grey
// of the scale labels 120, both above the limit of 100.
int darkIn(const QImage &image, const QRect &area)
{
    return ViewGrab::count(image, area, [](QRgb p) { return qGray(p) < 100; });
}

} // namespace

// A database file with real Session rows and the table object on it.
class SummaryFixture
{
public:
    SessionId store(const QVector<Merivo::ibi_t> &beats)
    {
        // The start time moves on by 1000 s per call, so two sessions of one fixture do not share
        // it. The beats are assigned after the record is filled, so that filling cannot replace
        // them.
        StoreFixture::fillValidSession(window.s(), UserId::temporaryUserId(),
                                       kStart + 1000 * ++stored, beats.size());
        window.s().sampledIbi = beats;
        return window.table.toDatabase(true, true, false);
    }

    StoreWindow window;
    int stored = 0;
};

void TstSpectrumSummary::labelsAndHidden()
{
    SpectrumSummary view(nullptr, nullptr);
    QVERIFY(view.isHidden());
    QCOMPARE(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QLabel *title = nullptr;
    QLabel *unit = nullptr;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("Spectrum Average"))
            title = label;
        if (label->text() == QLatin1String("ms<sup>2</sup>/Hz"))
            unit = label;
    }
    QVERIFY(title && unit);
    QCOMPARE(title->pos(), QPoint(65, 2));
    QCOMPARE(title->font().pixelSize(), 13);
    QCOMPARE(unit->pos(), QPoint(5, 5));
}

void TstSpectrumSummary::oneWindowNeedsMoreThan128Beats_data()
{
    QTest::addColumn<int>("beats");
    QTest::addColumn<bool>("curve");
    // At 0.5 s a beat, 129 beats make 64.5 s and 128 make exactly 64 s, so the two rows stand on
    // either side of the limit.
    QTest::newRow("129 beats: one window") << 129 << true;
    QTest::newRow("128 beats: too short") << 128 << false;
}

void TstSpectrumSummary::oneWindowNeedsMoreThan128Beats()
{
    QFETCH(int, beats);
    QFETCH(bool, curve);
    SummaryFixture db;
    const SessionId id = db.store(swing(beats, 6, 50));
    QCOMPARE(id.kind(), SessionId::StoredSession);

    SpectrumSummary view(&db.window.table, nullptr);
    view.update(id, {});
    QCOMPARE(view.averageMaximum() > 0, curve);
    const QImage image = shown(view, QSize(400, 300));
    ViewGrab::save(image, curve ? QStringLiteral("spectrumaverage-129beats")
                                : QStringLiteral("spectrumaverage-128beats"));
    // The bottom right corner supplies the background colour for the text comparison. The message
    // and the curve exclude each other: one row must show the first, the other row the second.
    const bool tooShort = ViewGrab::showsText(
        image, QPointF(40, 100), pixelFont(view, 12), kGrey,
        QStringLiteral("Session is too short: (< 64 seconds)"), image.pixel(395, 295));
    QCOMPARE(tooShort, !curve);
    QCOMPARE(cyanIn(image, image.rect()) > 100, curve);
}

void TstSpectrumSummary::storedOrGivenBeats()
{
    SummaryFixture db;
    // Each source has its own bin, 6 stored and 16 or 24 given, so the position of the peak alone
    // tells which beats were used.
    const SessionId id = db.store(swing(200, 6, 50));
    SpectrumSummary view(&db.window.table, nullptr);

    view.update(id, {});
    QCOMPARE(peak(view), 6);
    // A list given is used instead of the stored column.
    view.update(id, points(swing(200, 16, 50)));
    QCOMPARE(peak(view), 16);
    // The same through the replay form, which names no session.
    view.update(points(swing(200, 24, 50)));
    QCOMPARE(peak(view), 24);
    QVERIFY(std::abs(view.averageMaximum() - view.averagePower()[24]) < 1e-6);

    // The printed report asks the static form for its own array.
    float out[SpectrumSummary::kValues];
    // Power is not negative, so -1 marks an entry that the call did not write; the last check then
    // shows that the array was filled to its end.
    std::fill(std::begin(out), std::end(out), -1.0f);
    SpectrumSummary::computeAveragePower(id, &db.window.table, out, {});
    QCOMPARE(int(std::max_element(std::begin(out), std::end(out)) - std::begin(out)), 6);
    QVERIFY(std::none_of(std::begin(out), std::end(out), [](float v) { return v < 0; }));
}

void TstSpectrumSummary::nothingToComputeLeavesTheValues()
{
    SummaryFixture db;
    const SessionId id = db.store(swing(200, 6, 50));
    // This session holds a peak at bin 9 before its beat column is set to NULL. Were those beats
    // still read, the peak would move from 6 to 9.
    const SessionId empty = db.store(swing(200, 9, 50));
    QVERIFY(PrimaryTable::updateDatabase(empty, {QStringLiteral("SampledIBI")}, {QVariant()},
                                         db.window.table.database()));
    SpectrumSummary view(&db.window.table, nullptr);
    view.update(id, {});
    const double maximum = view.averageMaximum();
    // An amplitude of 50 gives about 0.123 x 2500 = 307, so there is a real maximum to lose if the
    // later updates cleared the values.
    QVERIFY(maximum > 100);

    view.update(empty, {});
    QCOMPARE(peak(view), 6);
    QCOMPARE(view.averageMaximum(), maximum);
    view.update(SessionId::create(), {});
    QCOMPARE(peak(view), 6);
    QCOMPARE(view.averageMaximum(), maximum);
}

void TstSpectrumSummary::scaleOfTen()
{
    SpectrumSummary view(nullptr, nullptr);
    // 0.123 ms^2/Hz per ms^2 of swing: a maximum of about 37.2.
    view.update(points(swing(200, 10, 17.39)));
    // 17.39 squared is 302.4, times 0.123 is 37.2. The maximum has to lie between 30 and 40 for
    // the scale to end at 40.
    QVERIFY(view.averageMaximum() > 30 && view.averageMaximum() < 40);
    const QImage image = shown(view, QSize(400, 300));
    ViewGrab::save(image, QStringLiteral("spectrumaverage-scale"));
    const QRgb background = image.pixel(395, 5);
    // Plot area (30, 25), 390 x 250; T = 40, lines at y = 250 - m x 62.5 + 25.
    const QFont small = pixelFont(view, 8);
    const QStringList labels{"  10.0", "  20.0", "  30.0", "  40.0"};
    // The lines come out at y 212.5, 150, 87.5 and 25, truncated to whole rows for the pixel test.
    // x 200 lies near bin 28, far from the peak at bin 10, so the curve does not hide them.
    for (int m = 1; m <= 4; ++m) {
        const double y = 250 - m * 62.5 + 25;
        QVERIFY2(ViewGrab::showsText(image, QPointF(0, y + 3), small, kGrey, labels.at(m - 1),
                                     background),
                 qPrintable(labels.at(m - 1)));
        QVERIFY(!near(image.pixel(200, int(y)), QColor(background), 30));
    }
    // The peak at bin 10, x = 30 + 10 x 390/64, reaches v x 250/40 above the
    // baseline at 275.
    const int x = int(30 + 10 * 390 / 64.0);
    // x is 90 and, with a maximum of 37.2, the tip is at 275 - 232.5 = 42.5, row 42.
    const int top = int(275 - view.averageMaximum() * 250 / 40);
    // The tip is the outline's; the fill spreads below it.
    QVERIFY(darkIn(image, QRect(x - 1, top, 3, 3)) > 0);
    QCOMPARE(darkIn(image, QRect(x - 3, top - 8, 7, 5)), 0);
    QVERIFY(cyanIn(image, QRect(x - 2, top + 60, 5, 3)) > 0);
    // Frequency labels under the baseline: 0, 0.1 (half a step), 0.2 ... 0.8.
    const double step = 0.2 * 390;
    const QStringList axis{"0", "0.2", "0.4", "0.6", "0.8"};
    // The boxes start at x 21, 99, 177, 255 and 333; one for 1.0 would start at 411, outside the
    // 400 px frame.
    for (int k = 0; k < 5; ++k)
        QVERIFY2(ViewGrab::showsTextIn(image, QRectF(21 + k * step, 283, 20, 10), small, Qt::black,
                                       axis.at(k), background),
                 qPrintable(axis.at(k)));
    QVERIFY(ViewGrab::showsTextIn(image, QRectF(21 + step / 2, 283, 20, 10), small, Qt::black,
                                  QStringLiteral("0.1"), background));
}

void TstSpectrumSummary::maximumBelowOne()
{
    SpectrumSummary view(nullptr, nullptr);
    view.update(points(swing(200, 10, 1.8)));
    QVERIFY(view.averageMaximum() > 0.3 && view.averageMaximum() < 0.5);
    const QImage image = shown(view, QSize(400, 300));
    ViewGrab::save(image, QStringLiteral("spectrumaverage-below1"));
    const QRgb background = image.pixel(395, 5);
    // One line, at the top, labelled with the maximum; the curve is scaled to
    // the same maximum, so its peak touches that line.
    QVERIFY(ViewGrab::showsText(image, QPointF(0, 28), pixelFont(view, 8), kGrey,
                                QString::asprintf("%6.1lf", view.averageMaximum()), background));
    QVERIFY(!near(image.pixel(200, 25), QColor(background), 30));
    // A scale divided into quarters would have a line here, at row 212.
    QVERIFY(near(image.pixel(200, int(250 - 250 / 4.0 + 25)), QColor(background), 4));
    const int x = int(30 + 10 * 390 / 64.0);
    QVERIFY(darkIn(image, QRect(x - 1, 25, 3, 3)) > 0);
    QVERIFY(cyanIn(image, QRect(x - 2, 25 + 60, 5, 3)) > 0);
}

void TstSpectrumSummary::lastValueIsNotDrawn()
{
    // Swinging near 1 Hz puts the peak into the last value. A frame 2570 px
    // wide brings its x (30 + 63 x 40 = 2550) into sight.
    SpectrumSummary view(nullptr, nullptr);
    view.update(points(swing(200, 63, 20)));
    QCOMPARE(peak(view), 63);
    const QImage image = shown(view, QSize(2570, 300));
    ViewGrab::save(image.copy(2300, 0, 270, 300), QStringLiteral("spectrumaverage-lastvalue"));
    const double v62 = view.averagePower()[62];
    QVERIFY(v62 > view.averageMaximum() / 10);
    // Value 62 at x 2510 is drawn; the polygon then drops to the baseline at
    // x 2550, where value 63 would have stood at the top.
    const double scale = std::ceil(view.averageMaximum() / 10) * 10;
    const int y62 = int(275 - v62 * 250 / scale);
    QVERIFY(cyanIn(image, QRect(2509, y62 + 2, 3, 3)) > 0);
    // The area ends at row 272, short of the baseline at 275, because the falling edge of the
    // polygon reaches the baseline in this very column.
    QCOMPARE(cyanIn(image, QRect(2550, 25, 1, 248)), 0);
    QCOMPARE(cyanIn(image, QRect(2551, 25, 19, 250)), 0);
}

void TstSpectrumSummary::resetAndTinyFrame()
{
    SpectrumSummary view(nullptr, nullptr);
    view.update(points(swing(200, 10, 20)));
    QVERIFY(view.averageMaximum() > 0);
    // A frame too small for a plot area paints without a curve.
    QImage image = shown(view, QSize(8, 40));
    // The plot area is the frame less 10 px in width and 50 in height (390 x 250 for 400 x 300),
    // so 8 x 40 leaves both negative. Beats are loaded, so the missing curve is due to the size.
    QCOMPARE(cyanIn(image, image.rect()), 0);

    view.reset();
    QCOMPARE(view.averageMaximum(), 0.0);
    QVERIFY(std::all_of(view.averagePower(), view.averagePower() + SpectrumSummary::kValues,
                        [](float v) { return v == 0; }));
    image = shown(view, QSize(400, 300));
    QVERIFY(ViewGrab::showsText(image, QPointF(40, 100), pixelFont(view, 12), kGrey,
                                QStringLiteral("Session is too short: (< 64 seconds)"),
                                image.pixel(395, 295)));
}

QTEST_MAIN(TstSpectrumSummary)
#include "tst_spectrumsummary.moc"
