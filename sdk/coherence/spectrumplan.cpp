#include "coherence/spectrumplan.h"

#include "coherence/radixtransform.h"

// The forward FFT is Eigen's FFT module: its default engine is the KISS FFT
// algorithm templated on the scalar, which gives the double-precision
// transform the spectra need. The distribution's KISS FFT library is built
// for single precision only.
#include <unsupported/Eigen/FFT>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace Merivo {
namespace Spectrum {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kLiveLength = 128;

using Complex = std::complex<double>;

size_t powerOfTwoAtLeast(size_t n)
{
    size_t m = 1;
    while (m < n)
        m <<= 1;
    return m;
}

// Rough work of a transform in complex multiply-adds. The direct engine
// takes the factors 4, 2, 3, 5 at about one operation per value and stage,
// any other factor p at p operations per value (its generic butterfly).
double directCost(size_t n)
{
    double perValue = 0;
    size_t rest = n;
    size_t p = 4;
    while (rest > 1) {
        while (rest % p != 0) {
            p = p == 4 ? 2 : p == 2 ? 3 : p + 2;
            if (p * p > rest)
                p = rest;
        }
        rest /= p;
        perValue += p <= 5 ? 1.0 : double(p);
    }
    return perValue * double(n);
}

// Bluestein's algorithm: two power-of-two transforms of at least 2n − 1
// values and three passes over them.
double chirpCost(size_t n)
{
    const double m = double(powerOfTwoAtLeast(2 * n - 1));
    return 2.0 * m * std::log2(m) / 2.0 + 3.0 * m;
}

class Plan
{
public:
    explicit Plan(size_t n)
        : m_n(n)
        , m_fft(Eigen::FFT<double>::impl_type(), Eigen::FFT<double>::Unscaled)
        , m_chirp(usesChirpTransform(n))
    {
        if (!m_chirp) {
            m_in.resize(n);
            m_out.resize(n);
            m_fft.fwd(m_out.data(), m_in.data(), Eigen::Index(n)); // makes the plan
            if (RadixTransform::handles(n))
                m_radix = std::make_unique<RadixTransform>(n, false);
            return;
        }
        // X_k = w_k · Σ_j (x_j w_j) · conj(w_{k−j}) with w_j = exp(−iπ j² / n):
        // a convolution, done as a product of power-of-two transforms.
        m_m = powerOfTwoAtLeast(2 * n - 1);
        m_chirpFactors.resize(n);
        for (size_t j = 0; j < n; ++j) {
            // j² mod 2n keeps the angle small, so it stays exact for long inputs.
            const uint64_t r = (uint64_t(j) * uint64_t(j)) % (2 * uint64_t(n));
            const double angle = kPi * double(r) / double(n);
            m_chirpFactors[j] = Complex(std::cos(angle), -std::sin(angle));
        }
        std::vector<Complex> kernel(m_m, Complex(0, 0));
        kernel[0] = std::conj(m_chirpFactors[0]);
        for (size_t j = 1; j < n; ++j)
            kernel[j] = kernel[m_m - j] = std::conj(m_chirpFactors[j]);
        m_kernelSpectrum.resize(m_m);
        m_fft.fwd(m_kernelSpectrum.data(), kernel.data(), Eigen::Index(m_m));
        // The inverse transform is unscaled: its 1/M goes into the kernel.
        for (Complex &c : m_kernelSpectrum)
            c /= double(m_m);
        m_in.assign(m_m, Complex(0, 0));
        m_out.resize(m_m);
        m_work.resize(m_m);
        m_fft.inv(m_out.data(), m_in.data(), Eigen::Index(m_m)); // makes the inverse plan
        m_radix = std::make_unique<RadixTransform>(m_m, false);
        m_radixInverse = std::make_unique<RadixTransform>(m_m, true);
    }

    size_t length() const { return m_n; }

    void powers(const double *values, double *out)
    {
        const double scale = static_cast<double>(m_n) / 2.0 * static_cast<double>(m_n);
        if (!m_chirp) {
            if (m_radix && m_radix->realPowers(values, scale, out))
                return;
            for (size_t k = 0; k < m_n; ++k)
                m_in[k] = Complex(values[k], 0.0);
            m_fft.fwd(m_out.data(), m_in.data(), Eigen::Index(m_n));
            for (size_t k = 0; k < m_n; ++k)
                out[k] = std::norm(m_out[k]) / scale;
            return;
        }
        for (size_t j = 0; j < m_n; ++j)
            m_in[j] = values[j] * m_chirpFactors[j];
        if (!m_radix->run(m_in.data(), m_work.data()))
            m_fft.fwd(m_work.data(), m_in.data(), Eigen::Index(m_m));
        for (size_t k = 0; k < m_m; ++k)
            m_work[k] *= m_kernelSpectrum[k];
        if (!m_radixInverse->run(m_work.data(), m_out.data()))
            m_fft.inv(m_out.data(), m_work.data(), Eigen::Index(m_m));
        // |w_k| is 1, so the power needs no final chirp factor.
        for (size_t k = 0; k < m_n; ++k)
            out[k] = std::norm(m_out[k]) / scale;
    }

private:
    size_t m_n;
    Eigen::FFT<double> m_fft;
    bool m_chirp;
    size_t m_m = 0;
    std::vector<Complex> m_chirpFactors;
    std::vector<Complex> m_kernelSpectrum;
    std::vector<Complex> m_in;
    std::vector<Complex> m_out;
    std::vector<Complex> m_work;
    // The engine's power-of-two transforms without its overheads; the
    // engine itself stays for the lengths and inputs they do not take.
    std::unique_ptr<RadixTransform> m_radix;
    std::unique_ptr<RadixTransform> m_radixInverse;
};

class Hann
{
public:
    explicit Hann(size_t n)
        : m_weights(n)
    {
        for (size_t k = 0; k < n; ++k) {
            // The Hann window of a single value is 1; the general formula
            // would divide by zero there.
            m_weights[k] = n > 1 ? 0.5 * (1.0 - std::cos(2.0 * kPi * static_cast<double>(k) /
                                                         static_cast<double>(n - 1)))
                                 : 1.0;
        }
    }
    size_t length() const { return m_weights.size(); }
    const double *data() const { return m_weights.data(); }

private:
    std::vector<double> m_weights;
};

// The live length is kept for the thread's life; of the other lengths (the
// first scores of a stream, whole recordings) the last one is kept.
template <typename T>
class PerLength
{
public:
    T &get(size_t n)
    {
        std::unique_ptr<T> &slot = n == kLiveLength ? m_live : m_other;
        if (!slot || slot->length() != n)
            slot = std::make_unique<T>(n);
        return *slot;
    }

private:
    std::unique_ptr<T> m_live;
    std::unique_ptr<T> m_other;
};

thread_local PerLength<Plan> t_plans;
thread_local PerLength<Hann> t_windows;

} // namespace

bool usesChirpTransform(size_t n)
{
    return n > 1 && chirpCost(n) < directCost(n);
}

void powers(const double *values, size_t n, double *out)
{
    if (n == 0)
        return;
    t_plans.get(n).powers(values, out);
}

const double *hannWeights(size_t n)
{
    return t_windows.get(n).data();
}

} // namespace Spectrum
} // namespace Merivo
