#pragma once

#include "kyuuid.h"
#include "sessiontag.h"
#include "ui_tag.h"

#include <QBrush>
#include <QDialog>
#include <QFont>
#include <QGraphicsItem>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <chrono>

class PrimaryTable;
class QGraphicsView;
class QLabel;
class TagHandler;
class TagItem;

// The annotation dialog for one moment of a session: a title and a note. OK
// stores the tag with the session; the dialog also makes the graph marker
// for what it holds.
class Tag : public QDialog
{
    Q_OBJECT
public:
    using duration = std::chrono::duration<double>;

    Tag(QWidget *parent, SessionId session, duration time, PrimaryTable *table);

    // A new marker for the dialog's current title, note and time; the caller
    // adds it to a graph.
    TagItem *tagItem();

    // An edit of `marker` replaces the stored tag at the record's time
    // instead of adding a second one there.
    void setEditing(TagItem *marker);

    // Filled by the marker's edit dialog and the window's marker factory.
    Ui_tagForm ui;
    SessionTag record;

public slots:
    void onAccepted();
    void onRejected();

private slots:
    // OK only for a user who may write and for texts the stored form holds;
    // the reason shows beside the buttons.
    void updateAcceptable();

private:
    QWidget *m_parent;
    PrimaryTable *m_table;
    SessionId m_session;
    QLabel *m_reason;
    bool m_readOnly = false;
    bool m_editing = false;
    // A graph's reset may delete the marker under edit while the dialog runs.
    QPointer<TagItem> m_marker;
};

// A marker of one annotation on a session graph: a yellow box with the title,
// the note as its tool tip. A click opens its dialog; Alt with the right
// button removes it.
class TagItem : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    using duration = std::chrono::duration<double>;

    TagItem(SessionId session, duration time, double y, double width, double height,
            const QString &title, const QFont &font, PrimaryTable *table, QObject *parent);

    void addTo(TagHandler *handler);
    // The edit dialog; 0 also when the marker was deleted while it ran.
    int tagDialog(QGraphicsView *view);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    SessionId sessionId() const { return m_session; }
    duration tagTime() const { return duration(m_tag.time); }
    QString title() const { return m_tag.title; }
    // The note, shown as the marker's tool tip.
    QString note() const { return m_tag.note; }
    void setNote(const QString &note);
    TagHandler *handler() const { return m_handler; }
    void setBrush(const QBrush &brush) { m_brush = brush; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    SessionId m_session;
    SessionTag m_tag;
    QRectF m_rect;
    TagHandler *m_handler = nullptr;
    QBrush m_brush;
    QFont m_font;
    PrimaryTable *m_table;
};
