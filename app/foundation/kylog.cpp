/*
 * Builds, masks and routes log lines. The handler masks a message in the one shared buffer under
 * the lock, drops noise and unwanted cloud lines, and copies the result to a local line before the
 * next message can overwrite it. It then releases the lock, offers the line to the window, and
 * only afterwards applies the log level and takes the lock again to write the line out. The lock
 * is not recursive, so it must be free while the window's receiver runs, since that code may log
 * too.
 */
#include "kylog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Ky {

QDebug debug()
{
    return QMessageLogger().debug();
}

QDebug info()
{
    return QMessageLogger().debug();
}

QDebug warn()
{
    return QMessageLogger().warning();
}

QDebug error()
{
    // Copies of a QDebug share one stream, so the marker written here becomes the first item of
    // the caller's line.
    QDebug stream = QMessageLogger().critical();
    stream << "KyError";
    return stream;
}

QDebug debug(const char *file, int line, const char *function, const char *category)
{
    return QMessageLogger(file, line, function, category).debug();
}

QDebug info(const char *file, int line, const char *function, const char *category)
{
    return QMessageLogger(file, line, function, category).debug();
}

QByteArray locationText(const char *file, const char *function)
{
    return QByteArray(file ? file : "") + ' ' + QByteArray(function ? function : "");
}

} // namespace Ky

namespace {

constexpr int kBufferSize = 1000000;
constexpr int kKeyLength = 32;
const char kErrorMarker[] = "KyError";

// Levels and mask are read on every thread without the handler's lock.
std::atomic<int> logLevel{0};
std::atomic<unsigned> logType{KyLog::kDefaultAreas};

// One message at a time: the buffer, the key and the writers belong to the
// handler's lock.
QMutex handlerLock;
char msgBuf[kBufferSize];
QByteArray apiKey;
KyLog::SystemLogWriter systemLogWriter;
KyLog::WindowSink windowSink;
std::atomic<bool> haveWindowSink{false};

// Set while this thread is inside the handler's window step: a line that
// building the info window logs itself must not reach the window again.
thread_local bool inWindowStep = false;

void writeSystemLog(int priority, const char *line)
{
    setlogmask(0xffff);
    syslog(priority, "%s\n", line);
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

const char *levelText(int level)
{
    switch (level) {
    case 0:
        return "Errors Only";
    case 1:
        return "Warnings & Errors";
    case 2:
        return "Info & Warnings & Errors";
    case 3:
        return "Everything";
    default:
        return "Internal Error -- invalid Log Level";
    }
}

// Must be called with the handler's lock held.
const char *maskIntoBuffer(const char *text)
{
    size_t length = std::strlen(text);
    if (length > size_t(kBufferSize - 1))
        length = size_t(kBufferSize - 1);
    const bool haveKey = apiKey.size() == kKeyLength;
    const char *key = apiKey.constData();

    // Masking keeps the length: `out` moves as far as `i` does, so it never passes 999,999 and the
    // final zero byte fits.
    size_t out = 0;
    size_t runStart = 0;
    size_t runLength = 0;
    auto closeRun = [&] {
        // Only a run of exactly 32 digits turns into X; 31 or 33 digits in a row stay as they are
        // unless the key is among them.
        if (runLength == size_t(kKeyLength))
            std::memset(msgBuf + runStart, 'X', runLength);
        runLength = 0;
    };
    for (size_t i = 0; i < length;) {
        // The length is checked first so that the comparison stays inside the text. A match closes
        // the open run, so that 32 digits directly before the key are masked too.
        if (haveKey && text[i] == key[0] && length - i >= size_t(kKeyLength) &&
            std::memcmp(text + i, key, kKeyLength) == 0) {
            closeRun();
            std::memset(msgBuf + out, 'X', kKeyLength);
            out += kKeyLength;
            i += kKeyLength;
            continue;
        }
        if (isHex(text[i])) {
            if (runLength == 0)
                runStart = out;
            ++runLength;
        } else {
            closeRun();
        }
        msgBuf[out++] = text[i++];
    }
    closeRun();
    msgBuf[out] = '\0';
    return msgBuf;
}

// The part of `text` after the last `separator`; the whole text without one.
QByteArray afterLast(const char *text, char separator, bool emptyWithout)
{
    if (!text)
        return QByteArray();
    const char *last = std::strrchr(text, separator);
    if (!last)
        return emptyWithout ? QByteArray() : QByteArray(text);
    return QByteArray(last + 1);
}

QByteArray buildLine(const QMessageLogContext &context, const char *masked)
{
    if (!context.file && !context.function)
        return QByteArray(masked);
    QByteArray line = afterLast(context.file, '/', false);
    line += " line:";
    line += QByteArray::number(context.line);
    line += ' ';
    line += afterLast(context.function, ':', true);
    if (context.category) {
        line += ' ';
        line += context.category;
    }
    line += ' ';
    line += masked;
    return line;
}

void deliverToWindow(const QString &line)
{
    KyLog::WindowSink sink;
    {
        // The receiver is copied under the lock and called without it. It may be empty by now if
        // it was removed after the line was queued.
        QMutexLocker lock(&handlerLock);
        sink = windowSink;
    }
    if (!sink)
        return;
    inWindowStep = true;
    sink(line);
    inWindowStep = false;
}

void passToWindow(const QByteArray &line)
{
    if (inWindowStep || !haveWindowSink.load(std::memory_order_relaxed))
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    const QString text = QString::fromUtf8(line);
    if (QThread::currentThread() == app->thread()) {
        deliverToWindow(text);
        return;
    }
    // The text is captured by value because the caller's line is gone when this runs. The call is
    // dropped if the application is destroyed first.
    QMetaObject::invokeMethod(
        app, [text] { deliverToWindow(text); }, Qt::QueuedConnection);
}

} // namespace

const char *removeToken(const char *text)
{
    QMutexLocker lock(&handlerLock);
    return maskIntoBuffer(text ? text : "");
}

void myMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray line;
    {
        QMutexLocker lock(&handlerLock);
        const char *masked = maskIntoBuffer(utf8.constData());
        if (std::strstr(masked, "QText") || std::strstr(masked, "paint"))
            return;
        // This drops cloud lines of every severity, errors included, unless the mask has bit 0x02;
        // the default mask 0x01 does not.
        if (context.category && std::strcmp(context.category, "Nubeta") == 0 &&
            !(logType.load(std::memory_order_relaxed) & KyLog::kCloudActivity))
            return;
        line = buildLine(context, masked);
    }

