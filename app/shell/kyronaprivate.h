#pragma once

#include <QDateTime>

// The private part of the application window. So far only the second stage
// of the session validity rules.
class kyronaPrivate
{
public:
    // The first failing rule decides; each rejection writes one debug line.
    static bool validSession(int heartRate, int low, int medium, int high, QDateTime start,
                             int usableBeats, int scorePoints);
};
