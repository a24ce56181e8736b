// Whole-recording operations of the coherence calculator: the session's
// average spectrum, the batch artifact policy and the quality grade.

#include "coherence/ibi2coherence.h"

#include <cmath>
#include <deque>
#include <numeric>

namespace Merivo {

std::vector<double> *
IBI2Coherence::convertResampleToNormalizedPsd(std::vector<ibi_t>::const_iterator first,
                                              std::vector<ibi_t>::const_iterator last)
{
    if (first == last)
        return returnValuePointer(stretchPsd(nullptr, nullptr));
    return returnValuePointer(stretchPsd(&*first, &*first + (last - first)));
}

std::vector<double> *IBI2Coherence::resampleToSpectrumAverage(const std::vector<ibi_t> &points)
{
    std::vector<double> sum(kSpectrumBins, 0.0);
    int windows = 0;
    for (size_t start = 0; start + kWindowLength < points.size(); start += kScoreEvery) {
        const ibi_t *first = points.data() + start;
        const std::vector<double> &spectrum = stretchPsd(first, first + kWindowLength);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += spectrum[k];
        ++windows;
    }
    // Without a whole window there is nothing to average: the average is
    // then all zeros, the value of a spectrum not computed, not 0/0.
    if (windows > 0) {
        for (double &bin : sum)
            bin /= windows;
    }
    return returnValuePointer(sum);
}

IBI2Coherence::NeighborPolicyResult IBI2Coherence::neighborPolicy(const std::vector<ibi_t> &beats)
{
    NeighborPolicyResult result;
    result.beats = beats;
    const std::vector<ibi_t> valid = filterInvalidIBIs(beats);
    // Candidates run from the fifth beat to the one before the last, and the
    // deviation needs two valid beats.
    if (beats.size() < 6 || valid.size() < 2)
        return result;

    const double mean = std::accumulate(valid.begin(), valid.end(), 0.0,
                                        [](double s, const ibi_t &b) { return s + b.ibi; }) /
                        static_cast<double>(valid.size());
    double squares = 0;
    for (const ibi_t &b : valid)
        squares += (mean - b.ibi) * (mean - b.ibi);
    const double s = std::sqrt(squares / static_cast<double>(valid.size() - 1));

    // Oldest first: the four starting beats count as entered b3, b2, b1, b0.
    std::deque<double> window = {beats[3].ibi, beats[2].ibi, beats[1].ibi, beats[0].ibi};
    for (size_t i = 4; i + 1 < beats.size(); ++i) {
        const ibi_t &b = beats[i];
        if (!b.isValid())
            continue;
        const double previous = beats[i - 1].ibi;
        const double next = beats[i + 1].ibi;
        const bool extremum =
            (b.ibi > previous && b.ibi > next) || (b.ibi < previous && b.ibi < next);
        const double windowMean = std::accumulate(window.begin(), window.end(), 0.0) / 4.0;
        if (std::fabs(b.ibi - windowMean) > 2 * s && extremum && std::fabs(next - b.ibi) > s) {
            result.beats[i].artifact = ibi_t::kOutlier;
            ++result.marked;
            continue;
        }
        window.pop_front();
        window.push_back(b.ibi);
    }
    return result;
}

int IBI2Coherence::quality(const std::vector<ibi_t> &beats, int rangeCountA, int rangeCountB)
{
    int count = 0;
    double seconds = 0;
    for (const ibi_t &b : beats) {
        const bool invalid = (b.artifact == ibi_t::kOutOfRange || b.artifact == ibi_t::kOutlier) &&
                             b.type != ibi_t::kAccepted;
        if (invalid && b.ibi > 0) {
            ++count;
            seconds += b.ibi / 1000.0;
        }
    }
    const int difference = std::abs(rangeCountA - rangeCountB);

    int grade = 0;
    if (difference > 4)
        grade += 2;
    else if (difference >= 2)
        grade += 1;
    if (seconds >= 5)
        grade += 2;
    else if (seconds >= 2)
        grade += 1;
    if (count > 5)
        grade += 2;
    else if (count >= 3)
        grade += 1;
    return std::min(grade, 2);
}

} // namespace Merivo
