#pragma once

#include <QDebug>
#include <QString>

#include <functional>

// The program's four log streams. Each returns a QDebug whose line reaches
// the message handler when the stream object is destroyed; items are
// separated by blanks and QString items appear in double quotes.
namespace Ky {

QDebug debug();
QDebug info();
QDebug warn();
// Critical severity; the line begins with the marker "KyError".
QDebug error();

// Lines tagged with a caller-chosen source context (file text, line,
// function and category), for example the cloud client's category.
QDebug debug(const char *file, int line, const char *function, const char *category);
QDebug info(const char *file, int line, const char *function, const char *category);

// The file text of a located line: the source path, a blank and the
// function, so that the line names both. Made per call: lines of other
// threads never share it.
QByteArray locationText(const char *file, const char *function);

} // namespace Ky

// A debug line that names where it was written, in the category "debug".
// The location text lives until the end of the statement, past the line.
#define KY_LOCATED_DEBUG()                                                                         \
    Ky::debug(Ky::locationText(__FILE__, Q_FUNC_INFO).constData(), __LINE__, Q_FUNC_INFO, "debug")

// The process-wide message handler: masks secrets, drops noise, copies the
// line to the info window and writes it, filtered by the log level, to the
// standard error stream and to the system log. Safe on any thread.
void myMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Copies `text` into the handler's buffer with every occurrence of the cloud
// API key and every run of exactly 32 hexadecimal digits replaced by 32 "X";
// a text of 1,000,000 bytes or more is cut first. Returns the handler's one
// buffer, which the next line of any thread overwrites.
const char *removeToken(const char *text);

// Log levels 0 "Errors Only" to 3 "Everything"; the setter announces the level.
void setLoggingLevel(int level);
unsigned getLoggingLevel();
// Bit mask: 0x01 default areas, 0x02 cloud lines (category "Nubeta"),
// 0x04 the info window.
void setLoggingType(unsigned type);
unsigned getLoggingType();

namespace KyLog {

enum : unsigned
{
    kDefaultAreas = 0x01,
    kCloudActivity = 0x02,
    kInfoWindow = 0x04,
};

// The key that the cloud client is configured with; every log line masks it.
// Empty (the start) masks no key, only the 32-digit hexadecimal runs.
void setMaskedApiKey(const QByteArray &key);

// Where a line goes to the system log: (priority, text). The default writes
// through syslog(3) with every priority let through; tests install their own.
using SystemLogWriter = std::function<void(int priority, const char *line)>;
void setSystemLogWriter(SystemLogWriter writer);
void resetSystemLogWriter();

// Receives every line that passed the noise and category filters, on the GUI
// thread (lines of other threads arrive through the event loop). The
// application window installs itself; null removes the receiver.
using WindowSink = std::function<void(const QString &line)>;
void setWindowSink(WindowSink sink);

} // namespace KyLog
