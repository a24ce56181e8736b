/*
 * Each output is a weighted sum of the new input and the nine before it, kept oldest first; after
 * a reset those count as zeros.
 */
#include "firfilter.h"

#include <algorithm>
#include <iterator>

namespace CCoreSpace {

// The weights sum to about 0.091, so a constant 1000 settles at 91.
const double CFirFilterHighPass::kCoefficients[kTaps] = {
    -0.0910069, -0.0910069, -0.0910069, -0.0910069, -0.0910069,
    -0.0910069, -0.0910069, -0.0910069, -0.0910069, 0.9101598};

// These sum to 1, so a constant level passes unchanged.
const double CFirFilterLowPass::kCoefficients[kTaps] = {0.1662567, 0.0712959, 0.0813788, 0.0886387,
                                                        0.0924299, 0.0924299, 0.0886387, 0.0813788,
                                                        0.0712959, 0.1662567};

void CFirFilter::reinitialize()
{
    std::fill(std::begin(m_history), std::end(m_history), 0);
    m_latest = 0;
    m_latestAgain = 0;
}

int CFirFilter::step(const double (&coefficients)[kTaps], int input)
{
    double sum = 0.0;
    for (int i = 0; i < kTaps - 1; ++i)
        sum += coefficients[i] * m_history[i];
    sum += coefficients[kTaps - 1] * input;
    const int output = int(sum + 0.5);
    // Shifted only after the sum, which needs the oldest input still in place.
    std::copy(std::begin(m_history) + 1, std::end(m_history), std::begin(m_history));
    m_history[kTaps - 2] = input;
    m_latest = input;
    m_latestAgain = input;
    return output;
}

} // namespace CCoreSpace
