#pragma once

// The coherence calculator: resamples live beats onto a 2 Hz grid, scores
// the last 64 s of grid points every 5 s, and offers the spectrum utilities
// that session averages and assessments share.

#include "coherence/coherencetypes.h"

#include <array>
#include <chrono>
#include <memory>
#include <valarray>
#include <vector>

namespace Merivo {

// One row of the assessment norms by age; the value columns carry the names
// of the application's age-limit table.
struct AssessmentNormsRow
{
    int version;
    int age;
    double MHRRlower;
    double MHRRupper;
    double IBIlower;
    double IBIupper;
    double SDNNlower;
    double SDNNupper;
    double RMSSDlower;
    double RMSSDupper;
    double NormCoherenceLower;
    double NormCoherenceUpper;
    double MHRRLow3;
    double MHRRLow2;
    double MHRRLow1;
    double MHRRHigh1;
    double MHRRHigh2;
    double MHRRHigh3;
};

class IBI2Coherence
{
public:
    static constexpr double kGridStep = 0.5;     // seconds between grid points
    static constexpr int kWindowLength = 128;    // grid points scored (64 s)
    static constexpr int kScoreEvery = 10;       // points between scores (5 s)
    static constexpr int kCoherenceLastBin = 25; // 0.4 Hz at 64 bins per hertz

    struct ResampleStream
    {
        ResampleStream();

        double lastGridTime = 0;
        double elapsed = 0;
        double anchorTime = 0;
        ibi_t anchor{0, ibi_t::kResampled, ibi_t::kOutOfRange};
        int pointsMeasured = 0;
        // The last points fed to measure, oldest first, at window[windowStart]
        // on: each point is stored twice, kWindowLength slots apart, so that
        // the window always lies in one run without shifting it per point.
        std::array<ibi_t, 2 * kWindowLength> window;
        int windowStart = 0;
        int windowFill = 0;

        const ibi_t *windowBegin() const { return window.data() + windowStart; }
        std::vector<ibi_t> history;
        double achievement = 0;
        int accumulatedScore = 0;
    };

    // Beats of a recording with the outliers of the artifact policy marked.
    struct NeighborPolicyResult
    {
        std::vector<ibi_t> beats;
        int marked = 0;
    };

    // The heart-rate range of a recording and its swings, one entry per
    // recorded swing in each list.
    struct MhrrResult
    {
        double range = 0;
        std::vector<double> fastTimes;
        std::vector<double> slowTimes;
        std::vector<ibi_t> fastBeats;
        std::vector<ibi_t> slowBeats;
    };

    static constexpr int kNormsRows = 91; // ages 0 to 90
    static const AssessmentNormsRow assessmentNorms[kNormsRows];

    IBI2Coherence(ChallengeLevels level, ApplyCoherenceArtifact policy);
    ~IBI2Coherence();
    IBI2Coherence(const IBI2Coherence &) = delete;
    IBI2Coherence &operator=(const IBI2Coherence &) = delete;

    ResampleBatch liveToResample(ibi_t beat, bool flush);
    // The same into a batch the caller keeps from beat to beat; it is
    // cleared first.
    void liveToResample(ibi_t beat, bool flush, ResampleBatch &batch);
    ScoreResult measure(ibi_t point);
    // The same, where most points make no score: result takes the score
    // only when the point makes one (the return is then true), and is left
    // as it was otherwise, which spares clearing a result per point.
    bool measure(ibi_t point, ScoreResult &result);

    // Whole-recording operations. The spectra are returned as the kept list
    // of doubles, replaced by the next spectrum call.
    std::vector<double> *resampleToSpectrumAverage(const std::vector<ibi_t> &points);
    std::vector<double> *convertResampleToNormalizedPsd(std::vector<ibi_t>::const_iterator first,
                                                        std::vector<ibi_t>::const_iterator last);
    static NeighborPolicyResult neighborPolicy(const std::vector<ibi_t> &beats);
    static int quality(const std::vector<ibi_t> &beats, int rangeCountA, int rangeCountB);

