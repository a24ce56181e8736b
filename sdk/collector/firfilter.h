#pragma once

namespace CCoreSpace {

// A 10-tap FIR filter over int samples; the newest input meets the last
// coefficient.
class CFirFilter
{
public:
    static constexpr int kTaps = 10;

    virtual ~CFirFilter() = default;
    void reinitialize();
    int latestInput() const { return m_latest; }

protected:
    int step(const double (&coefficients)[kTaps], int input);

private:
    int m_history[kTaps - 1] = {};
    int m_latest = 0;
    int m_latestAgain = 0;
};

// Removes the baseline.
class CFirFilterHighPass : public CFirFilter
{
public:
    static const double kCoefficients[kTaps];
    int filterNewValueHp(int input) { return step(kCoefficients, input); }
};

// Smooths.
class CFirFilterLowPass : public CFirFilter
{
public:
    static const double kCoefficients[kTaps];
    int filterNewValueLp(int input) { return step(kCoefficients, input); }
};

} // namespace CCoreSpace
