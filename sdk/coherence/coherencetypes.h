#pragma once

// Value types that carry beats, resampled points, coherence scores and
// assessment results through the device SDK and out to the application.
// They are plain copyable values; only the text conversions allocate.

#include <array>
#include <string>

namespace Merivo {

// One beat-to-beat interval, or a value in milliseconds derived from intervals.
struct ibi_t
{
    enum ArtifactType : int
    {
        kNoArtifact = 0,
        kOutOfRange = 1, // fails the range rule
        kOutlier = 2,    // marked by the artifact policy
        kUserRemoved = 3 // removed by the user when reviewing beats
    };

    enum Type : int
    {
        kLive = 0,
        kResampled = 1,
        kAccepted = 2 // counts even when marked 1 or 2
    };

    constexpr ibi_t() = default;
    constexpr ibi_t(double interval, int beatType, int mark)
        : ibi(interval)
        , type(beatType)
        , artifact(static_cast<ArtifactType>(mark))
    {}

    double ibi = 0;
    int type = kResampled;
    ArtifactType artifact = kNoArtifact;

    // Plausible intervals lie within 333 to 2000 ms, both bounds included.
    static constexpr double kMinPlausibleMs = 333;
    static constexpr double kMaxPlausibleMs = 2000;

    static bool failsRangeRule(double value)
    {
        return value < kMinPlausibleMs || value > kMaxPlausibleMs;
    }
    static ArtifactType rangeArtifact(double value)
    {
        return failsRangeRule(value) ? kOutOfRange : kNoArtifact;
    }

    bool isValid() const
    {
        if (artifact == kUserRemoved)
            return false;
        if (artifact == kOutOfRange || artifact == kOutlier)
            return type == kAccepted;
        return true;
    }

    // The stored text form, e.g. "812.5l", "812.5" or "650-a3-t2".
    std::string toText() const;
    void parseText(std::string text);
};

static_assert(sizeof(ibi_t) == 16, "a beat is stored and passed as 16 bytes");

// A value stamped with seconds from the start of the beat stream.
template <typename T>
struct IBI2CPoint
{
    double time = 0;
    T value{};
};

// The grid points of one resampling call, taken in order with nextPoint().
struct ResampleBatch
{
    static constexpr int kCapacity = 200;
    using Points = std::array<IBI2CPoint<ibi_t>, kCapacity>;

    // Every slot holds a default point. A batch is made per beat, so the
    // slots are copied in one block from a set made once.
    ResampleBatch()
        : points(emptyPoints())
    {}

    int count = 0;
    bool overflow = false;
    Points points;
    int cursor = 0;

    bool nextPoint(IBI2CPoint<ibi_t> &point);

    // Adds a point behind those not yet taken while there is a slot for it;
    // without one the point is dropped and the result is false.
    bool append(const IBI2CPoint<ibi_t> &point)
    {
        // Behind the points not yet taken, which start at the cursor.
        const int end = cursor + count;
        if (cursor < 0 || count < 0 || end >= kCapacity)
            return false;
        points[static_cast<size_t>(end)] = point;
        ++count;
        m_filled = end + 1 > m_filled ? end + 1 : m_filled;
        return true;
    }

    // Makes the batch equal to a fresh one, so that one batch can take the
    // points of beat after beat without the cost of a whole new one: only
    // the slots that append() has filled are set back. Slots written by
    // hand are not known to the batch; a caller that writes them starts
    // from a fresh batch instead.
    void clear();

private:
    static const Points &emptyPoints();

    int m_filled = 0; // slots from 0 on that append() has written
};

enum ChallengeLevels : int
{
    kChallengeNone = 0, // thresholds of 0: every score is high
    kChallengeLow = 1,
    kChallengeMedium = 2,
    kChallengeHigh = 3,
    kChallengeHighest = 4
};

struct CoherenceThreshold
{
    ChallengeLevels level;
    double low;
    double high;
};

constexpr int kThresholdRows = 5;
extern const CoherenceThreshold thresholds[kThresholdRows];

// The row of thresholds for a level; levels outside the table are clamped
// into it so that no caller can read past its ends.
const CoherenceThreshold &thresholdsFor(int level);

constexpr int kSpectrumBins = 65;

struct ScoreResult
{
    double time = 0;
    int level = -1;
    int accumulatedScore = 0;
    double coherenceScore = 0;
    double coherenceRatio = 0;
    double achievement = 0;
    std::array<double, kSpectrumBins> spectrum{};
    bool valid = false;
};

enum ApplyCoherenceArtifact : int
{
    kApplyArtifactPolicy = 0,
    kSkipArtifactPolicy = 1
};

enum AssessmentType : int
{
    kAssessmentNotComputed = 0,
    kAssessmentDeepBreathing = 1,
    kAssessmentHrv = 2
};

// Stored with the assessment as passed in; the SDK does not interpret it.
enum AssessmentIFeelGender : int
{
    kGenderOther = 0,
    kGenderFemale = 1
};

// The heart-rate range norm band of one age, in beats per minute.
struct AssessmentIFeelValues
{
    int age = 0;
    double lower = 0;
    double middle = 0;
    double upper = 0;

    // "age,lower,middle,upper", e.g. "40,7.67,17.84,28".
    std::string toText() const;
    void parseText(std::string text);
};

constexpr int kNormBandAges = 81; // ages 0 to 80

struct Assessment
{
    AssessmentType type = kAssessmentNotComputed;
    double vlf = 0;
    double lf = 0;
    double hf = 0;
    double tp = 0;
    double normCoherence = 0;
    int intervals = 0;
    double duration = 0;
    double totalDuration = 0;
    double validDuration = 0;
    double mhrr = 0;
    int mhrrQuality = 2;
    double meanBpm = 0;
    double sdnn = 0;
    double rmssd = 0;
    ibi_t meanRr{0, ibi_t::kResampled, ibi_t::kOutOfRange};
    double percent = 0;
    AssessmentIFeelGender gender = kGenderOther;
    AssessmentIFeelValues valuesForThisAge{};
    double gaugeLimitForThisAge = 0;
    std::array<AssessmentIFeelValues, kNormBandAges> valuesByAge{};
    std::array<double, kNormBandAges> gaugeLimitsByAge{};
};

} // namespace Merivo
