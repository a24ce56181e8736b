#pragma once

// The spectrum kernels of the coherence calculator, planned once per length
// and thread: the forward DFT's plan and twiddles, the Hann weights and the
// work buffers stay with the thread that made them, so a score in the
// steady state allocates nothing and calculation-only cores on several
// threads share no state and take no lock.

#include <cstddef>

namespace Merivo {
namespace Spectrum {

// p_k = |X_k|² / (n/2 · n) of the DFT X of n real values, for k = 0 .. n − 1.
// Any length costs O(n log n): a length whose factors include a large prime
// is transformed with Bluestein's algorithm on power-of-two transforms, the
// others directly (bit-identical to a fresh plan of that length).
void powers(const double *values, size_t n, double *out);

// The Hann weights 0.5 · (1 − cos(2πk / (n − 1))) for k = 0 .. n − 1 (1 for a
// single value), valid until the next call on this thread with another n.
const double *hannWeights(size_t n);

// True when a length is transformed with Bluestein's algorithm.
bool usesChirpTransform(size_t n);

} // namespace Spectrum
} // namespace Merivo