    // Assessment measures. A calculator computes one assessment from a fresh
    // state; the beats it used stay kept until the next computation.
    Assessment convertLiveToAssessment(const std::vector<ibi_t> &beats, AssessmentType type);
    static Assessment getSimpleAssessmentFromLive(const std::vector<ibi_t> &beats,
                                                  AssessmentType type);
    static double rmssd(std::vector<ibi_t> beats);
    static MhrrResult liveToMHRR(const std::vector<ibi_t> &beats,
                                 std::chrono::duration<double> window);
    Assessment convertResampleToAssessment(const std::vector<ibi_t> &points);
    std::vector<ibi_t> *keptBeats() const { return m_keptBeats.get(); }

    // Each keeps a copy in the calculator and returns a pointer to it, valid
    // until the next call for the same element type. The two double
    // overloads share one kept list.
    std::vector<double> *returnValuePointer(const std::vector<double> &values);
    std::vector<double> *returnValuePointer(const std::valarray<double> &values);
    std::vector<ibi_t> *returnValuePointer(const std::vector<ibi_t> &beats);

    static std::vector<IBI2CPoint<ibi_t>> resamplePoints(IBI2CPoint<ibi_t> from,
                                                         IBI2CPoint<ibi_t> to,
                                                         std::chrono::duration<double> lastGridTime,
                                                         ibi_t::ArtifactType artifact);
    static ScoreResult analyze(ResampleStream &stream, ChallengeLevels level);

    // Linear detrending of the leading values with a positive interval.
    template <typename Iterator>
    static std::vector<ibi_t> deTrend(Iterator first, Iterator last);

    static std::vector<ibi_t> deWindow(const std::vector<ibi_t> &values);
    static std::vector<double> makeVWithDataInMiddle(const double *first, const double *last,
                                                     unsigned long count);
    static std::vector<double> normalizedPsd(const std::vector<ibi_t> &values);
    static int findPeak(const std::vector<double> &spectrum);
    static ScoreResult normalizedPsdToScore(const std::vector<double> &spectrum,
                                            ChallengeLevels level, double achievement,
                                            int accumulatedScore,
                                            std::chrono::duration<double> time);
    static std::vector<double> normPsdSumCuts(std::vector<double> cuts,
                                              std::vector<double> spectrum, double binsPerHertz);
    static double normPsdTotalPower(const std::vector<double> &spectrum, int binsPerHertz);
    static std::vector<double> leftNormPSD(const std::vector<double> &spectrum);
    static std::vector<ibi_t> filterInvalidIBIs(const std::vector<ibi_t> &beats);

private:
    // analyze and normalizedPsdToScore into the caller's result, which
    // holds the values of no score: a point is measured per half second,
    // and its result is built only once.
    static void analyze(ResampleStream &stream, ChallengeLevels level, ScoreResult &result);
    static void score(const std::vector<double> &spectrum, ChallengeLevels level,
                      double achievement, int accumulatedScore, double time, ScoreResult &result);
    // Gives each grid point between two anchored beats to `sink`, in order.
    template <typename Sink>
    static void gridPoints(IBI2CPoint<ibi_t> from, IBI2CPoint<ibi_t> to, double lastGridTime,
                           ibi_t::ArtifactType artifact, Sink &&sink);
    // The least-squares line of detrending.
    struct LineFit
    {
        // x_i = x0 + 500 i, with 500 i summed up step by step: whole
        // numbers, so the sum is exact and x_i the same as from the product.
        static constexpr double kStep = 500.0;
        size_t count = 0; // the values fitted, the first `count`
        double x0 = 0;
        double slope = 0;
        double intercept = 0;
        // The residual of the value y at x0 + step.
        double residual(double y, double step) const { return y - (slope * (x0 + step) + intercept); }
    };
    template <typename Iterator>
    static LineFit fitLine(Iterator first, Iterator last);
    template <typename Iterator>
    static void deTrendValues(Iterator first, Iterator last, std::vector<double> &residuals);
    // Detrending, Hann window, centring and power spectrum, in a buffer of
    // the calling thread that its next spectrum replaces.
    static std::vector<double> &stretchPsd(const ibi_t *first, const ibi_t *last);
    // Its first steps: the residuals of the line fitted to the window,
    // Hann-weighted, into `weighted`; returns the count of non-zero ones.
    // Built for the baseline processor and for AVX2, as the transform is.
    static unsigned long weighWindow(const ibi_t *first, const ibi_t *last,
                                     std::vector<double> &weighted);
    static unsigned long weighWindowBaseline(const ibi_t *first, const ibi_t *last,
                                             std::vector<double> &weighted);
    static unsigned long weighWindowWide(const ibi_t *first, const ibi_t *last,
                                         std::vector<double> &weighted);
    // Hann weights, then centring in centredLength(n) slots.
    static void windowAndCentre(const double *values, size_t n, std::vector<double> &weighted,
                                std::vector<double> &centred);
    // 128 slots, or n when longer.
    static unsigned long centredLength(size_t n) { return n >= 129 ? n : 128; }
    static void centre(const double *first, const double *last, unsigned long count,
                       std::vector<double> &out);
    // The same with the count of non-zero values known.
    static void centre(const double *first, const double *last, unsigned long nonZero,
                       unsigned long count, std::vector<double> &out);
    static double sumBins(const std::vector<double> &spectrum, int first, int last);
    // The power of the bins k with low < k / binsPerHertz <= high, bin 0 never.
    static double bandSum(const std::vector<double> &spectrum, double low, double high,
                          double binsPerHertz);
    // The power of the peak bins as a percentage of the power up to 0.4 Hz,
    // with bin 0 taken as 0.
    static double peakPercent(const std::vector<double> &spectrum, int binsPerHertz);

