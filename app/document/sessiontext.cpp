#include "sessiontext.h"

#include "sessiondata.h"

#include <QDateTime>
#include <QLocale>
#include <QStringBuilder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const QChar kTab = QLatin1Char('\t');
const QChar kLf = QLatin1Char('\n');

// The six significant digits of a value from 0.0001 up to 999999.5 and
// the place of its first digit, where one multiplication finds them for
// certain: false for other values and for a value so near the half between
// two six-digit numbers that its exact rounding needs more.
bool sixDigits(double value, int &digits, int &exponent)
{
    static const double kPowers[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2,
                                     1e3,  1e4,  1e5,  1e6,  1e7, 1e8, 1e9};
    if (!(value >= 0.0001 && value < 999999.5))
        return false;
    // kPowers[k] is 10 to the power k - 4.
    exponent = -4;
    while (exponent < 5 && value >= kPowers[exponent + 5])
        ++exponent;
    const double scaled = value * kPowers[9 - exponent];
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // The product is off by far less than this from the exact one.
    if (std::fabs(fraction - 0.5) < 1e-6)
        return false;
    digits = int(whole) + (fraction > 0.5 ? 1 : 0);
    if (digits == 1000000) {
        digits = 100000;
        ++exponent;
    }
    return digits >= 100000 && digits <= 999999 && exponent <= 5;
}

// The C conversion %g: six significant digits, no trailing zeros, the
// exponent form only for very large or small values, a point under every
// locale.
QLatin1String general(double value, char (&buffer)[32])
{
    int digits = 0;
    int exponent = 0;
    const bool negative = std::signbit(value);
    if (!sixDigits(negative ? -value : value, digits, exponent)) {
        const std::to_chars_result end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
        return QLatin1String(buffer, int(end.ptr - buffer));
    }
    char figures[6];
    for (int k = 5; k >= 0; --k, digits /= 10)
        figures[k] = char('0' + digits % 10);
    const int wholeFigures = exponent >= 0 ? exponent + 1 : 0;
    int last = 5;
    while (last >= wholeFigures && figures[last] == '0')
        --last;
    char *out = buffer;
    if (negative)
        *out++ = '-';
    if (exponent >= 0) {
        for (int k = 0; k < wholeFigures; ++k)
            *out++ = figures[k];
    } else {
        *out++ = '0';
    }
    if (last >= wholeFigures) {
        *out++ = '.';
        for (int k = exponent + 1; k < 0; ++k)
            *out++ = '0';
        for (int k = wholeFigures; k <= last; ++k)
            *out++ = figures[k];
    }
    return QLatin1String(buffer, int(out - buffer));
}

QString general(double value)
{
    char buffer[32];
    return general(value, buffer);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// "%02d:%02d:%02d" of hours, minutes and seconds, appended to the text.
void appendTimeOffset(QString &text, double t)
{
    const int hours = int(t / 3600);
    const int minutes = int(t / 60) % 60;
    const int seconds = int(t) % 60;
    if (hours < 0 || hours > 99 || minutes < 0 || seconds < 0) {
        text += QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds);
        return;
    }
    const QChar digits[8] = {QLatin1Char('0' + hours / 10),   QLatin1Char('0' + hours % 10),
                             QLatin1Char(':'),                QLatin1Char('0' + minutes / 10),
                             QLatin1Char('0' + minutes % 10), QLatin1Char(':'),
                             QLatin1Char('0' + seconds / 10), QLatin1Char('0' + seconds % 10)};
    text.append(digits, 8);
}

// A score holds for several rows, and its text with it: a value is written
// again only when it differs from the one before. Values are told apart by
// their bits, so -0 keeps its own text.
template <typename T>
class LastText
{
public:
    explicit LastText(QString (*format)(T))
        : m_format(format)
    {}

    const QString &operator()(T value)
    {
        quint64 key = 0;
        static_assert(sizeof(T) <= sizeof key, "the key holds the value's bits");
        std::memcpy(&key, &value, sizeof value);
        if (!m_written || key != m_key) {
            m_text = m_format(value);
            m_key = key;
            m_written = true;
        }
        return m_text;
    }

private:
    QString (*m_format)(T);
    QString m_text;
    quint64 m_key = 0;
    bool m_written = false;
};

QString integer(int value)
{
    return QString::number(value);
}

QString oneDecimal(double value)
{
    return fixed(value, 1);
}

QString twoDecimals(double value)
{
    return fixed(value, 2);
}

// Qt's text date form with the C locale's names: under another locale Qt
// would write translated, dotted names.
QString startText(time_t start)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(quint32(start)));
    return QLocale::c().toString(local, QStringLiteral("ddd MMM d hh:mm:ss yyyy"));
}

