#pragma once

#include "coherence/coherencetypes.h"

#include <memory>

// Moving average over the last few beats, with the smoothed beat marked as an
// artifact when it leaves the plausible range. Each graph or report that
// smooths beats keeps its own filter.
class FiltObj
{
public:
    enum Type : int
    {
        Beats = 0,
        Values = 1, // plain doubles; there is no filtering of these
    };

    // Owns the value slots of one filter.
    class Context
    {
    public:
        Context(bool plainValues, int window);
        ~Context();
        Context(const Context &) = delete;
        Context &operator=(const Context &) = delete;

        Merivo::ibi_t *beats = nullptr;
        double *values = nullptr;
    };

    explicit FiltObj(Type type);

    // Starts over with `window` empty slots (at least one).
    void reset(int window);
    // Adds one beat and returns the smoothed beat of the window.
    Merivo::ibi_t filter(Merivo::ibi_t beat);
    // The smoothed beat of the current window; before any beat it is the
    // zero beat marked as out of range.
    Merivo::ibi_t getCurr() const;

    int window() const { return m_window; }

private:
    bool m_mode;
    int m_window = 5;
    std::unique_ptr<Context> m_context;
    int m_count = 0;
    bool m_full = false;
};