    double m_firstScoreTime = 20.0;
    ChallengeLevels m_level;
    ApplyCoherenceArtifact m_policy;
    ResampleStream m_stream;
    double m_runningDeviation = 0;
    double m_runningMean = 0;
    double m_runningSum = 0;
    int m_runningCount = 0;
    double m_runningSquares = 0;
    std::unique_ptr<std::vector<ibi_t>> m_keptBeats;
    std::unique_ptr<std::vector<double>> m_keptValues;
    // Sum of the history's intervals in ms, kept alongside the history so
    // that a beat costs the same at the end of an hour as at the start.
    double m_historySumMs = 0;
};

template <typename Iterator>
IBI2Coherence::LineFit IBI2Coherence::fitLine(Iterator first, Iterator last)
{
    LineFit line;
    // The line is fitted to the first m values, m the count of positive
    // ones, while the sum of y runs over all of them, in order. The sums run
    // while the values are counted, over all of them as if all were
    // positive, which the sums' latency leaves time for; where some are not,
    // those of x run again over the first m.
    if (first == last)
        return line;
    const double x0 = (*first).ibi;
    long m = 0;
    long all = 0;
    double sumY = 0;
    double sumX = 0;
    double sumXX = 0;
    double sumXY = 0;
    double step = 0;
    for (Iterator it = first; it != last; ++it, ++all, step += LineFit::kStep) {
        const double x = x0 + step;
        const double y = (*it).ibi;
        m += y > 0 ? 1 : 0;
        sumY += y;
        sumX += x;
        sumXX += x * x;
        sumXY += x * y;
    }
    line.count = static_cast<size_t>(m);
    if (m == 0)
        return line;
    line.x0 = x0;
    if (m < all) {
        sumX = 0;
        sumXX = 0;
        sumXY = 0;
        step = 0;
        Iterator it = first;
        for (long i = 0; i < m; ++i, ++it, step += LineFit::kStep) {
            const double x = x0 + step;
            const double y = (*it).ibi;
            sumX += x;
            sumXX += x * x;
            sumXY += x * y;
        }
    }
    const double md = static_cast<double>(m);
    const double denominator = sumXX * md - sumX * sumX;
    // A single value has no slope; its residual is then 0, not 0/0.
    line.slope = denominator != 0 ? (sumXY * md - sumY * sumX) / denominator : 0.0;
    line.intercept = sumY / md - line.slope * sumX / md;
    return line;
}

template <typename Iterator>
void IBI2Coherence::deTrendValues(Iterator first, Iterator last, std::vector<double> &residuals)
{
    const LineFit line = fitLine(first, last);
    residuals.resize(line.count);
    Iterator it = first;
    double step = 0;
    for (size_t i = 0; i < line.count; ++i, ++it, step += LineFit::kStep)
        residuals[i] = line.residual((*it).ibi, step);
}

template <typename Iterator>
std::vector<ibi_t> IBI2Coherence::deTrend(Iterator first, Iterator last)
{
    std::vector<double> residuals;
    deTrendValues(first, last, residuals);
    std::vector<ibi_t> result;
    result.reserve(residuals.size());
    for (double r : residuals)
        result.emplace_back(r, ibi_t::kAccepted, ibi_t::kNoArtifact);
    return result;
}

} // namespace Merivo
