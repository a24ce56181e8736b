#pragma once

#include <QString>

struct SessionData;

// The session as tab-separated text for a spreadsheet or a text editor: the
// head lines (start time, duration, journal entry, coherence percentages),
// then one line per beat. The same under every locale: points for decimals,
// the C locale's day and month names. The series are only read; matching
// needs them as they are.
QString sessionClipboardText(SessionData &data);
