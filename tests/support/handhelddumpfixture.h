/*
 * Builds handheld dump text from session descriptions and checks parsed records against the same
 * descriptions. A test generates sessions, turns them into one dump, feeds it to the parser and
 * compares each record with the session it came from. The descriptions are the single source for
 * both sides, so a change to the text format must keep the comparison in step.
 */
#pragma once

// Stored-session dumps for handheld tests: the text a handheld keeps in
// flash, built from session descriptions, and a field-by-field comparison
// of a parsed session record with its description. Plain C++.

#include "drivers/kyrv2info.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace KyTest {

// One timed sample, written as a single "<2 ...>" record; the level in that record comes from the
// session.
struct StoredSample
{
    int ibi;
    int heartRate;
    bool artifact;
    int score;
    int accumulated;
    int coherence100; // the record's E value
};

struct StoredSession
{
    // The year counts from 2000 and is written with two digits.
    int hour = 9, minute = 5, second = 7, day = 21, month = 3, year = 14;
    int level = 2;
    std::vector<int> realIbis;
    std::vector<StoredSample> samples;

    int64_t startTime() const
    {
        std::tm t{};
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_mday = day;
        // tm counts months from 0 and years from 1900: March 2014, given as 3 and 14, becomes 2
        // and 114.
        t.tm_mon = month - 1;
        t.tm_year = 100 + year;
        // Reads the fields as UTC, so the result does not depend on the machine's time zone.
        return int64_t(timegm(&t));
    }

    // The session's records as the handheld writes them: its start-time
    // record, its session record, then beats and timed samples in turn.
    std::string text() const
    {
        char line[160];
        std::snprintf(line, sizeof line, "<Sr T='%02d:%02d:%02d %02d-%02d-%02d'>\r\n<SE N=1 >\r\n",
                      hour, minute, second, day, month, year);
        std::string out = line;
        // The lists may differ in length; once the shorter runs out, the rest of the longer
        // follows alone.
        for (size_t i = 0; i < samples.size() || i < realIbis.size(); ++i) {
            if (i < realIbis.size()) {
                std::snprintf(line, sizeof line, "<I %d >\r\n", realIbis[i]);
                out += line;
            }
            if (i < samples.size()) {
                const StoredSample &s = samples[i];
                std::snprintf(line, sizeof line, "<2 I=%d H=%d R=%c S=%d A=%d L=%d E=%d >\r\n",
                              s.ibi, s.heartRate, s.artifact ? 'T' : 'F', s.score, s.accumulated,
                              level, s.coherence100);
                out += line;
            }
        }
        return out;
    }
};

// Sessions of `count` samples each, with values that differ from session to
// session and sample to sample.
inline std::vector<StoredSession> storedSessions(int sessions, int count)
{
    std::vector<StoredSession> list;
    for (int n = 0; n < sessions; ++n) {
        StoredSession s;
        // The remainders keep each field valid for any session number; days stop at 28, which
        // every month has. Session 3 starts at 11:26 on day 4 with level 4.
        s.hour = (8 + n) % 24;
        s.minute = (5 + 7 * n) % 60;
        s.day = 1 + n % 28;
        s.level = 1 + n % 4;
        for (int i = 0; i < count; ++i) {
            // Stays within 800 to 1099, so the heart rate lies between 54 and 75. Session 1,
            // sample 2 gives 800 + 85 = 885, a real interval of 888 and a heart rate of 67.
            const int ibi = 800 + (37 * i + 11 * n) % 300;
            // The offset makes a mix-up of the two interval lists show in a comparison.
            s.realIbis.push_back(ibi + 3);
            s.samples.push_back({ibi, 60000 / ibi, (i + n) % 13 == 0, (i / 5 + n) % 3, i / 3 + n,
                                 100 + (17 * i) % 150});
        }
        list.push_back(s);
    }
    return list;
}

// The device record comes once, ahead of all sessions.
inline std::string handheldDump(const std::vector<StoredSession> &sessions,
                                const std::string &firmware = "2.14b")
{
    std::string out = "<PU HW='3' FW='" + firmware + "'>\r\n";
    for (const StoredSession &s : sessions)
        out += s.text();
    return out;
}

// Empty when `record` holds exactly what `expected` describes, else what differs.
inline std::string compareSession(const TagCCoreKYRVSESSION &record, const StoredSession &expected)
{
    std::string why;
    auto check = [&](bool same, const char *what) {
        if (!same)
            why += std::string(why.empty() ? "" : ", ") + what;
    };
    const size_t n = expected.samples.size();
    check(record.startTime == expected.startTime(), "start time");
    check(record.challengeLevel == expected.level, "challenge level");
    check(record.realIbiCount == int32_t(expected.realIbis.size()), "real interval count");
    // Stops at the first difference, including one found above, so a wrong count never leads to
    // reading past the expected list.
    for (int i = 0; why.empty() && i < record.realIbiCount; ++i)
        check(record.realIbis[i] == expected.realIbis[size_t(i)], "real intervals");
    check(record.ibiCount == int32_t(n) && record.artifactFlagCount == int32_t(n) &&
              record.heartRateCount == int32_t(n) && record.sessionTimeCount == int32_t(n) &&
              record.scoreCount == int32_t(n) && record.accumulatedScoreCount == int32_t(n) &&
              record.coherenceCount == int32_t(n),
          "sample counts");
    check(record.artifactCountCount == 0 && record.artifactCounts == nullptr, "artifact counts");
    // Runs only if everything before matched. All fields of one sample are checked before
    // stopping, so the result can name several.
    for (size_t i = 0; why.empty() && i < n; ++i) {
        const StoredSample &s = expected.samples[i];
        check(record.ibis[i] == s.ibi, "intervals");
        check(record.artifactFlags[i] == (s.artifact ? 1 : 0), "artifact flags");
        check(record.heartRates[i] == s.heartRate, "heart rates");
        // The dump holds no session time; samples are expected to be numbered from 1.
        check(record.sessionTimes[i] == int32_t(i + 1), "session times");
        check(record.scores[i] == s.score, "scores");
        check(record.accumulatedScores[i] == s.accumulated, "accumulated scores");
        // Compared exactly, so the arithmetic and the narrowing to float must match the parser's:
        // 134 becomes 1.34f.
        check(record.coherences[i] == float(double(s.coherence100) * 0.01), "coherence values");
    }
    return why;
}

} // namespace KyTest
