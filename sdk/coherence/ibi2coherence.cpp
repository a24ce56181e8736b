/*
 * Turns a stream of beat intervals into coherence scores. liveToResample marks outliers and
 * interpolates the beats onto an even time grid; measure takes such points one by one into a
 * sliding window and, at fixed spacings, has analyze compute the window's power spectrum and rate
 * its main peak. Both stages share m_stream, which carries the history, the grid time and the
 * running totals, so beats and points must come in time order. The spectrum steps work in
 * per-thread buffers. The remaining methods offer single steps, band sums and kept lists for use
 * outside the stream.
 */
#include "coherence/ibi2coherence.h"

#include "coherence/radixtransform.h"
#include "coherence/spectrumplan.h"
#include "coherence/widebuild.h"

#include <algorithm>
#include <cmath>

namespace Merivo {

namespace {

// Scores are held in single precision. The store through a volatile float
// keeps the optimiser from folding the narrowing conversion away.
double toSingle(double value)
{
    volatile float single = static_cast<float>(value);
    return static_cast<double>(single);
}

// Work buffers of the spectrum steps, per thread: once they have grown to a
// window's size, a score allocates nothing.
struct SpectrumBuffers
{
    std::vector<double> weighted;
    std::vector<double> centred;
    std::vector<double> powers;
};
// stretchPsd returns a reference into these buffers, so its result lasts until the next call on
// the same thread.
thread_local SpectrumBuffers t_buffers;

} // namespace

IBI2Coherence::ResampleStream::ResampleStream()
{
    // analyze hands on the full window length however few points have arrived, so slots not yet
    // measured must hold a defined value that is marked invalid.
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
    liveToResample(beat, flush, batch);
    return batch;
}

void IBI2Coherence::liveToResample(ibi_t beat, bool flush, ResampleBatch &batch)
{
    // Cleared before the early returns, so that a call that yields no points leaves an empty batch
    // and not those of the previous beat.
    batch.clear();
    if (beat.ibi <= 0 && !flush)
        return;

    std::vector<ibi_t> &history = m_stream.history;
    // With flush set, an interval of 0 means that no beat is added and the last one held back is
    // to be worked off.
    const bool newBeat = beat.ibi != 0;
    if (newBeat) {
        history.push_back(beat);
        m_historySumMs += beat.ibi;
    }
    const size_t d = history.size();
    // A beat is resampled one call late, because the outlier test needs its successor. The first
    // beat is therefore just stored here, and it does not enter the running figures below.
    if (d <= 1)
        return;

    size_t index = d - 1;
    if (newBeat) {
        if (beat.isValid()) {
            const bool hadBeats = m_runningCount > 0;
            ++m_runningCount;
            m_runningSum += beat.ibi;
            m_runningMean = m_runningSum / m_runningCount;
            if (hadBeats) {
                // Each deviation is taken from the mean as it stands at that moment, so this is an
                // estimate and not the exact standard deviation. Starting from zero, 800 and then
                // 900 give a mean of 850, a deviation of 50 and sqrt(2500 / 2) = 35.4. A beat
                // marked as an outlier later stays in these sums.
                const double dev = m_runningMean - beat.ibi;
                m_runningSquares += dev * dev;
                m_runningDeviation = std::sqrt(m_runningSquares / m_runningCount);
            }
        }

        // The beat before the new one is judged and resampled now, since both its neighbours are
        // known.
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
            // A lone spike is marked, a lasting change of rhythm is not. With a mean of 800, a
            // previous beat of 800 and s = 30, a candidate of 1000 followed by 820 is an outlier:
            // it is 200 off the mean, above both neighbours and 180 from the next. Followed by
            // 1010 it is no extremum and stays unmarked.
            const bool extremum = (c > p && c > n) || (c < p && c < n);
            if (std::fabs(c - mean) > 2 * s && extremum && std::fabs(n - c) > s)
                candidate.artifact = ibi_t::kOutlier;
        }
    }

