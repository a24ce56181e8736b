#pragma once

#include "coherence/coherencetypes.h"

#include <QDateTime>
#include <QVector>

class QWidget;

// The application window. So far only its static services exist: the rules
// that decide whether a session is valid and the computer's location.
class kyronaQt
{
public:
    // The grid step of resampled beats, in milliseconds.
    static constexpr double kIbiSampleIntervalMs = 500.0;

    // True when the session is valid. Unless it is shorter than 30 s, the mean
    // heart rate of the usable beats is written to avgHR whatever the answer.
    static bool validSession(const QVector<Merivo::ibi_t> &beats, const QVector<short> &scores,
                             int low, int medium, int high, QDateTime start, uint *avgHR);

    // This platform has no location service: both are always 0.
    static void getLocation(float *latitude, float *longitude, QWidget *parent = nullptr);
};
