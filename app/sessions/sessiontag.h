#pragma once

#include <QString>

// One annotation of a session: its time in seconds from the session start,
// a one-line title and a note of any number of lines.
struct SessionTag
{
    double time = 0;
    QString title;
    QString note;
};