    const ibi_t c = history[index];
    // The anchor is the last valid beat, and 0 means there is none yet. A first beat of 800 ms
    // puts the first grid point at 0.8 s, and later points follow from there in steps of
    // kGridStep.
    if (m_stream.anchor.ibi == 0) {
        const double t = c.ibi / 1000.0;
        batch.append({t, ibi_t(c.ibi, ibi_t::kResampled, ibi_t::rangeArtifact(c.ibi))});
        m_stream.lastGridTime = t;
        m_stream.anchorTime = t;
    } else {
        const double end = m_stream.elapsed + c.ibi / 1000.0;
        // An invalid beat yields no points and leaves anchorTime where it was, so the next valid
        // beat interpolates across the gap and its points inherit the mark of the beat before it.
        // If the anchor time is 10.0 s and a 900 ms outlier follows, the gap is 900 ms and the
        // points up to the end of the next valid beat are marked kOutlier.
        const double gapMs = (m_stream.elapsed - m_stream.anchorTime) * 1000.0;
        const ibi_t::ArtifactType artifact =
            gapMs > 200 ? history[index - 1].artifact : ibi_t::kNoArtifact;
        // The points go straight into the batch; the grid time advances
        // for each, stored or not.
        bool produced = false;
        // lastGridTime is passed by value, so advancing the stream's copy inside the sink does not
        // disturb the loop that produces the points.
        gridPoints({m_stream.anchorTime, m_stream.anchor}, {end, c}, m_stream.lastGridTime,
                   artifact, [&](const IBI2CPoint<ibi_t> &point) {
                       batch.append(point);
                       m_stream.lastGridTime += kGridStep;
                       produced = true;
                   });
        if (produced)
            m_stream.anchorTime = end;
    }
    // Invalid beats took time as well; leaving them out would shift the later points against the
    // beat stream.
    m_stream.elapsed += c.ibi / 1000.0;
    if (c.isValid())
        m_stream.anchor = c;

    // So far the call has handled the beat before the new one. A second pass with an interval of 0
    // works off the new beat itself and goes no deeper, as it adds no beat. It needs a batch of
    // its own, because the call clears the batch it is given.
    if (flush && newBeat) {
        ResampleBatch rest = liveToResample(ibi_t(0, ibi_t::kResampled, ibi_t::kOutOfRange), true);
        IBI2CPoint<ibi_t> point;
        while (batch.count < ResampleBatch::kCapacity && rest.nextPoint(point))
            batch.append(point);
    }
}

// Interpolates linearly between two beats and passes the sink each grid point after lastGridTime
// and before to.time. A point falling exactly on to.time is left to the next beat, which would
// otherwise repeat it. With a step of 0.5 s, a last grid time of 0.8 s, and 800 ms at 1.0 s rising
// to 900 ms at 2.0 s, the points are 830 at 1.3 s and 880 at 1.8 s.
template <typename Sink>
void IBI2Coherence::gridPoints(IBI2CPoint<ibi_t> from, IBI2CPoint<ibi_t> to, double lastGridTime,
                               ibi_t::ArtifactType artifact, Sink &&sink)
{
    if (!to.value.isValid())
        return;
    double t = lastGridTime + kGridStep;
    if (t >= to.time)
        return;
    const double slope =
        (to.value.ibi - from.value.ibi) / ((to.time - from.time) * 1000.0) * 1000.0;
    while (t < to.time) {
        const double value = (t - from.time) * slope + from.value.ibi;
        // A mark for the whole gap goes before the range rule, which judges the interpolated value
        // and not the beats around it.
        const int mark = artifact != ibi_t::kNoArtifact ? artifact : ibi_t::rangeArtifact(value);
        sink(IBI2CPoint<ibi_t>{t, ibi_t(value, ibi_t::kResampled, mark)});
        t += kGridStep;
    }
}

