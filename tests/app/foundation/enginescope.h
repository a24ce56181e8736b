#pragma once

#include "highdpi.h"

// Points highDPIengine at an engine of the given percentage for one test.
class EngineScope
{
public:
    explicit EngineScope(int percentage, bool highDensity = false)
        : m_engine(percentage)
        , m_saved(highDPIengine)
    {
        m_engine.init();
        if (highDensity)
            m_engine.setHighDensity();
        highDPIengine = &m_engine;
    }
    ~EngineScope() { highDPIengine = m_saved; }
    EngineScope(const EngineScope &) = delete;
    EngineScope &operator=(const EngineScope &) = delete;

    HighDPIEngine &engine() { return m_engine; }

private:
    HighDPIEngine m_engine;
    HighDPIEngine *m_saved;
};
