#include "coherence/ibi2coherence.h"

// The forward FFT is Eigen's FFT module: its default engine is the KISS FFT
// algorithm templated on the scalar, which gives the double-precision
// transform the spectra need. The distribution's KISS FFT library is built
// for single precision only.
#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>

namespace Merivo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Scores are held in single precision. The store through a volatile float
// keeps the optimiser from folding the narrowing conversion away.
double toSingle(double value)
{
    volatile float single = static_cast<float>(value);
    return static_cast<double>(single);
}

} // namespace

IBI2Coherence::ResampleStream::ResampleStream()
{
    window.fill(ibi_t(0, ibi_t::kResampled, ibi_t::kOutOfRange));
}

IBI2Coherence::IBI2Coherence(ChallengeLevels level, ApplyCoherenceArtifact policy)
    : m_level(level)
    , m_policy(policy)
{}

IBI2Coherence::~IBI2Coherence() = default;

ResampleBatch IBI2Coherence::liveToResample(ibi_t beat, bool flush)
{
    ResampleBatch batch;
    if (beat.ibi <= 0 && !flush)
        return batch;

    std::vector<ibi_t> &history = m_stream.history;
    const bool newBeat = beat.ibi != 0;
    if (newBeat) {
        history.push_back(beat);
        m_historySumMs += beat.ibi;
    }
    const size_t d = history.size();
    if (d <= 1)
        return batch;

    size_t index = d - 1;
    if (newBeat) {
        if (beat.isValid()) {
            const bool hadBeats = m_runningCount > 0;
            ++m_runningCount;
            m_runningSum += beat.ibi;
            m_runningMean = m_runningSum / m_runningCount;
            if (hadBeats) {
                const double dev = m_runningMean - beat.ibi;
                m_runningSquares += dev * dev;
                m_runningDeviation = std::sqrt(m_runningSquares / m_runningCount);
            }
        }

        index = d - 2;
        ibi_t &candidate = history[index];
        if (m_historySumMs / 1000.0 > m_firstScoreTime && m_policy == kApplyArtifactPolicy &&
            candidate.isValid() && index >= 4) {
            const double mean = (history[index - 4].ibi + history[index - 3].ibi +
                                 history[index - 2].ibi + history[index - 1].ibi) /
                                4.0;
            const double c = candidate.ibi;
            const double p = history[index - 1].ibi;
            const double n = beat.ibi;
            const double s = m_runningDeviation;
            const bool extremum = (c > p && c > n) || (c < p && c < n);
            if (std::fabs(c - mean) > 2 * s && extremum && std::fabs(n - c) > s)
                candidate.artifact = ibi_t::kOutlier;
        }
    }

    const ibi_t c = history[index];
    if (m_stream.anchor.ibi == 0) {
        const double t = c.ibi / 1000.0;
        batch.points[0] = {t, ibi_t(c.ibi, ibi_t::kResampled, ibi_t::rangeArtifact(c.ibi))};
        batch.count = 1;
        m_stream.lastGridTime = t;
        m_stream.anchorTime = t;
    } else {
        const double end = m_stream.elapsed + c.ibi / 1000.0;
        const double gapMs = (m_stream.elapsed - m_stream.anchorTime) * 1000.0;
        const ibi_t::ArtifactType artifact =
            gapMs > 200 ? history[index - 1].artifact : ibi_t::kNoArtifact;
        const std::vector<IBI2CPoint<ibi_t>> points =
            resamplePoints({m_stream.anchorTime, m_stream.anchor}, {end, c},
                           std::chrono::duration<double>(m_stream.lastGridTime), artifact);
        for (const IBI2CPoint<ibi_t> &point : points) {
            if (batch.count < ResampleBatch::kCapacity)
                batch.points[static_cast<size_t>(batch.count++)] = point;
            m_stream.lastGridTime += kGridStep;
        }
        if (!points.empty())
            m_stream.anchorTime = end;
    }
    m_stream.elapsed += c.ibi / 1000.0;
    if (c.isValid())
        m_stream.anchor = c;

    if (flush && newBeat) {
        ResampleBatch rest = liveToResample(ibi_t(0, ibi_t::kResampled, ibi_t::kOutOfRange), true);
        IBI2CPoint<ibi_t> point;
        while (batch.count < ResampleBatch::kCapacity && rest.nextPoint(point))
            batch.points[static_cast<size_t>(batch.count++)] = point;
    }
    return batch;
}