std::vector<IBI2CPoint<ibi_t>>
IBI2Coherence::resamplePoints(IBI2CPoint<ibi_t> from, IBI2CPoint<ibi_t> to,
                              std::chrono::duration<double> lastGridTime,
                              ibi_t::ArtifactType artifact)
{
    // Collected in a growing list, so the capacity of a ResampleBatch does not limit the number of
    // points.
    std::vector<IBI2CPoint<ibi_t>> points;
    gridPoints(from, to, lastGridTime.count(), artifact,
               [&points](const IBI2CPoint<ibi_t> &point) { points.push_back(point); });
    return points;
}

ScoreResult IBI2Coherence::measure(ibi_t point)
{
    // The other overload leaves the result untouched when no score is due, so the caller then gets
    // the defaults, with valid false and level -1.
    ScoreResult result;
    measure(point, result);
    return result;
}

bool IBI2Coherence::measure(ibi_t point, ScoreResult &result)
{
    if (m_stream.windowFill == kWindowLength)
        m_stream.windowStart = (m_stream.windowStart + 1) % kWindowLength;
    else
        ++m_stream.windowFill;
    // Each point is written twice, kWindowLength slots apart, so that the window can be read from
    // windowStart as one run in time order. With a length of 4, the fifth point goes to slots 0
    // and 4 and windowStart becomes 1; slots 1 to 4 then hold points 2 to 5.
    const size_t slot =
        static_cast<size_t>((m_stream.windowStart + m_stream.windowFill - 1) % kWindowLength);
    m_stream.window[slot] = point;
    m_stream.window[slot + kWindowLength] = point;

    const int n = ++m_stream.pointsMeasured;
    // The first score falls due at point 2 * m_firstScoreTime, the later ones kScoreEvery points
    // apart. With m_firstScoreTime at 30, point 59 gives -1 and no score, point 60 gives 0 and the
    // first one.
    const int k = static_cast<int>(n - 2 * m_firstScoreTime);
    if (k < 0 || k % kScoreEvery != 0)
        return false;
    // score copies no more bins than the spectrum has, so a reused result must lose its old ones
    // first.
    result = ScoreResult();
    analyze(m_stream, m_level, result);
    return true;
}

ScoreResult IBI2Coherence::analyze(ResampleStream &stream, ChallengeLevels level)
{
    ScoreResult result;
    analyze(stream, level, result);
    return result;
}

// Each call adds to the stream's achievement and accumulatedScore, so analysing the same window
// twice counts it twice.
void IBI2Coherence::analyze(ResampleStream &stream, ChallengeLevels level, ScoreResult &result)
{
    // The thread's buffer: the score takes its bins before anything else
    // replaces it.
    std::vector<double> &spectrum =
        stretchPsd(stream.windowBegin(), stream.windowBegin() + kWindowLength);
    // Bin 0 is the constant part of the signal. It would otherwise count as peak power when
    // findPeak finds no peak and score sums bins 0 and 1.
    if (!spectrum.empty())
        spectrum[0] = 0;
    // The score is stamped with the last grid time the resampler has reached.
    score(spectrum, level, stream.achievement, stream.accumulatedScore, stream.lastGridTime,
          result);
    stream.achievement = result.achievement;
    stream.accumulatedScore = result.accumulatedScore;
}


void IBI2Coherence::windowAndCentre(const double *values, size_t n, std::vector<double> &weighted,
                                    std::vector<double> &centred)
{
    const double *weights = Spectrum::hannWeights(n);
    weighted.resize(n);
    // Counted after weighting, because a weight of 0 turns a sample into a zero that centre will
    // drop.
    unsigned long nonZero = 0;
    for (size_t k = 0; k < n; ++k) {
        weighted[k] = weights[k] * values[k];
        nonZero += weighted[k] != 0 ? 1 : 0;
    }
    centre(weighted.data(), weighted.data() + n, nonZero, centredLength(n), centred);
}

