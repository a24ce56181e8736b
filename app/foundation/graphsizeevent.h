#pragma once

#include <QEvent>
#include <QPoint>
#include <QSize>
#include <QString>

// A graph container tells the frame it sits in its new position and size.
class GraphSizeEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(1001);

    GraphSizeEvent(const QPoint &position, const QSize &size)
        : QEvent(kType)
        , m_position(position)
        , m_size(size)
    {}
    ~GraphSizeEvent() override;

    QPoint position() const { return m_position; }
    QSize size() const { return m_size; }

private:
    QPoint m_position;
    QSize m_size;
};

// Second base of receivers of size events; senders call notifyEvent directly.
class Notifiable
{
public:
    explicit Notifiable(const QString &name = QString())
        : m_name(name)
    {}
    virtual ~Notifiable();
    virtual void notifyEvent(QEvent *) {}

    QString notifiableName() const { return m_name; }

private:
    QString m_name;
};