std::vector<IBI2CPoint<ibi_t>>
IBI2Coherence::resamplePoints(IBI2CPoint<ibi_t> from, IBI2CPoint<ibi_t> to,
                              std::chrono::duration<double> lastGridTime,
                              ibi_t::ArtifactType artifact)
{
    std::vector<IBI2CPoint<ibi_t>> points;
    if (!to.value.isValid())
        return points;
    double t = lastGridTime.count() + kGridStep;
    if (t >= to.time)
        return points;
    const double slope =
        (to.value.ibi - from.value.ibi) / ((to.time - from.time) * 1000.0) * 1000.0;
    while (t < to.time) {
        const double value = (t - from.time) * slope + from.value.ibi;
        const int mark = artifact != ibi_t::kNoArtifact ? artifact : ibi_t::rangeArtifact(value);
        points.push_back({t, ibi_t(value, ibi_t::kResampled, mark)});
        t += kGridStep;
    }
    return points;
}

ScoreResult IBI2Coherence::measure(ibi_t point)
{
    ScoreResult result;
    std::array<ibi_t, kWindowLength> &window = m_stream.window;
    if (m_stream.windowFill == kWindowLength)
        std::move(window.begin() + 1, window.end(), window.begin());
    else
        ++m_stream.windowFill;
    window[static_cast<size_t>(m_stream.windowFill - 1)] = point;

    const int n = ++m_stream.pointsMeasured;
    const int k = static_cast<int>(n - 2 * m_firstScoreTime);
    if (k >= 0 && k % kScoreEvery == 0)
        return analyze(m_stream, m_level);
    return result;
}

ScoreResult IBI2Coherence::analyze(ResampleStream &stream, ChallengeLevels level)
{
    const std::vector<ibi_t> detrended = deTrend(stream.window.cbegin(), stream.window.cend());
    const std::vector<ibi_t> windowed = deWindow(detrended);
    std::vector<double> spectrum = normalizedPsd(windowed);
    if (!spectrum.empty())
        spectrum[0] = 0;
    const ScoreResult result =
        normalizedPsdToScore(spectrum, level, stream.achievement, stream.accumulatedScore,
                             std::chrono::duration<double>(stream.lastGridTime));
    stream.achievement = result.achievement;
    stream.accumulatedScore = result.accumulatedScore;
    return result;
}

std::vector<ibi_t> IBI2Coherence::deWindow(const std::vector<ibi_t> &values)
{
    const size_t n = values.size();
    std::vector<double> weighted(n);
    for (size_t k = 0; k < n; ++k) {
        // The Hann window of a single value is 1; the general formula would
        // divide by zero there.
        const double h = n > 1 ? 0.5 * (1.0 - std::cos(2.0 * kPi * static_cast<double>(k) /
                                                       static_cast<double>(n - 1)))
                               : 1.0;
        weighted[k] = h * values[k].ibi;
    }
    const unsigned long count = n >= 129 ? n : 128;
    const std::vector<double> centred =
        makeVWithDataInMiddle(weighted.data(), weighted.data() + n, count);
    std::vector<ibi_t> result;
    result.reserve(centred.size());
    for (double v : centred)
        result.emplace_back(v, ibi_t::kAccepted, ibi_t::kNoArtifact);
    return result;
}

std::vector<double> IBI2Coherence::makeVWithDataInMiddle(const double *first, const double *last,
                                                         unsigned long count)
{
    const unsigned long nonZero =
        static_cast<unsigned long>(std::count_if(first, last, [](double v) { return v != 0; }));
    if (nonZero >= count)
        return std::vector<double>(first, last);
    std::vector<double> result(count, 0.0);
    size_t at = (count - nonZero) / 2;
    for (const double *it = first; it != last; ++it) {
        if (*it != 0)
            result[at++] = *it;
    }
    return result;
}

std::vector<double> IBI2Coherence::normalizedPsd(const std::vector<ibi_t> &values)
{
    const size_t n = values.size();
    std::vector<double> powers(n);
    if (n == 0)
        return powers;
    std::vector<std::complex<double>> samples(n);
    for (size_t k = 0; k < n; ++k)
        samples[k] = {values[k].ibi, 0.0};
    std::vector<std::complex<double>> bins(n);
    {
        // A fresh plan per spectrum: nothing is cached between steps.
        Eigen::FFT<double> fft;
        fft.fwd(bins.data(), samples.data(), static_cast<Eigen::Index>(n));
    }
    const double scale = static_cast<double>(n) / 2.0 * static_cast<double>(n);
    for (size_t k = 0; k < n; ++k)
        powers[k] = std::norm(bins[k]) / scale;
    return powers;
}

int IBI2Coherence::findPeak(const std::vector<double> &spectrum)
{
    static const int StartBin = 2;
    static const int EndBin = 17;
    const int size = static_cast<int>(spectrum.size());
    int peak = 0;
    double peakPower = 0;
    const int last = std::min({EndBin, 63, size - 2});
    for (int j = std::max(StartBin, 1); j <= last; ++j) {
        const double p = spectrum[static_cast<size_t>(j)];
        if (spectrum[static_cast<size_t>(j - 1)] < p && p > spectrum[static_cast<size_t>(j + 1)] &&
            (peak == 0 || p > peakPower)) {
            peak = j;
            peakPower = p;
        }
    }
    return peak;
}