// Both builds below share this body, so a change here reaches both. The fitted line is taken off
// first, since a drift across the window would put power into the lowest bins. The result is the
// number of non-zero values, which centre needs.
KY_LOOP_BODY unsigned long IBI2Coherence::weighWindow(const ibi_t *first, const ibi_t *last,
                                                      std::vector<double> &weighted)
{
    // The residuals are weighted as they are formed.
    const LineFit line = fitLine(first, last);
    const size_t n = line.count;
    const double *weights = Spectrum::hannWeights(n);
    weighted.resize(n);
    double *const out = weighted.data();
    // 500 k is exact, as the step summed up is; with an int index the loop
    // runs in the vector unit.
    const int count = static_cast<int>(n);
    for (int k = 0; k < count; ++k)
        out[k] = weights[k] * line.residual(first[k].ibi, LineFit::kStep * static_cast<double>(k));
    unsigned long nonZero = 0;
    for (int k = 0; k < count; ++k)
        nonZero += out[k] != 0 ? 1 : 0;
    return nonZero;
}

unsigned long IBI2Coherence::weighWindowBaseline(const ibi_t *first, const ibi_t *last,
                                                 std::vector<double> &weighted)
{
    return weighWindow(first, last, weighted);
}

// stretchPsd picks this build when wideLoops() is true and the baseline build otherwise.
KY_WIDE_BUILD unsigned long IBI2Coherence::weighWindowWide(const ibi_t *first, const ibi_t *last,
                                                           std::vector<double> &weighted)
{
    return weighWindow(first, last, weighted);
}

std::vector<double> &IBI2Coherence::stretchPsd(const ibi_t *first, const ibi_t *last)
{
    std::vector<double> &weighted = t_buffers.weighted;
    const unsigned long nonZero = Spectrum::RadixTransform::wideLoops()
                                      ? weighWindowWide(first, last, weighted)
                                      : weighWindowBaseline(first, last, weighted);
    const size_t n = weighted.size();
    // Centring leaves every value in place when it keeps the length and no
    // value or just the two ends are zero, as at the ends of a Hann window:
    // only those zeros might change sign, which no power shows.
    const unsigned long slots = centredLength(n);
    // With n = 120 and zeros at both ends, nonZero is 118 and centre would start writing at (120 -
    // 118) / 2 = 1, where the first value already stands.
    const bool inPlace = slots == n && (nonZero == n || (nonZero + 2 == n && weighted.front() == 0 &&
                                                         weighted.back() == 0));
    std::vector<double> *samples = &weighted;
    if (!inPlace) {
        centre(weighted.data(), weighted.data() + n, nonZero, slots, t_buffers.centred);
        samples = &t_buffers.centred;
    }
    std::vector<double> &powers = t_buffers.powers;
    powers.resize(samples->size());
    Spectrum::powers(samples->data(), samples->size(), powers.data());
    return powers;
}

std::vector<ibi_t> IBI2Coherence::deWindow(const std::vector<ibi_t> &values)
{
    std::vector<double> plain;
    plain.reserve(values.size());
    for (const ibi_t &v : values)
        plain.push_back(v.ibi);
    std::vector<double> weighted;
    std::vector<double> centred;
    windowAndCentre(plain.data(), plain.size(), weighted, centred);
    std::vector<ibi_t> result;
    result.reserve(centred.size());
    // With kAccepted, a value stored as text reads back unmarked; the range rule would otherwise
    // mark the weighted values below 333.
    for (double v : centred)
        result.emplace_back(v, ibi_t::kAccepted, ibi_t::kNoArtifact);
    return result;
}

void IBI2Coherence::centre(const double *first, const double *last, unsigned long count,
                           std::vector<double> &out)
{
    const unsigned long nonZero =
        static_cast<unsigned long>(std::count_if(first, last, [](double v) { return v != 0; }));
    centre(first, last, nonZero, count, out);
}

// Moves the non-zero values together into the middle of count slots, closing gaps between them: 0,
// 5, 0, 7 with a count of 8 becomes 0, 0, 0, 5, 7, 0, 0, 0. nonZero must be the true number, or
// the writes run past the end, and out must not be the list that first and last point into.
void IBI2Coherence::centre(const double *first, const double *last, unsigned long nonZero,
                           unsigned long count, std::vector<double> &out)
{
    // Nothing is left to pad, so the values are copied with their zeros, and out gets the input's
    // length instead of count.
    if (nonZero >= count) {
        out.assign(first, last);
        return;
    }
    out.assign(count, 0.0);
    size_t at = (count - nonZero) / 2;
    for (const double *it = first; it != last; ++it) {
        if (*it != 0)
            out[at++] = *it;
    }
}

