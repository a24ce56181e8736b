#include "coherence/radixtransform.h"

#include <unsupported/Eigen/FFT>

#include <cmath>
#include <cstring>

namespace Merivo {
namespace Spectrum {

namespace {

using Complex = RadixTransform::Complex;

// The product as the compiler forms a complex product before its NaN
// check, which finite values never reach.
inline Complex times(Complex a, Complex b)
{
    return Complex(a.real() * b.real() - a.imag() * b.imag(),
                   a.real() * b.imag() + a.imag() * b.real());
}

// A complex value as a pair of doubles in one vector register: sums and
// products of pairs are those of their parts, each rounded as alone.
typedef double Pair __attribute__((vector_size(16)));

// A complex number may be read as its two parts, real first.
inline Pair load(const Complex *c)
{
    Pair p;
    std::memcpy(&p, reinterpret_cast<const double *>(c), sizeof p);
    return p;
}

inline void store(Complex *c, Pair p)
{
    std::memcpy(reinterpret_cast<double *>(c), &p, sizeof p);
}

inline Pair swapped(Pair p)
{
    return __builtin_shufflevector(p, p, 1, 0);
}

// `times` on pairs: (ar·br + −(ai·bi), ai·br + ar·bi), the same roundings
// in the same order, a difference being the sum with the negated term.
inline Pair times(Pair a, Pair b)
{
    const Pair real = {b[0], b[0]};
    const Pair imag = {b[1], b[1]};
    const Pair sign = {-1.0, 1.0};
    return a * real + swapped(a) * imag * sign;
}

} // namespace

bool RadixTransform::handles(size_t n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

RadixTransform::RadixTransform(size_t n, bool inverse)
    : m_n(n)
    , m_rotation(inverse ? -1.0 : 1.0)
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
        for (size_t k = 1; k < stage.span; ++k)
            for (int j = 1; j < stage.radix; ++j)
                stage.twiddles.push_back(table[k * size_t(j) * strides[s]]);
        m_stages.push_back(std::move(stage));
    }
}

bool RadixTransform::run(const Complex *in, Complex *out) const
{
    for (size_t i = 0; i < m_n; ++i)
        out[i] = in[m_order[i]];
    butterflies(out, 0);
    return finiteSum(out);
}

bool RadixTransform::runReal(const double *in, Complex *out) const
{
    // The deepest stage sees real values only: when it pairs neighbours
    // (radix 2, no twiddles), its sums and differences are real too, and
    // everything the engine adds to them is an exact zero.
    const Stage &first = m_stages.front();
    if (first.radix != 2 || first.span != 1) {
        for (size_t i = 0; i < m_n; ++i)
            out[i] = Complex(in[m_order[i]], 0.0);
        butterflies(out, 0);
        return finiteSum(out);
    }
    for (size_t i = 0; i < m_n; i += 2) {
        const double a = in[m_order[i]];
        const double b = in[m_order[i + 1]];
        out[i] = Complex(a + b, 0.0);
        out[i + 1] = Complex(a - b, 0.0);
    }
    butterflies(out, 1);
    return finiteSum(out);
}

bool RadixTransform::finiteSum(const Complex *out)
{
    // Bin 0 is the sum of all inputs, formed by additions alone: an input
    // that is infinite or NaN leaves it infinite or NaN.
    return std::isfinite(out[0].real()) && std::isfinite(out[0].imag());
}

void RadixTransform::butterflies(Complex *out, size_t firstStage) const
{
    for (size_t s = firstStage; s < m_stages.size(); ++s) {
        const Stage &stage = m_stages[s];
        const size_t m = stage.span;
        const size_t size = size_t(stage.radix) * m;
        for (size_t b = 0; b < stage.blocks; ++b) {
            Complex *f = out + b * size;
            if (stage.radix == 2) {
                for (size_t k = 0; k < m; ++k) {
                    const Complex t = k == 0 ? f[m] : times(f[m + k], stage.twiddles[k - 1]);
                    f[m + k] = f[k] - t;
                    f[k] += t;
                }
                continue;
            }
            // The quarter turn of d: (d.imag · r, −d.real · r).
            const Pair turn = {m_rotation, -m_rotation};
            for (size_t k = 0; k < m; ++k) {
                Pair s0 = load(f + k + m);
                Pair s1 = load(f + k + 2 * m);
                Pair s2 = load(f + k + 3 * m);
                if (k > 0) {
                    const Complex *tw = &stage.twiddles[3 * (k - 1)];
                    s0 = times(s0, load(tw));
                    s1 = times(s1, load(tw + 1));
                    s2 = times(s2, load(tw + 2));
                }
                const Pair fk = load(f + k);
                const Pair s5 = fk - s1;
                const Pair f0 = fk + s1;
                const Pair s3 = s0 + s2;
                const Pair d = s0 - s2;
                const Pair s4 = swapped(d) * turn;
                store(f + k + 2 * m, f0 - s3);
                store(f + k, f0 + s3);
                store(f + k + m, s5 + s4);
                store(f + k + 3 * m, s5 - s4);
            }
        }
    }
}

} // namespace Spectrum
} // namespace Merivo
