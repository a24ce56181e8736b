#pragma once

// The unscaled DFT of a power-of-two length, computed as Eigen's default
// (KISS) engine computes it: the same radix-4 stages with a last radix-2
// stage, the same twiddle table and the same arithmetic in the same order,
// so every output equals the engine's to the bit (but for the sign of a
// zero, where products with the exact zeros of a real input are left
// out; no power shows that sign). It runs the stages as
// loops over precomputed per-stage twiddles instead of the engine's
// recursion, per-call plan look-up and checked complex products, on the
// real and imaginary parts held apart, so that the butterflies of a stage
// run side by side in the vector unit. The loops are built twice, for the
// baseline processor and for AVX2 (without fused multiply-adds), and run in
// the AVX2 build where the processor has it: lane for lane the same
// operations in the same order, so both give the same bits.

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

    // out = DFT(in), in and out n values each. Returns false, with out
    // unspecified, when an input is not finite (or the sum of all
    // overflows): the engine's checked products then recover infinities
    // where plain ones give NaN, so such inputs go to the engine itself.
    // A transform works in buffers of its own: one thread at a time.
    bool run(const Complex *in, Complex *out);
    // The same for real inputs (imaginary parts 0).
    bool runReal(const double *in, Complex *out);
    // out_k = |X_k|² / scale for the DFT X of real inputs, as std::norm
    // forms the square; false as runReal.
    bool realPowers(const double *in, double scale, double *out);

    // Whether the transforms of the process run the AVX2 build of their
    // loops. It is on where the processor has AVX2; turned off, every
    // transform runs the baseline build, so that both can be compared.
    static bool wideLoops();
    static void setWideLoops(bool on); // on only where the processor has AVX2

private:
    struct Stage
    {
        int radix;
        size_t span;   // values per sub-transform combined by a butterfly
        size_t blocks; // butterflies groups in one pass
        // Twiddle j · k of butterfly k = 0 .. span − 1, for j = 1 .. radix − 1:
        // span real parts for j = 1, then for j = 2, ...; the same for the
        // imaginary parts. The engine multiplies by twiddle 0, exactly 1,
        // as well.
        std::vector<double> twiddleRe;
        std::vector<double> twiddleIm;
    };

    // The real-input transform into m_re, m_im.
    template <bool Wide>
    bool transformReal(const double *in);
    // Where the deepest stages are radix 2 and radix 4 of span 2, as for
    // the live window: both at once on real inputs, the four butterflies of
    // two blocks side by side in AVX2.
    void firstStagesWide(const double *in);
    // Runs the stages from `firstStage` on, in place on m_re, m_im; with
    // realInput the first of them is a radix-4 stage over real values, whose
    // imaginary parts it does not read.
    template <bool Wide>
    void butterflies(size_t firstStage, bool realInput);
    // out_k = (re_k² + im_k²) / scale.
    void powers(double scale, double *out) const;
    // The three above, built for the baseline processor and for AVX2.
    bool transformRealBaseline(const double *in);
    bool transformRealWide(const double *in);
    void butterfliesBaseline(size_t firstStage, bool realInput);
    void butterfliesWide(size_t firstStage, bool realInput);
    void powersBaseline(double scale, double *out) const;
    void powersWide(double scale, double *out) const;
    // Whether bin 0 is finite, as it is just when every input is (short of
    // an overflow): it is the sum of all, formed by additions alone.
    bool finiteSum() const;
    void store(Complex *out) const;

    size_t m_n;
    bool m_inverse;
    std::vector<size_t> m_order; // input index of each leaf slot
    std::vector<Stage> m_stages; // deepest first, in the order they run
    bool m_pairedFirstStages = false; // firstStagesWide() takes the first two
    std::vector<double> m_re;
    std::vector<double> m_im;
};

} // namespace Spectrum
} // namespace Merivo
