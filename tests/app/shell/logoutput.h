/*
 * Collects log output from three outlets so that a test can read each one back on its own.
 * Construction points the stderr descriptor at a temporary file and installs two callbacks;
 * destruction takes them back. The callbacks and their readers share one mutex, so lines may
 * arrive from other threads, and the readers hand out copies.
 */
#pragma once

#include "kylog.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>
#include <QTemporaryFile>

#include <unistd.h>

#include <cstdio>

namespace KyTest {

// Everything the message handler writes while it lives: the standard error
// stream (redirected into a file), the system-log writer and the info-window
// receiver. Restores the previous state when it goes.
class LogOutput
{
public:
    LogOutput()
    {
        m_file.open();
        // Flushed first, so that text buffered earlier still goes to the old stderr; the duplicate
        // keeps that target reachable for the destructor.
        std::fflush(stderr);
        m_savedStderr = dup(fileno(stderr));
        dup2(m_file.handle(), fileno(stderr));
        KyLog::setSystemLogWriter([this](int priority, const char *line) {
            QMutexLocker lock(&m_mutex);
            m_system.append(qMakePair(priority, QByteArray(line)));
        });
        KyLog::setWindowSink([this](const QString &line) {
            QMutexLocker lock(&m_mutex);
            m_window.append(line);
        });
    }
    ~LogOutput()
    {
        // Both callbacks capture this object, so they go before its members do.
        KyLog::setWindowSink(nullptr);
        KyLog::resetSystemLogWriter();
        std::fflush(stderr);
        dup2(m_savedStderr, fileno(stderr));
        close(m_savedStderr);
    }
    LogOutput(const LogOutput &) = delete;
    LogOutput &operator=(const LogOutput &) = delete;

    QByteArray stderrText()
    {
        std::fflush(stderr);
        // A second handle has its own position, so reading from the start leaves the place where
        // stderr writes untouched.
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return reader.readAll();
    }
    QList<QPair<int, QByteArray>> systemLog()
    {
        QMutexLocker lock(&m_mutex);
        return m_system;
    }
    QStringList windowLines()
    {
        QMutexLocker lock(&m_mutex);
        return m_window;
    }

private:
    QTemporaryFile m_file;
    int m_savedStderr = -1;
    QMutex m_mutex;
    QList<QPair<int, QByteArray>> m_system;
    QStringList m_window;
};

} // namespace KyTest
