#include "coherence/radixtransform.h"

#include <unsupported/Eigen/FFT>

#include <cmath>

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
    bool finite = true;
    for (size_t i = 0; i < m_n; ++i) {
        const Complex v = in[m_order[i]];
        finite = finite && std::isfinite(v.real()) && std::isfinite(v.imag());
        out[i] = v;
    }
    if (!finite)
        return false;
    butterflies(out, 0);
    return true;
}

bool RadixTransform::runReal(const double *in, Complex *out) const
{
    bool finite = true;
    for (size_t i = 0; i < m_n; ++i)
        finite = finite && std::isfinite(in[i]);
    if (!finite)
        return false;
    // The deepest stage sees real values only: when it pairs neighbours
    // (radix 2, no twiddles), its sums and differences are real too, and
    // everything the engine adds to them is an exact zero.
    const Stage &first = m_stages.front();
    if (first.radix != 2 || first.span != 1) {
        for (size_t i = 0; i < m_n; ++i)
            out[i] = Complex(in[m_order[i]], 0.0);
        butterflies(out, 0);
        return true;
    }
    for (size_t i = 0; i < m_n; i += 2) {
        const double a = in[m_order[i]];
        const double b = in[m_order[i + 1]];
        out[i] = Complex(a + b, 0.0);
        out[i + 1] = Complex(a - b, 0.0);
    }
    butterflies(out, 1);
    return true;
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
            for (size_t k = 0; k < m; ++k) {
                Complex s0 = f[k + m];
                Complex s1 = f[k + 2 * m];
                Complex s2 = f[k + 3 * m];
                if (k > 0) {
                    const Complex *tw = &stage.twiddles[3 * (k - 1)];
                    s0 = times(s0, tw[0]);
                    s1 = times(s1, tw[1]);
                    s2 = times(s2, tw[2]);
                }
                const Complex s5 = f[k] - s1;
                const Complex f0 = f[k] + s1;
                const Complex s3 = s0 + s2;
                const Complex d = s0 - s2;
                const Complex s4(d.imag() * m_rotation, -d.real() * m_rotation);
                f[k + 2 * m] = f0 - s3;
                f[k] = f0 + s3;
                f[k + m] = s5 + s4;
                f[k + 3 * m] = s5 - s4;
            }
        }
    }
}

} // namespace Spectrum
} // namespace Merivo
