/*
 * Reduces a stream to one result per m_length calls. While m_noSum is 1 nothing is added up: the
 * block's last value alone is mapped by type.
 */
#include "csumm.h"

#include <algorithm>

namespace CCoreSpace {

CSumm::CSumm(int length, tCalcType type)
    : m_length(length)
    , m_type(type)
{}

bool CSumm::Tick(float value)
{
    ++m_count;
    float v = value;
    if (v > 0.0f) {
        if (!m_noSum)
            v += m_running;
    } else {
        // A value of 0 or below is replaced by the previous result.
        v = m_lastResult;
    }
    m_running = v;
    if (m_count != m_length)
        return false;
    if (!m_noSum)
        v /= float(m_length);
    m_lastResult = v;
    switch (m_type) {
    case MinimumThirty:
        if (m_lastResult < 30.0f)
            m_lastResult = 30.0f;
        break;
    case Inverted:
        // Falling line: 2048 gives about 500, 4096 and above give 0.
        m_lastResult = std::clamp(v * -0.24414063f + 1000.0f, 0.0f, 1000.0f);
        break;
    case Offset:
        m_lastResult = std::clamp(v * 0.0073242188f + 65.0f, 65.0f, 105.0f);
        break;
    }
    m_running = 0.0f;
    m_count = 0;
    return true;
}

} // namespace CCoreSpace