    passToWindow(line);

    const int level = logLevel.load(std::memory_order_relaxed);
    const char *label = nullptr;
    int priority = LOG_DEBUG;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        if (level == 3) {
            label = "Debug";
            priority = LOG_DEBUG;
        }
        break;
    // Warnings carry the label Info and need level 2; the label Warn belongs to critical messages
    // without the marker, from level 1.
    case QtWarningMsg:
        if (level >= 2) {
            label = "Info";
            priority = LOG_INFO;
        }
        break;
    case QtCriticalMsg: {
        const int marker = line.indexOf(kErrorMarker);
        // A marked line is written at every level. The 7 characters of the marker and the blank
        // go, so "KyError disk full" becomes "disk full".
        if (marker >= 0) {
            // The marker goes where it stands, with the blank the stream put after it.
            int length = int(sizeof kErrorMarker) - 1;
            if (line.size() > marker + length && line.at(marker + length) == ' ')
                ++length;
            line.remove(marker, length);
            label = "Error";
            priority = LOG_ERR;
        } else if (level >= 1) {
            label = "Warn";
            priority = LOG_WARNING;
        }
        break;
    }
    case QtFatalMsg:
        break;
    }
    if (!label)
        return;

    // One lock spans both outputs, so lines of different threads do not mix. An installed writer
    // runs under it and must not log through this handler, which would wait for the same lock.
    QMutexLocker lock(&handlerLock);
    std::fprintf(stderr, "(%s):\t%s\n", label, line.constData());
    std::fflush(stderr);
    if (systemLogWriter)
        systemLogWriter(priority, line.constData());
    else
        writeSystemLog(priority, line.constData());
}

void setLoggingLevel(int level)
{
    logLevel.store(level, std::memory_order_relaxed);
    // The announcement bypasses the handler, so it appears at level 0 too.
    char announcement[128];
    std::snprintf(announcement, sizeof announcement, "Log Level set to %s\n", levelText(level));
    QMutexLocker lock(&handlerLock);
    std::fprintf(stderr, "%s\n", announcement);
    std::fflush(stderr);
    if (systemLogWriter)
        systemLogWriter(LOG_INFO, announcement);
    else
        writeSystemLog(LOG_INFO, announcement);
}

unsigned getLoggingLevel()
{
    return unsigned(logLevel.load(std::memory_order_relaxed));
}

void setLoggingType(unsigned type)
{
    logType.store(type, std::memory_order_relaxed);
}

unsigned getLoggingType()
{
    return logType.load(std::memory_order_relaxed);
}

namespace KyLog {

void setMaskedApiKey(const QByteArray &key)
{
    QMutexLocker lock(&handlerLock);
    apiKey = key;
}

void setSystemLogWriter(SystemLogWriter writer)
{
    QMutexLocker lock(&handlerLock);
    systemLogWriter = std::move(writer);
}

void resetSystemLogWriter()
{
    setSystemLogWriter(nullptr);
}

void setWindowSink(WindowSink sink)
{
    QMutexLocker lock(&handlerLock);
    windowSink = std::move(sink);
    // The flag changes under the same lock as the receiver, so the two agree once the lock is
    // free.
    haveWindowSink.store(bool(windowSink), std::memory_order_relaxed);
}

} // namespace KyLog
