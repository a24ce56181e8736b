#pragma once

// The unscaled DFT of a power-of-two length, computed as Eigen's default
// (KISS) engine computes it: the same radix-4 stages with a last radix-2
// stage, the same twiddle table and the same arithmetic in the same order,
// so every output equals the engine's to the bit. It runs the stages as
// loops over precomputed per-stage twiddles instead of the engine's
// recursion, per-call plan look-up and checked complex products.

#include <complex>
#include <cstddef>
#include <vector>

namespace Merivo {
namespace Spectrum {

class RadixTransform
{
public:
    using Complex = std::complex<double>;

    // True for the lengths this transform takes: powers of two from 2.
    static bool handles(size_t n);

    RadixTransform(size_t n, bool inverse);

    size_t length() const { return m_n; }

    // out = DFT(in), in and out n values each and not overlapping. Returns
    // false, with out unspecified, when an input is not finite (or the sum
    // of all overflows): the engine's checked products then recover
    // infinities where plain ones give NaN, so such inputs go to the engine
    // itself.
    bool run(const Complex *in, Complex *out) const;
    // The same for real inputs (imaginary parts 0).
    bool runReal(const double *in, Complex *out) const;

private:
    struct Stage
    {
        int radix;
        size_t span;   // values per sub-transform combined by a butterfly
        size_t blocks; // butterflies groups in one pass
        // Twiddles for k = 1 .. span − 1 (k = 0 multiplies by exactly 1),
        // radix − 1 of them per k.
        std::vector<Complex> twiddles;
    };

    // Runs the stages from `firstStage` on, in place.
    void butterflies(Complex *out, size_t firstStage) const;
    // Whether the transform's bin 0 is finite, as it is just when every
    // input is (short of an overflow).
    static bool finiteSum(const Complex *out);

    size_t m_n;
    double m_rotation;           // +1 forward, −1 inverse: the radix-4 quarter turn
    std::vector<size_t> m_order; // input index of each leaf slot
    std::vector<Stage> m_stages; // deepest first, in the order they run
};

} // namespace Spectrum
} // namespace Merivo
