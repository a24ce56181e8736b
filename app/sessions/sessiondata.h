#pragma once

#include "devicedescription.h"
#include "journalrecord.h"
#include "kypoint.h"
#include "powerspectrum.h"
#include "sessiontag.h"

#include <QList>
#include <QString>
#include <QVector>

#include <array>
#include <ctime>

// A stored session turned once into what the views draw: time-stamped beat
// and score curves with their ranges and axis steps, spectra, live beats,
// the device description and the journal entry. Filled by the document
// controller's loader, then only read.
struct SessionData
{
    struct HRV
    {
        QList<KyPoint<Merivo::ibi_t>> beats;
        QList<SessionTag> tags;
        double beatInterval = 0; // ms between resampled beats
        BPM<double> maxRate = 0;
        BPM<double> minRate = 400;
        BPM<double> rateSpan = 0;
        BPM<double> fourthRate = 0;
        BPM<int> axisHigh = 0;
        BPM<int> axisLow = 0;
        BPM<int> axisSpan = 0;
        time_t startTime = 0;
        time_t endTime = 0;
        double duration = 0; // s
        int avgRate = 0;

        // Places the resampled beats evenly between the IBI start and end
        // times and finds the heart-rate range of the beats that count.
        void setBeats(const QVector<Merivo::ibi_t> &sampled, time_t ibiStart, time_t ibiEnd);
        // The first tag inside [t, t + one beat interval), or null.
        const SessionTag *findTag(double t) const;
    };

    // Spacing of the score points (levels, accumulated scores, ratios and
    // coherence scores alike).
    struct ScoreTiming
    {
        double step = 0;   // ms between points
        double offset = 0; // ms of the first point
        double timeOf(int k) const { return (offset + k * step) / 1000.0; }
    };
    static ScoreTiming scoreTiming(time_t ibiStart, time_t ibiEnd, int scoreCount);

    struct ACCCUMSCORE
    {
        QList<KyPoint<int>> points;
        double interval = 0; // ms
        double duration = 0; // s
        qint64 endTime = 0;
        int maxScore = 0; // axis top
        qint64 startTime = 0;
        std::array<unsigned, 3> steps{{0, 0, 0}};

        struct Axis
        {
            std::array<unsigned, 3> steps;
            int unit;
        };
        // The axis steps for the highest accumulated score (negative: none).
        static Axis axisFor(int highest);
        // Stores the accumulated scores at their times with the axis top and
        // steps; -1 marks a step without a score.
        void setScores(const QVector<int> &scores, const ScoreTiming &timing);
    };

    struct SCORE
    {
        QList<KyPoint<int>> points;
        int pctLow = 0;
        int pctMedium = 0;
        int pctHigh = 0;
    };

    HRV hrv;
    ACCCUMSCORE accumScore;
    SCORE score;
    QList<KyPoint<double>> ratios;
    QList<KyPoint<double>> coherenceScores;
    QList<KyPoint<double>> achievement;
    QList<OneSpectrum> spectra;
    QVector<Merivo::ibi_t> liveBeats;
    DeviceDescription device;
    int spareInt = 0;
    QString spareText;
    float avgCoherence = 0;
    int achievementTotal = 0;
    bool spareFlag = false;
    int challengeLevel = -1;
    bool hasPulse = false;
    JournalRecord journal;
};
