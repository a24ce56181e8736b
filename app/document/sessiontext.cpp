#include "sessiontext.h"

#include "sessiondata.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace {

const QChar kTab = QLatin1Char('\t');
const QChar kLf = QLatin1Char('\n');

// Like the C conversion %g: six significant digits, no trailing zeros.
QString general(double value)
{
    return QString::number(value, 'g', 6);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString timeOffset(double t)
{
    const int hours = int(t / 3600);
    const int minutes = int(t / 60) % 60;
    const int seconds = int(t) % 60;
    return QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds);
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
    text.reserve(text.size() + rows * 48);
    Matcher<int> levels(data.score.points);
    Matcher<int> accumulated(data.accumScore.points);
    Matcher<double> coherence(data.coherenceScores);
    Matcher<double> achievement(data.achievement);
    Matcher<double> ratios(data.ratios);
    for (int k = 0; k < rows; ++k) {
        if (k < beats) {
            const KyPoint<Merivo::ibi_t> &p = hrv.beats.at(k);
            const double t = p.time;
            const double v = p.value.ibi;
            const int mark = p.value.artifact;
            const bool artifact = (mark == 1 || mark == 2) && p.value.type != 2;
            text += timeOffset(t) + kTab + general(v >= 0.1 ? 60000.0 / v : 0.0) + kTab;
            if (scored) {
                text += QString::number(levels.at(t)) + kTab + QString::number(accumulated.at(t)) +
                        kTab + fixed(coherence.at(t), 1) + kTab + fixed(achievement.at(t), 1) +
                        kTab;
            } else {
                text += QString(4, kTab);
            }
            text += (artifact ? QStringLiteral("+") : QString()) + kTab;
            if (scored)
                text += fixed(ratios.at(t), 2);
            text += kTab;
        } else {
            text += QString(8, kTab);
        }
        if (k < live)
            text += general(data.liveBeats.at(k).ibi);
        text += kLf;
    }
    return text;
}
