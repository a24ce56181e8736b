#include "coherence/radixtransform.h"

#include "coherence/widebuild.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Merivo {
namespace Spectrum {

namespace {

// Before a loop whose iterations touch different values: the compiler may
// then run several at once without checking that they do not overlap.
#if defined(__clang__)
#define KY_INDEPENDENT_ITERATIONS _Pragma("clang loop vectorize(assume_safety)")
#else
#define KY_INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#endif

bool processorHasAvx2()
{
#if KY_HAS_WIDE_BUILD
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool g_hasAvx2 = processorHasAvx2();
std::atomic<bool> g_wide{g_hasAvx2};

// The product x · w of the value x at `at` and a twiddle, formed as the
// engine forms it. Of a real x the terms with its imaginary part, 0, drop
// out: that changes no value, but perhaps the sign of a zero.
template <bool RealInput>
KY_LOOP_BODY void product(const double *r, const double *i, size_t at, double wr, double wi,
                          double &pr, double &pi)
{
    if (RealInput) {
        pr = r[at] * wr;
        pi = r[at] * wi;
    } else {
        pr = r[at] * wr - i[at] * wi;
        pi = r[at] * wi + i[at] * wr;
    }
}

// The radix-4 butterflies k = 0 .. m − 1 of one block of 4m values, in
// place, every part formed as the engine forms it. The quarter turn s4 of
// the difference d is (d.imag, −d.real) forward, and outputs 1 and 3 are
// s5 + s4 and s5 − s4; turned the other way, for the inverse, the two
// outputs trade places. With RealInput the imaginary parts are taken as 0
// and not read.
template <bool Inverse, bool RealInput>
KY_LOOP_BODY void radix4(double *__restrict r, double *__restrict i, size_t m,
                         const double *__restrict wr, const double *__restrict wi)
{
    const size_t one = Inverse ? 3 * m : m;
    const size_t three = Inverse ? m : 3 * m;
    // Butterfly k touches the values k, k + m, k + 2m and k + 3m alone.
    KY_INDEPENDENT_ITERATIONS
    for (size_t k = 0; k < m; ++k) {
        double s0r, s0i, s1r, s1i, s2r, s2i;
        product<RealInput>(r, i, k + m, wr[k], wi[k], s0r, s0i);
        product<RealInput>(r, i, k + 2 * m, wr[k + m], wi[k + m], s1r, s1i);
        product<RealInput>(r, i, k + 3 * m, wr[k + 2 * m], wi[k + 2 * m], s2r, s2i);
        const double x0i = RealInput ? 0.0 : i[k];
        const double s5r = r[k] - s1r;
        const double s5i = x0i - s1i;
        const double f0r = r[k] + s1r;
        const double f0i = x0i + s1i;
        const double s3r = s0r + s2r;
        const double s3i = s0i + s2i;
        const double dr = s0r - s2r;
        const double di = s0i - s2i;
        r[k + 2 * m] = f0r - s3r;
        i[k + 2 * m] = f0i - s3i;
        r[k] = f0r + s3r;
        i[k] = f0i + s3i;
        r[k + one] = s5r + di;
        i[k + one] = s5i - dr;
        r[k + three] = s5r - di;
        i[k + three] = s5i + dr;
    }
}

#if KY_HAS_WIDE_BUILD
// radix4<Inverse, false> for a span of a multiple of 4, four butterflies at
// a time, in AVX2.
template <bool Inverse>
KY_WIDE_BUILD inline void radix4Wide(double *r, double *i, size_t m, const double *wr,
                                     const double *wi)
{
    const size_t one = Inverse ? 3 * m : m;
    const size_t three = Inverse ? m : 3 * m;
    for (size_t k = 0; k < m; k += 4) {
        __m256d s[3][2];
        for (size_t j = 0; j < 3; ++j) {
            const __m256d xr = _mm256_loadu_pd(r + k + (j + 1) * m);
            const __m256d xi = _mm256_loadu_pd(i + k + (j + 1) * m);
            const __m256d tr = _mm256_loadu_pd(wr + k + j * m);
            const __m256d ti = _mm256_loadu_pd(wi + k + j * m);
            s[j][0] = _mm256_sub_pd(_mm256_mul_pd(xr, tr), _mm256_mul_pd(xi, ti));
            s[j][1] = _mm256_add_pd(_mm256_mul_pd(xr, ti), _mm256_mul_pd(xi, tr));
        }
        const __m256d x0r = _mm256_loadu_pd(r + k);
        const __m256d x0i = _mm256_loadu_pd(i + k);
        const __m256d s5r = _mm256_sub_pd(x0r, s[1][0]);
        const __m256d s5i = _mm256_sub_pd(x0i, s[1][1]);
        const __m256d f0r = _mm256_add_pd(x0r, s[1][0]);
        const __m256d f0i = _mm256_add_pd(x0i, s[1][1]);
        const __m256d s3r = _mm256_add_pd(s[0][0], s[2][0]);
        const __m256d s3i = _mm256_add_pd(s[0][1], s[2][1]);
        const __m256d dr = _mm256_sub_pd(s[0][0], s[2][0]);
        const __m256d di = _mm256_sub_pd(s[0][1], s[2][1]);
        _mm256_storeu_pd(r + k + 2 * m, _mm256_sub_pd(f0r, s3r));
        _mm256_storeu_pd(i + k + 2 * m, _mm256_sub_pd(f0i, s3i));
        _mm256_storeu_pd(r + k, _mm256_add_pd(f0r, s3r));
        _mm256_storeu_pd(i + k, _mm256_add_pd(f0i, s3i));
        _mm256_storeu_pd(r + k + one, _mm256_add_pd(s5r, di));
        _mm256_storeu_pd(i + k + one, _mm256_sub_pd(s5i, dr));
        _mm256_storeu_pd(r + k + three, _mm256_sub_pd(s5r, di));
        _mm256_storeu_pd(i + k + three, _mm256_add_pd(s5i, dr));
    }
}
#endif

// The radix-4 butterflies of every block of a stage. The span 2 of the
// deepest radix-4 stage is made a constant, so that the two butterflies of
// a block run side by side without a loop around them.
template <bool Wide, bool Inverse, bool RealInput>
KY_LOOP_BODY void radix4Blocks(double *re, double *im, size_t blocks, size_t m, const double *wr,
                               const double *wi)
{
#if KY_HAS_WIDE_BUILD
    if constexpr (Wide && !RealInput) {
        if (m % 4 == 0) {
            for (size_t b = 0; b < blocks; ++b)
                radix4Wide<Inverse>(re + 4 * m * b, im + 4 * m * b, m, wr, wi);
            return;
        }
    }
#endif
    if (m == 2) {
        for (size_t b = 0; b < blocks; ++b)
            radix4<Inverse, RealInput>(re + 8 * b, im + 8 * b, 2, wr, wi);
        return;
    }
    for (size_t b = 0; b < blocks; ++b)
        radix4<Inverse, RealInput>(re + 4 * m * b, im + 4 * m * b, m, wr, wi);
}

} // namespace

bool RadixTransform::wideLoops()
{
    return g_wide.load(std::memory_order_relaxed);
}

void RadixTransform::setWideLoops(bool on)
{
    g_wide.store(on && g_hasAvx2, std::memory_order_relaxed);
}

bool RadixTransform::handles(size_t n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

RadixTransform::RadixTransform(size_t n, bool inverse)
    : m_n(n)
    , m_inverse(inverse)
    , m_re(n)
    , m_im(n)
{
    // The engine's own table, so that the twiddles are its values.
    Eigen::internal::kiss_cpx_fft<double> engine;
    engine.make_twiddles(int(n), inverse);
    engine.factorize(int(n));
    const std::vector<Complex> &table = engine.m_twiddles;
    const size_t stages = engine.m_stageRadix.size();

    // Where the engine's recursion puts each input: at stage s it splits
    // into `radix` sub-transforms of the inputs `stride` apart.
    m_order.resize(n);
    struct Leaves
    {
        const Eigen::internal::kiss_cpx_fft<double> &engine;
        std::vector<size_t> &order;
        void place(size_t stage, size_t out, size_t in, size_t stride) const
        {
            const size_t p = size_t(engine.m_stageRadix[stage]);
            const size_t m = size_t(engine.m_stageRemainder[stage]);
            for (size_t j = 0; j < p; ++j) {
                if (m > 1)
                    place(stage + 1, out + j * m, in + j * stride, stride * p);
                else
                    order[out + j] = in + j * stride;
            }
        }
    };
    Leaves{engine, m_order}.place(0, 0, 0, 1);

    // The engine combines stage s after all deeper ones, in blocks of
    // radix · span values, with twiddle k · j · stride for output j.
    std::vector<size_t> strides(stages, 1);
    for (size_t s = 1; s < stages; ++s)
        strides[s] = strides[s - 1] * size_t(engine.m_stageRadix[s - 1]);
    for (size_t s = stages; s-- > 0;) {
        Stage stage;
        stage.radix = engine.m_stageRadix[s];
        stage.span = size_t(engine.m_stageRemainder[s]);
        stage.blocks = strides[s];
        for (int j = 1; j < stage.radix; ++j) {
            for (size_t k = 0; k < stage.span; ++k) {
                const Complex w = table[k * size_t(j) * strides[s]];
                stage.twiddleRe.push_back(w.real());
                stage.twiddleIm.push_back(w.imag());
            }
        }
        m_stages.push_back(std::move(stage));
    }
    m_pairedFirstStages = stages >= 2 && m_stages[0].radix == 2 && m_stages[1].radix == 4 &&
                          m_stages[1].span == 2 && n % 16 == 0;
}

bool RadixTransform::run(const Complex *in, Complex *out)
{
    for (size_t i = 0; i < m_n; ++i) {
        const Complex v = in[m_order[i]];
        m_re[i] = v.real();
        m_im[i] = v.imag();
    }
    wideLoops() ? butterfliesWide(0, false) : butterfliesBaseline(0, false);
    store(out);
    return finiteSum();
}

bool RadixTransform::runReal(const double *in, Complex *out)
{
    const bool finite = wideLoops() ? transformRealWide(in) : transformRealBaseline(in);
    store(out);
    return finite;
}

bool RadixTransform::realPowers(const double *in, double scale, double *out)
{
    const bool wide = wideLoops();
    if (!(wide ? transformRealWide(in) : transformRealBaseline(in)))
        return false;
    wide ? powersWide(scale, out) : powersBaseline(scale, out);
    return true;
}

KY_LOOP_BODY void RadixTransform::powers(double scale, double *out) const
{
    const double *const re = m_re.data();
    const double *const im = m_im.data();
    // Dividing by a power of two, as the spectra's n/2 · n is, rounds the
    // same exact quotient as multiplying by its reciprocal, which is exact:
    // the product is the quotient to the bit, without the divider's cost.
    int exponent = 0;
    if (std::frexp(scale, &exponent) == 0.5) {
        const double reciprocal = 1.0 / scale;
        for (size_t k = 0; k < m_n; ++k)
            out[k] = (re[k] * re[k] + im[k] * im[k]) * reciprocal;
        return;
    }
    for (size_t k = 0; k < m_n; ++k)
        out[k] = (re[k] * re[k] + im[k] * im[k]) / scale;
}

template <bool Wide>
KY_LOOP_BODY bool RadixTransform::transformReal(const double *in)
{
#if KY_HAS_WIDE_BUILD
    if (Wide && m_pairedFirstStages) {
        firstStagesWide(in);
        butterflies<Wide>(2, false);
        return finiteSum();
    }
#endif
    // The deepest stage sees real values only: when it pairs neighbours
    // (radix 2, twiddle 1), its sums and differences are real too, and
    // everything the engine adds to them is an exact zero. The first radix-4
    // stage then takes real inputs and fills in the imaginary parts.
    const Stage &first = m_stages.front();
    size_t realStage = 0;
    if (first.radix == 2 && first.span == 1) {
        for (size_t i = 0; i < m_n; i += 2) {
            const double a = in[m_order[i]];
            const double b = in[m_order[i + 1]];
            m_re[i] = a + b;
            m_re[i + 1] = a - b;
        }
        realStage = 1;
    } else {
        for (size_t i = 0; i < m_n; ++i)
            m_re[i] = in[m_order[i]];
    }
    if (realStage < m_stages.size() && m_stages[realStage].radix == 4) {
        butterflies<Wide>(realStage, true);
    } else {
        std::fill(m_im.begin(), m_im.end(), 0.0);
        butterflies<Wide>(realStage, false);
    }
    return finiteSum();
}

template <bool Wide>
KY_LOOP_BODY void RadixTransform::butterflies(size_t firstStage, bool realInput)
{
    double *const re = m_re.data();
    double *const im = m_im.data();
    for (size_t s = firstStage; s < m_stages.size(); ++s) {
        const Stage &stage = m_stages[s];
        const size_t m = stage.span;
        const size_t size = size_t(stage.radix) * m;
        const double *wr = stage.twiddleRe.data();
        const double *wi = stage.twiddleIm.data();
        const bool real = realInput && s == firstStage;
        if (stage.radix == 2) {
            for (size_t b = 0; b < stage.blocks; ++b) {
                double *const r = re + b * size;
                double *const i = im + b * size;
                KY_INDEPENDENT_ITERATIONS
                for (size_t k = 0; k < m; ++k) {
                    const double tr = r[k + m] * wr[k] - i[k + m] * wi[k];
                    const double ti = r[k + m] * wi[k] + i[k + m] * wr[k];
                    r[k + m] = r[k] - tr;
                    i[k + m] = i[k] - ti;
                    r[k] += tr;
                    i[k] += ti;
                }
            }
        } else if (m_inverse) {
            real ? radix4Blocks<Wide, true, true>(re, im, stage.blocks, m, wr, wi)
                 : radix4Blocks<Wide, true, false>(re, im, stage.blocks, m, wr, wi);
        } else {
            real ? radix4Blocks<Wide, false, true>(re, im, stage.blocks, m, wr, wi)
                 : radix4Blocks<Wide, false, false>(re, im, stage.blocks, m, wr, wi);
        }
    }
}

// The entry points of both builds.
#define KY_LOOP_BUILDS(Suffix, Target, Wide)                                                       \
    Target bool RadixTransform::transformReal##Suffix(const double *in)                            \
    {                                                                                              \
        return transformReal<Wide>(in);                                                            \
    }                                                                                              \
    Target void RadixTransform::butterflies##Suffix(size_t firstStage, bool realInput)             \
    {                                                                                              \
        butterflies<Wide>(firstStage, realInput);                                                  \
    }                                                                                              \
    Target void RadixTransform::powers##Suffix(double scale, double *out) const                    \
    {                                                                                              \
        powers(scale, out);                                                                        \
    }

KY_LOOP_BUILDS(Baseline, , false)
KY_LOOP_BUILDS(Wide, KY_WIDE_BUILD, true)

#if KY_HAS_WIDE_BUILD
namespace {

// The lanes of v into the slots s, s + 1, s + 8, s + 9.
KY_WIDE_BUILD inline void storeSlots(double *s, __m256d v)
{
    _mm_storeu_pd(s, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(s + 8, _mm256_extractf128_pd(v, 1));
}

} // namespace

// Lane l of a vector holds butterfly k = l mod 2 of block 2q + l / 2 of the
// radix-4 stage, whose value j sits in slot 8 · block + k + 2j: the slots
// s, s + 1, s + 8, s + 9 for s = 16q + 2j. Slots 2p and 2p + 1 hold the sum
// and the difference of the radix-2 stage's pair p, the inputs o_p and
// o_p + n/2. Every lane forms its values as radix4<·, true> does.
KY_WIDE_BUILD void RadixTransform::firstStagesWide(const double *in)
{
    const size_t half = m_n / 2;
    const Stage &stage = m_stages[1];
    const double *const wr = stage.twiddleRe.data();
    const double *const wi = stage.twiddleIm.data();
    // Twiddles k = 0, 1 of j = 1, 2, 3, for both blocks.
    __m256d twr[3];
    __m256d twi[3];
    for (int j = 0; j < 3; ++j) {
        twr[j] = _mm256_broadcast_pd(reinterpret_cast<const __m128d *>(wr + 2 * j));
        twi[j] = _mm256_broadcast_pd(reinterpret_cast<const __m128d *>(wi + 2 * j));
    }
    const __m256d zero = _mm256_setzero_pd();
    const size_t one = m_inverse ? 3 : 1;
    const size_t three = m_inverse ? 1 : 3;
    double *const re = m_re.data();
    double *const im = m_im.data();
    const size_t *const order = m_order.data();
    for (size_t q = 0; q < m_n / 16; ++q) {
        __m256d x[4];
        for (size_t j = 0; j < 4; ++j) {
            const size_t a = order[2 * (8 * q + j)];
            const size_t b = order[2 * (8 * q + 4 + j)];
            const __m256d first = _mm256_insertf128_pd(
                _mm256_castpd128_pd256(_mm_loaddup_pd(in + a)), _mm_loaddup_pd(in + b), 1);
            const __m256d second =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loaddup_pd(in + a + half)),
                                     _mm_loaddup_pd(in + b + half), 1);
            x[j] = _mm256_blend_pd(_mm256_add_pd(first, second), _mm256_sub_pd(first, second), 0xA);
        }
        const __m256d s0r = _mm256_mul_pd(x[1], twr[0]);
        const __m256d s0i = _mm256_mul_pd(x[1], twi[0]);
        const __m256d s1r = _mm256_mul_pd(x[2], twr[1]);
        const __m256d s1i = _mm256_mul_pd(x[2], twi[1]);
        const __m256d s2r = _mm256_mul_pd(x[3], twr[2]);
        const __m256d s2i = _mm256_mul_pd(x[3], twi[2]);
        const __m256d s5r = _mm256_sub_pd(x[0], s1r);
        const __m256d s5i = _mm256_sub_pd(zero, s1i);
        const __m256d f0r = _mm256_add_pd(x[0], s1r);
        const __m256d f0i = _mm256_add_pd(zero, s1i);
        const __m256d s3r = _mm256_add_pd(s0r, s2r);
        const __m256d s3i = _mm256_add_pd(s0i, s2i);
        const __m256d dr = _mm256_sub_pd(s0r, s2r);
        const __m256d di = _mm256_sub_pd(s0i, s2i);
        storeSlots(re + 16 * q + 2 * 2, _mm256_sub_pd(f0r, s3r));
        storeSlots(im + 16 * q + 2 * 2, _mm256_sub_pd(f0i, s3i));
        storeSlots(re + 16 * q + 2 * 0, _mm256_add_pd(f0r, s3r));
        storeSlots(im + 16 * q + 2 * 0, _mm256_add_pd(f0i, s3i));
        storeSlots(re + 16 * q + 2 * one, _mm256_add_pd(s5r, di));
        storeSlots(im + 16 * q + 2 * one, _mm256_sub_pd(s5i, dr));
        storeSlots(re + 16 * q + 2 * three, _mm256_sub_pd(s5r, di));
        storeSlots(im + 16 * q + 2 * three, _mm256_add_pd(s5i, dr));
    }
}
#endif

bool RadixTransform::finiteSum() const
{
    return std::isfinite(m_re[0]) && std::isfinite(m_im[0]);
}

void RadixTransform::store(Complex *out) const
{
    for (size_t k = 0; k < m_n; ++k)
        out[k] = Complex(m_re[k], m_im[k]);
}

} // namespace Spectrum
} // namespace Merivo