std::vector<double> IBI2Coherence::makeVWithDataInMiddle(const double *first, const double *last,
                                                         unsigned long count)
{
    std::vector<double> result;
    centre(first, last, count, result);
    return result;
}

// Takes the samples as they are; unlike stretchPsd it removes no trend and applies no weights.
std::vector<double> IBI2Coherence::normalizedPsd(const std::vector<ibi_t> &values)
{
    const size_t n = values.size();
    std::vector<double> samples(n);
    for (size_t k = 0; k < n; ++k)
        samples[k] = values[k].ibi;
    std::vector<double> powers(n);
    Spectrum::powers(samples.data(), n, powers.data());
    return powers;
}

// Finds the strongest bin from 2 to 17 that stands strictly above both neighbours, or 0 if there
// is none. Two equal bins side by side form no peak, and of two equally strong peaks the lower bin
// wins. Powers of 0, 1, 4, 2, 6, 3 have peaks at bins 2 and 4, and the result is 4.
int IBI2Coherence::findPeak(const std::vector<double> &spectrum)
{
    static const int StartBin = 2;
    static const int EndBin = 17;
    const int size = static_cast<int>(spectrum.size());
    int peak = 0;
    double peakPower = 0;
    // The limit size - 2 keeps the right-hand neighbour inside the spectrum; for an empty one the
    // loop does not run.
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

// Both ends are included and clipped to the spectrum; a range that is empty after that sums to 0.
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
    ScoreResult result;
    score(spectrum, level, achievement, accumulatedScore, time.count(), result);
    return result;
}

// The ratio sets the power of the peak and its two neighbours against the power above it and then
// against the power below it. For a peak at bin 5 with 60 in bins 4 to 6, 10 in bins 1 to 3 and 20
// from bin 7 on, it is 60 / 20 * (60 / 10) = 18. The divisors are at least 1, so a nearly empty
// band can neither divide by zero nor inflate the result.
void IBI2Coherence::score(const std::vector<double> &spectrum, ChallengeLevels level,
                          double achievement, int accumulatedScore, double time,
                          ScoreResult &result)
{
    const int peak = findPeak(spectrum);
    const double peakPower =
        sumBins(spectrum, std::max(peak - 1, 0), std::min(peak + 1, kCoherenceLastBin));
    double below = 1.0;
    // At peak 2, bin 1 already belongs to the peak and nothing lies below it, so the factor stays
    // 1.
    if (peak > 2)
        below =
            peakPower / std::max(sumBins(spectrum, 1, std::min(peak - 2, kCoherenceLastBin)), 1.0);
    const double above = sumBins(spectrum, peak + 2, kCoherenceLastBin);
    const double ratio = peakPower / std::max(above, 1.0) * below;

    const CoherenceThreshold &row = thresholdsFor(level);
    // The bounds belong to the higher level, and the ratio is compared before it is rounded to
    // single. A ratio of 0.6 still misses the low bound of row 1, as 0.6f is about 0.60000002.
    if (ratio < row.low) {
        result.level = 0;
        // A low score takes back one point but does not push a total of 0 below zero.
        result.accumulatedScore = accumulatedScore > 0 ? accumulatedScore - 1 : accumulatedScore;
    } else if (ratio < row.high) {
        result.level = 1;
        result.accumulatedScore = accumulatedScore + 1;
    } else {
        result.level = 2;
        result.accumulatedScore = accumulatedScore + 2;
    }
    // The logarithm flattens high ratios: 0 gives 0 and 18 gives ln 19, about 2.94. The
    // achievement adds up these rounded scores, so it matches the ones reported.
    const double score = toSingle(std::log(1.0 + ratio));
    result.time = time;
    result.coherenceScore = score;
    result.coherenceRatio = toSingle(ratio);
    result.achievement = achievement + score;
    const size_t bins = std::min(spectrum.size(), result.spectrum.size());
    std::copy_n(spectrum.begin(), bins, result.spectrum.begin());
    result.valid = true;
}