double IBI2Coherence::sumBins(const std::vector<double> &spectrum, int first, int last)
{
    double sum = 0;
    const int end = std::min(last, static_cast<int>(spectrum.size()) - 1);
    for (int k = std::max(first, 0); k <= end; ++k)
        sum += spectrum[static_cast<size_t>(k)];
    return sum;
}

ScoreResult IBI2Coherence::normalizedPsdToScore(const std::vector<double> &spectrum,
                                                ChallengeLevels level, double achievement,
                                                int accumulatedScore,
                                                std::chrono::duration<double> time)
{
    const int peak = findPeak(spectrum);
    const double peakPower =
        sumBins(spectrum, std::max(peak - 1, 0), std::min(peak + 1, kCoherenceLastBin));
    double below = 1.0;
    if (peak > 2)
        below =
            peakPower / std::max(sumBins(spectrum, 1, std::min(peak - 2, kCoherenceLastBin)), 1.0);
    const double above = sumBins(spectrum, peak + 2, kCoherenceLastBin);
    const double ratio = peakPower / std::max(above, 1.0) * below;

    const CoherenceThreshold &row = thresholdsFor(level);
    ScoreResult result;
    if (ratio < row.low) {
        result.level = 0;
        result.accumulatedScore = accumulatedScore > 0 ? accumulatedScore - 1 : accumulatedScore;
    } else if (ratio < row.high) {
        result.level = 1;
        result.accumulatedScore = accumulatedScore + 1;
    } else {
        result.level = 2;
        result.accumulatedScore = accumulatedScore + 2;
    }
    const double score = toSingle(std::log(1.0 + ratio));
    result.time = time.count();
    result.coherenceScore = score;
    result.coherenceRatio = toSingle(ratio);
    result.achievement = achievement + score;
    const size_t bins = std::min(spectrum.size(), result.spectrum.size());
    std::copy_n(spectrum.begin(), bins, result.spectrum.begin());
    result.valid = true;
    return result;
}

std::vector<double> IBI2Coherence::normPsdSumCuts(std::vector<double> cuts,
                                                  std::vector<double> spectrum, double binsPerHertz)
{
    std::vector<double> sums;
    if (cuts.size() < 2)
        return sums;
    sums.assign(cuts.size() - 1, 0.0);
    for (size_t j = 0; j + 1 < cuts.size(); ++j) {
        for (size_t k = 1; k < spectrum.size(); ++k) {
            const double f = static_cast<double>(k) / binsPerHertz;
            if (cuts[j] < f && f <= cuts[j + 1])
                sums[j] += spectrum[k];
        }
    }
    return sums;
}

double IBI2Coherence::normPsdTotalPower(const std::vector<double> &spectrum, int binsPerHertz)
{
    return normPsdSumCuts({0.0, 0.4}, spectrum, binsPerHertz)[0];
}

std::vector<double> IBI2Coherence::leftNormPSD(const std::vector<double> &spectrum)
{
    if (spectrum.size() < 2)
        return {};
    std::vector<double> left(spectrum.begin(),
                             spectrum.begin() + static_cast<long>(spectrum.size() / 2));
    left[0] = 0;
    return left;
}

std::vector<ibi_t> IBI2Coherence::filterInvalidIBIs(const std::vector<ibi_t> &beats)
{
    std::vector<ibi_t> valid;
    valid.reserve(beats.size());
    std::copy_if(beats.begin(), beats.end(), std::back_inserter(valid),
                 [](const ibi_t &b) { return b.isValid(); });
    return valid;
}

std::vector<double> *IBI2Coherence::returnValuePointer(const std::vector<double> &values)
{
    // Copy before replacing: the caller may pass the list kept before.
    auto kept = std::make_unique<std::vector<double>>(values);
    m_keptValues = std::move(kept);
    return m_keptValues.get();
}

std::vector<double> *IBI2Coherence::returnValuePointer(const std::valarray<double> &values)
{
    auto kept = std::make_unique<std::vector<double>>(std::begin(values), std::end(values));
    m_keptValues = std::move(kept);
    return m_keptValues.get();
}

std::vector<ibi_t> *IBI2Coherence::returnValuePointer(const std::vector<ibi_t> &beats)
{
    auto kept = std::make_unique<std::vector<ibi_t>>(beats);
    m_keptBeats = std::move(kept);
    return m_keptBeats.get();
}

} // namespace Merivo
