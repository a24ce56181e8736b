/*
 * Records log messages by putting its own handler in front of the current one and restoring that
 * one on destruction. Qt's handler is a plain function, so the live object is found through a
 * global pointer, guarded by a mutex because threads may log at once. Only one capture may live at
 * a time.
 */
#include "messagecapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace KyTest {

namespace {
QMutex captureMutex;
MessageCapture *activeCapture = nullptr;
} // namespace

MessageCapture::MessageCapture()
{
    QMutexLocker lock(&captureMutex);
    Q_ASSERT(!activeCapture);
    activeCapture = this;
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    QMutexLocker lock(&captureMutex);
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&captureMutex);
        if (activeCapture) {
            // The context's texts are copied, as its raw pointers need not outlast the call.
            activeCapture->m_lines.append({type, text, QString::fromUtf8(context.file),
                                           context.line, QString::fromUtf8(context.function),
                                           QString::fromUtf8(context.category)});
            previous = activeCapture->m_previous;
        }
    }
    // Called with the mutex released, so a slow handler does not hold up other threads' messages.
    if (previous)
        previous(type, context, text);
}

int MessageCapture::count(const QString &part) const
{
    int n = 0;
    for (const Line &line : m_lines)
        n += line.text.contains(part) ? 1 : 0;
    return n;
}

int MessageCapture::count(QtMsgType type) const
{
    int n = 0;
    for (const Line &line : m_lines)
        n += line.type == type ? 1 : 0;
    return n;
}

} // namespace KyTest
