/*
 * Converts ibi_t and AssessmentIFeelValues to and from text, hands out the points of a
 * ResampleBatch and holds the table of score thresholds. The parseText methods report no error:
 * what cannot be read falls back to a default. A batch is a run of count points starting at
 * cursor; nextPoint moves both, and clear sets the batch back for the next beat.
 */
#include "coherence/coherencetypes.h"

#include <algorithm>
#include <cctype>
#include <locale>
#include <sstream>

namespace Merivo {

// Stored texts must read back the same whatever locale the application sets,
// so every conversion here runs in the classic locale.

namespace {

// A new stream takes the global locale, where a decimal comma would write 812.5 as 812,5 and split
// one field of the comma-separated norm band in two.
std::ostringstream classicOut()
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

std::istringstream classicIn(const std::string &text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return in;
}

bool isBlank(const std::string &text)
{
    // True for an empty text too, which keeps parseText from calling back() on one.
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

} // namespace

std::string ibi_t::toText() const
{
    std::ostringstream out = classicOut();
    out.precision(12);
    out << ibi;
    if (type == kResampled && artifact == kNoArtifact)
        return out.str();
    if (type == kLive && artifact == kNoArtifact) {
        out << 'l';
        return out.str();
    }
    out << "-a" << static_cast<int>(artifact) << "-t" << type;
    return out.str();
}

void ibi_t::parseText(std::string text)
{
    if (isBlank(text)) {
        *this = ibi_t(0, kResampled, kOutOfRange);
        return;
    }

    int readType = kResampled;
    int readArtifact = kNoArtifact;
    double value = 0;
    if (text.back() == 'l') {
        text.pop_back();
        std::istringstream in = classicIn(text);
        if (!(in >> value))
            value = 0;
        readType = kLive;
        readArtifact = rangeArtifact(value);
    } else {
        std::istringstream in = classicIn(text);
        if (!(in >> value)) {
            value = 0;
        } else {
            // The suffix "-a<artifact>-t<type>"; a suffix of another shape
            // keeps whatever part of it could be read.
            std::string suffix;
            in.clear();
            in >> std::noskipws >> suffix;
            std::istringstream parts = classicIn(suffix);
            int a = 0;
            int t = 0;
            if (parts.get() == '-' && parts.get() == 'a' && parts >> a) {
                readArtifact = a;
                if (parts.get() == '-' && parts.get() == 't' && parts >> t)
                    readType = t;
            }
        }
    }
    // A mark given in the text wins. Otherwise the range rule decides, so "2500" reads as
    // kOutOfRange while "2500-a0-t2" stays unmarked.
    if (readArtifact == kNoArtifact && readType != kAccepted)
        readArtifact = rangeArtifact(value);

    ibi = value;
    type = readType;
    artifact = static_cast<ArtifactType>(readArtifact);
}

const ResampleBatch::Points &ResampleBatch::emptyPoints()
{
    static const Points empty{};
    return empty;
}

bool ResampleBatch::nextPoint(IBI2CPoint<ibi_t> &point)
{
    if (cursor > kCapacity)
        overflow = true;
    // A full batch taken to its end has cursor 200 and count 0, and stops here without raising
    // overflow.
    if (count < 1)
        return false;
    // A batch whose fields were set by hand must still never be read past
    // its end.
    if (cursor < 0 || cursor >= kCapacity) {
        overflow = true;
        return false;
    }
    --count;
    point = points[static_cast<size_t>(cursor)];
    ++cursor;
    return true;
}

void ResampleBatch::clear()
{
    // m_filled bounds the reset, not count: after three appends and two takes count is 1, yet
    // three slots hold points.
    std::fill_n(points.begin(), m_filled, IBI2CPoint<ibi_t>{});
    m_filled = 0;
    count = 0;
    overflow = false;
    cursor = 0;
}

// Rows 1 and 2 hold their low thresholds in single precision; scores have
// always been compared against those exact values.
const CoherenceThreshold thresholds[kThresholdRows] = {
    {kChallengeNone, 0.0, 0.0},
    {kChallengeLow, static_cast<double>(0.6f), 1.5},
    {kChallengeMedium, static_cast<double>(0.9f), 7.0},
    {kChallengeHigh, 5.0, 55.0},
    {kChallengeHighest, 55.0, 400.0},
};

const CoherenceThreshold &thresholdsFor(int level)
{
    // Rows are found by position, so the table must stay in level order. Level 9 gives row 4 and
    // level -3 gives row 0.
    return thresholds[std::clamp(level, 0, kThresholdRows - 1)];
}

std::string AssessmentIFeelValues::toText() const
{
    std::ostringstream out = classicOut();
    out << age << ',' << lower << ',' << middle << ',' << upper;
    return out.str();
}

void AssessmentIFeelValues::parseText(std::string text)
{
    age = 0;
    lower = 0;
    middle = 0;
    upper = 0;
    std::istringstream in = classicIn(text);
    int a = 0;
    if (!(in >> a))
        return;
    age = a;
    double *const fields[] = {&lower, &middle, &upper};
    for (double *field : fields) {
        double v = 0;
        // One character is skipped as the separator, whichever it is. "40,7.67" fills age and
        // lower and leaves the other two at 0.
        if (in.get() == std::char_traits<char>::eof() || !(in >> v))
            return;
        *field = v;
    }
}

} // namespace Merivo
