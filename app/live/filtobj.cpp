#include "filtobj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

FiltObj::Context::Context(bool plainValues, int window)
{
    if (plainValues)
        values = new double[window]();
    else
        beats = new Merivo::ibi_t[window]();
}

FiltObj::Context::~Context()
{
    delete[] beats;
    delete[] values;
}

FiltObj::FiltObj(Type type)
    : m_mode(type != Beats)
    , m_context(std::make_unique<Context>(m_mode, m_window))
{}

void FiltObj::reset(int window)
{
    m_window = std::max(1, window);
    m_context = std::make_unique<Context>(m_mode, m_window);
    m_count = 0;
    m_full = false;
}

Merivo::ibi_t FiltObj::filter(Merivo::ibi_t beat)
{
    if (m_mode) {
        std::fputs("Internal Error\n", stdout);
        std::fflush(stdout);
        return Merivo::ibi_t(0.0, Merivo::ibi_t::kResampled, Merivo::ibi_t::kOutOfRange);
    }
    m_context->beats[m_count % m_window] = beat;
    ++m_count;
    if (m_count >= m_window)
        m_full = true;
    // Keeps the count bounded on very long streams without changing the slot
    // order: once full, only its remainder by the window matters.
    if (m_full && m_count >= 2 * m_window)
        m_count -= m_window;
    return getCurr();
}

Merivo::ibi_t FiltObj::getCurr() const
{
    const int n = m_full ? m_window : m_count;
    if (m_mode || n == 0)
        return Merivo::ibi_t(0.0, Merivo::ibi_t::kResampled, Merivo::ibi_t::kOutOfRange);

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += m_context->beats[i].ibi;
    const double mean = sum / n;

    // The mark follows the newest beat: once the window is full that is the
    // slot written last, not the window's last slot.
    const int newest = (m_count - 1) % m_window;
    int mark = m_context->beats[newest].artifact;
    if (mark == Merivo::ibi_t::kNoArtifact &&
        (std::isnan(mean) || mean > Merivo::ibi_t::kMaxPlausibleMs ||
         mean < Merivo::ibi_t::kMinPlausibleMs))
        mark = Merivo::ibi_t::kOutOfRange;
    return Merivo::ibi_t(mean, Merivo::ibi_t::kResampled, mark);
}
