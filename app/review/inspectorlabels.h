#pragma once

#include "highdpi.h"
#include "kyuuid.h"
#include "kywidgets.h"

#include <QLabel>
#include <QString>

#include <memory>

class QMouseEvent;
class QPaintEvent;

// The inspector's journal text: a press asks for the journal of the session
// it shows.
class InspectorJournalLabel : public QLabel
{
    Q_OBJECT
public:
    explicit InspectorJournalLabel(QWidget *parent = nullptr);

    SessionId sessionId() const { return m_session; }
    void setSessionId(const SessionId &session) { m_session = session; }

signals:
    void journalPressed(SessionId session, bool emitSignal);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    SessionId m_session;
};

// The session date: a press asks to change the session's date and time.
class InspectorDateLabel : public QLabel
{
    Q_OBJECT
public:
    explicit InspectorDateLabel(QWidget *parent = nullptr);

signals:
    void datePressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The breath cycle time: a press asks to reset the cycle.
class InspectorBreathLabel : public KyLabel
{
    Q_OBJECT
public:
    explicit InspectorBreathLabel(QWidget *parent = nullptr);

signals:
    void breathPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// A text in white centred over an optional image; it only paints.
class MyLabel : public KyWidget
{
    Q_OBJECT
public:
    explicit MyLabel(QWidget *parent = nullptr);
    ~MyLabel() override;

    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    // The label owns the image from now on.
    void setPixmap(KyPixmap *pixmap);
    const KyPixmap *pixmap() const { return m_pixmap.get(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::unique_ptr<KyPixmap> m_pixmap;
};