// A quote inside the content is doubled, so the quoted cell keeps its tabs
// and line breaks when a spreadsheet reads it.
QString quoted(const QString &content)
{
    QString inner = content;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// KyPoint::matchTimes for rising times: the rows walk every score series
// once instead of scanning it from its start for every beat.
template <typename T>
class Matcher
{
public:
    explicit Matcher(QList<KyPoint<T>> &points)
        : m_points(points)
    {}

    T at(double t)
    {
        if (t < m_last) {
            m_last = t;
            m_low = 0;
            return KyPoint<T>::matchTimes(t, m_points).value;
        }
        m_last = t;
        const int n = m_points.size();
        if (n == 0 || t < m_points.first().time)
            return T{};
        while (m_low + 1 < n && m_points.at(m_low + 1).time < t)
            ++m_low;
        const int next = m_low + 1;
        if (next < n && m_points.at(next).time == t)
            return m_points.at(next).value;
        return m_points.at(m_low).value;
    }

private:
    QList<KyPoint<T>> &m_points;
    int m_low = 0;
    double m_last = 0;
};

} // namespace

QString sessionClipboardText(SessionData &data)
{
    const SessionData::HRV &hrv = data.hrv;
    QString text;
    text += QStringLiteral("Description and notes:\n");
    text += QStringLiteral("Session Start Time: ") + kTab + startText(hrv.startTime) + kLf;
    text += QStringLiteral("Duration (seconds): ") + kTab + general(hrv.duration) + kLf;
    if (!data.journal.journalId.isNull())
        text += QStringLiteral("Journal/Mood: ") + kTab + quoted(data.journal.content) + kTab +
                data.journal.mood + kLf;
    text +=
        kTab + QStringLiteral("[Note: All data except Raw IBI applies to the time offset.  Raw IBI "
                              "is included for researchers.]\n");
    text += kLf;
    text += kTab + QStringLiteral("Low %") + kTab + QStringLiteral("Medium %") + kTab +
            QStringLiteral("High %") + kLf;
    text += kTab + QString::number(data.score.pctLow) + kTab +
            QString::number(data.score.pctMedium) + kTab + QString::number(data.score.pctHigh) +
            kLf;
    text += QStringLiteral("Time Offset\tHeartRate\tZone Score\tAccum. Score\tCoherence\t"
                           "Achievement\tArtifact\tEP\tRaw IBI\n");

    const int beats = hrv.beats.size();
    const int live = data.liveBeats.size();
    const int rows = int(std::max({2 * hrv.duration, double(beats), double(live)}));
    // A session with beats but no scores has nothing to match: its score
    // cells stay empty rather than showing made-up zeros.
    const bool scored = !data.score.points.isEmpty();
    text.reserve(text.size() + rows * 64);
    Matcher<int> levels(data.score.points);
    Matcher<int> accumulated(data.accumScore.points);
    Matcher<double> coherence(data.coherenceScores);
    Matcher<double> achievement(data.achievement);
    Matcher<double> ratios(data.ratios);
    LastText<int> levelText(&integer);
    LastText<int> accumulatedText(&integer);
    LastText<double> coherenceText(&oneDecimal);
    LastText<double> achievementText(&oneDecimal);
    LastText<double> ratioText(&twoDecimals);
    char rateFigures[32];
    char rawFigures[32];
    const QString noCell;
    const QString plus = QStringLiteral("+");
    const QString scoreless(4, kTab);
    const QString beatless(8, kTab);
    for (int k = 0; k < rows; ++k) {
        if (k < beats) {
            const KyPoint<Merivo::ibi_t> &p = hrv.beats.at(k);
            const double t = p.time;
            const double v = p.value.ibi;
            const int mark = p.value.artifact;
            const bool artifact = (mark == 1 || mark == 2) && p.value.type != 2;
            appendTimeOffset(text, t);
            const QLatin1String rate = general(v >= 0.1 ? 60000.0 / v : 0.0, rateFigures);
            const QString &marked = artifact ? plus : noCell;
            // Each row goes into the text in one piece.
            if (scored)
                text += kTab % rate % kTab % levelText(levels.at(t)) % kTab %
                        accumulatedText(accumulated.at(t)) % kTab %
                        coherenceText(coherence.at(t)) % kTab %
                        achievementText(achievement.at(t)) % kTab % marked % kTab %
                        ratioText(ratios.at(t)) % kTab;
            else
                text += kTab % rate % kTab % scoreless % marked % kTab % kTab;
        } else {
            text += beatless;
        }
        if (k < live)
            text += general(data.liveBeats.at(k).ibi, rawFigures);
        text += kLf;
    }
    return text;
}
