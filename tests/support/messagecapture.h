#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace KyTest {

// Collects every log line the process writes while it lives (and still
// passes each on to the previous handler), so tests can check what was
// logged and with which severity and context.
class MessageCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString text;
        QString file;
        int line;
        QString function;
        QString category;
    };

    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    const QList<Line> &lines() const { return m_lines; }
    // Lines whose text contains `part`.
    int count(const QString &part) const;
    int count(QtMsgType type) const;
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace KyTest
