// The power-of-two transform against Eigen's default engine, which it must
// equal value for value: every length the spectra use (the live window, the
// chirp transforms of whole recordings), forward and inverse, real and
// complex inputs, and the powers of real ones; inputs that are not finite
// are left to the engine. All of it with the baseline and the AVX2 build of
// the loops.

#include "coherence/radixtransform.h"
#include "loopbuilds.h"

#include <QtTest>

#include <unsupported/Eigen/FFT>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

using Merivo::Spectrum::RadixTransform;
using Complex = std::complex<double>;

class TstRadixTransform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void lengthsTaken_data();
    void lengthsTaken();
    void equalsTheEngine_data();
    void equalsTheEngine();
    void powersEqualTheEngine_data();
    void powersEqualTheEngine();
    void nonFiniteInputIsRefused_data();
    void nonFiniteInputIsRefused();
};

void TstRadixTransform::initTestCase_data()
{
    KyTest::addLoopBuilds();
}

void TstRadixTransform::init()
{
    QFETCH_GLOBAL(bool, wideLoops);
    if (!KyTest::useLoopBuild(wideLoops))
        QSKIP("The processor has no AVX2.");
}

void TstRadixTransform::lengthsTaken_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("taken");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("2") << 2 << true;
    QTest::newRow("128") << 128 << true;
    QTest::newRow("96") << 96 << false;
    QTest::newRow("129") << 129 << false;
    QTest::newRow("16384") << 16384 << true;
}

void TstRadixTransform::lengthsTaken()
{
    QFETCH(int, n);
    QFETCH(bool, taken);
    QCOMPARE(RadixTransform::handles(size_t(n)), taken);
}

void TstRadixTransform::equalsTheEngine_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("inverse");
    QTest::addColumn<bool>("real");
    // Odd and even powers of two: the engine ends with a radix-2 stage or not.
    for (int n : {2, 4, 8, 32, 128, 512, 2048, 16384, 32768}) {
        QTest::addRow("%d forward, real", n) << n << false << true;
        QTest::addRow("%d forward, complex", n) << n << false << false;
        QTest::addRow("%d inverse, complex", n) << n << true << false;
    }
}

void TstRadixTransform::equalsTheEngine()
{
    QFETCH(int, n);
    QFETCH(bool, inverse);
    QFETCH(bool, real);
    const size_t size = size_t(n);
    std::mt19937 random(unsigned(n) * 2 + (inverse ? 1 : 0));
    std::uniform_real_distribution<double> value(-500, 500);
    std::vector<double> values(size);
    std::vector<Complex> input(size);
    for (size_t i = 0; i < size; ++i) {
        values[i] = value(random);
        input[i] = Complex(values[i], real ? 0.0 : value(random));
    }
    // Exact zeros and repeated values, as centred windows hold.
    input[0] = Complex(0.0, real ? 0.0 : input[0].imag());
    values[0] = 0;

    Eigen::FFT<double> engine(Eigen::FFT<double>::impl_type(), Eigen::FFT<double>::Unscaled);
    std::vector<Complex> expected(size);
    if (inverse)
        engine.inv(expected.data(), input.data(), Eigen::Index(size));
    else
        engine.fwd(expected.data(), input.data(), Eigen::Index(size));

    RadixTransform transform(size, inverse);
    std::vector<Complex> actual(size);
    QVERIFY(real ? transform.runReal(values.data(), actual.data())
                 : transform.run(input.data(), actual.data()));
    for (size_t k = 0; k < size; ++k) {
        // Equal as values: only the sign of a zero may differ, where the
        // engine multiplies the zero imaginary parts of a real input.
        QVERIFY2(actual[k].real() == expected[k].real() && actual[k].imag() == expected[k].imag(),
                 qPrintable(QStringLiteral("bin %1: %2%3i, engine %4%5i")
                                .arg(k)
                                .arg(actual[k].real(), 0, 'g', 17)
                                .arg(actual[k].imag(), 0, 'g', 17)
                                .arg(expected[k].real(), 0, 'g', 17)
                                .arg(expected[k].imag(), 0, 'g', 17)));
    }
}

void TstRadixTransform::powersEqualTheEngine_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("magnitude");
    QTest::addColumn<double>("scale");
    // The spectra's scale n/2 · n is a power of two; tiny values give
    // subnormal powers, where a product and a quotient could round apart.
    for (int n : {2, 8, 128, 2048}) {
        const double spectra = n / 2.0 * n;
        QTest::addRow("%d, spectra's scale", n) << n << 500.0 << spectra;
        QTest::addRow("%d, subnormal powers", n) << n << 1e-160 << spectra;
        QTest::addRow("%d, scale 3", n) << n << 500.0 << 3.0;
    }
}

void TstRadixTransform::powersEqualTheEngine()
{
    QFETCH(int, n);
    QFETCH(double, magnitude);
    QFETCH(double, scale);
    const size_t size = size_t(n);
    std::mt19937 random{unsigned(n)};
    std::uniform_real_distribution<double> value(-magnitude, magnitude);
    std::vector<double> values(size);
    std::vector<Complex> input(size);
    for (size_t i = 0; i < size; ++i) {
        values[i] = value(random);
        input[i] = Complex(values[i], 0.0);
    }
    Eigen::FFT<double> engine(Eigen::FFT<double>::impl_type(), Eigen::FFT<double>::Unscaled);
    std::vector<Complex> bins(size);
    engine.fwd(bins.data(), input.data(), Eigen::Index(size));

    RadixTransform transform(size, false);
    std::vector<double> powers(size);
    QVERIFY(transform.realPowers(values.data(), scale, powers.data()));
    for (size_t k = 0; k < size; ++k) {
        const double expected = std::norm(bins[k]) / scale;
        QVERIFY2(powers[k] == expected, qPrintable(QStringLiteral("bin %1: %2, engine %3")
                                                       .arg(k)
                                                       .arg(powers[k], 0, 'g', 17)
                                                       .arg(expected, 0, 'g', 17)));
    }
}

void TstRadixTransform::nonFiniteInputIsRefused_data()
{
    QTest::addColumn<double>("bad");
    QTest::addColumn<bool>("real");
    QTest::newRow("infinity, real") << std::numeric_limits<double>::infinity() << true;
    QTest::newRow("NaN, real") << std::numeric_limits<double>::quiet_NaN() << true;
    QTest::newRow("infinity, complex") << -std::numeric_limits<double>::infinity() << false;
    QTest::newRow("NaN, complex") << std::numeric_limits<double>::quiet_NaN() << false;
}

void TstRadixTransform::nonFiniteInputIsRefused()
{
    QFETCH(double, bad);
    QFETCH(bool, real);
    std::vector<double> values(64, 1.0);
    values[37] = bad;
    std::vector<Complex> input(64, Complex(1.0, 2.0));
    input[37] = Complex(1.0, bad);
    std::vector<Complex> out(64);
    RadixTransform transform(64, false);
    QVERIFY(!(real ? transform.runReal(values.data(), out.data())
                   : transform.run(input.data(), out.data())));
}

QTEST_GUILESS_MAIN(TstRadixTransform)
#include "tst_radixtransform.moc"
