#pragma once

namespace CCoreSpace {

// Reduces a stream of values to one result per block of N values.
class CSumm
{
public:
    enum tCalcType
    {
        MinimumThirty = 0,
        Inverted = 1,
        Offset = 2
    };

    CSumm(int length, tCalcType type);
    virtual ~CSumm() = default;

    // True when a block has just completed; the result is then lastResult().
    bool Tick(float value);
    float lastResult() const { return m_lastResult; }

private:
    int m_length;
    int m_count = 0;
    float m_lastResult = 0.0f;
    float m_running = 0.0f;
    tCalcType m_type;
    int m_noSum = 1;
};

} // namespace CCoreSpace