// The lower bound is left out and the upper one included, so adjoining bands share no bin. With
// 100 bins per hertz, the band from 0.04 to 0.15 covers bins 5 to 15, and bin 4 goes to the band
// below. Bin 0 is skipped.
double IBI2Coherence::bandSum(const std::vector<double> &spectrum, double low, double high,
                              double binsPerHertz)
{
    double sum = 0;
    for (size_t k = 1; k < spectrum.size(); ++k) {
        const double f = static_cast<double>(k) / binsPerHertz;
        if (low < f && f <= high)
            sum += spectrum[k];
    }
    return sum;
}

std::vector<double> IBI2Coherence::normPsdSumCuts(std::vector<double> cuts,
                                                  std::vector<double> spectrum, double binsPerHertz)
{
    std::vector<double> sums;
    // Neighbouring cuts bound a band, so n cuts give n - 1 sums and a single cut gives none.
    if (cuts.size() < 2)
        return sums;
    sums.reserve(cuts.size() - 1);
    for (size_t j = 0; j + 1 < cuts.size(); ++j)
        sums.push_back(bandSum(spectrum, cuts[j], cuts[j + 1], binsPerHertz));
    return sums;
}

double IBI2Coherence::normPsdTotalPower(const std::vector<double> &spectrum, int binsPerHertz)
{
    return bandSum(spectrum, 0.0, 0.4, binsPerHertz);
}

std::vector<double> IBI2Coherence::leftNormPSD(const std::vector<double> &spectrum)
{
    // Half of a single bin is no bin at all, and left[0] below would not exist.
    if (spectrum.size() < 2)
        return {};
    std::vector<double> left(spectrum.begin(),
                             spectrum.begin() + static_cast<long>(spectrum.size() / 2));
    left[0] = 0;
    return left;
}

// Follows isValid, so beats marked 1 or 2 stay if their type is kAccepted, while those removed by
// the user are dropped whatever their type.
std::vector<ibi_t> IBI2Coherence::filterInvalidIBIs(const std::vector<ibi_t> &beats)
{
    std::vector<ibi_t> valid;
    valid.reserve(beats.size());
    std::copy_if(beats.begin(), beats.end(), std::back_inserter(valid),
                 [](const ibi_t &b) { return b.isValid(); });
    return valid;
}

// The object keeps ownership, so the caller must not delete the pointer. The next call with
// doubles, from a vector or a valarray, overwrites the same list.
std::vector<double> *IBI2Coherence::returnValuePointer(const std::vector<double> &values)
{
    // Replaced in place, so that a list of the same size needs no new
    // memory; the caller may pass the list kept before.
    if (!m_keptValues)
        m_keptValues = std::make_unique<std::vector<double>>();
    // Assigning a vector from its own range is undefined, so the kept list is returned as it
    // stands.
    if (&values != m_keptValues.get())
        m_keptValues->assign(values.begin(), values.end());
    return m_keptValues.get();
}

std::vector<double> *IBI2Coherence::returnValuePointer(const std::valarray<double> &values)
{
    if (!m_keptValues)
        m_keptValues = std::make_unique<std::vector<double>>();
    m_keptValues->assign(std::begin(values), std::end(values));
    return m_keptValues.get();
}

std::vector<ibi_t> *IBI2Coherence::returnValuePointer(const std::vector<ibi_t> &beats)
{
    // Copied before the old list is released, so the caller may pass the list kept before. Unlike
    // the lists of doubles, each call makes a new one, and a pointer from an earlier call is no
    // longer valid.
    auto kept = std::make_unique<std::vector<ibi_t>>(beats);
    m_keptBeats = std::move(kept);
    return m_keptBeats.get();
}

} // namespace Merivo
