#include "tag.h"

#include "kylog.h"
#include "kymsgbox.h"
#include "primarytable.h"
#include "taghandler.h"
#include "widgetstyle.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

TagHandler::~TagHandler() = default;

Tag::Tag(QWidget *parent, SessionId session, duration time, PrimaryTable *table)
    : QDialog(parent)
    , m_parent(parent)
    , m_table(table)
    , m_session(session)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui.setupUi(this);
    record.time = time.count();
    for (QWidget *w :
         {static_cast<QWidget *>(ui.notesLabel), static_cast<QWidget *>(ui.tagLabel),
          static_cast<QWidget *>(ui.tagLineEdit), static_cast<QWidget *>(ui.notesTextEdit)})
        WidgetStyle(w, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &Tag::onAccepted);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &Tag::onRejected);

    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("reasonLabel"));
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    m_reason->setStyleSheet(QStringLiteral("color: #b00000"));
    m_reason->hide();
    ui.verticalLayout->insertWidget(ui.verticalLayout->indexOf(ui.buttonBox), m_reason);

    SessionStoreServices *services = m_table ? m_table->controller() : nullptr;
    m_readOnly = services && services->currentUserReadOnly();
    connect(ui.tagLineEdit, &QLineEdit::textChanged, this, &Tag::updateAcceptable);
    connect(ui.notesTextEdit, &QTextEdit::textChanged, this, &Tag::updateAcceptable);
    updateAcceptable();
}

void Tag::updateAcceptable()
{
    const QString reason =
        SessionTag::unstorableReason(ui.tagLineEdit->text(), ui.notesTextEdit->toPlainText());
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
    if (QPushButton *ok = ui.buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(!m_readOnly && reason.isEmpty());
}

void Tag::setEditing(TagItem *marker)
{
    m_editing = true;
    m_marker = marker;
}

void Tag::onAccepted()
{
    const QPushButton *ok = ui.buttonBox->button(QDialogButtonBox::Ok);
    if (ok && !ok->isEnabled())
        return;
    // The marker went with its graph (the next recording's start clears it):
    // its edit has nothing left to change, and must not land in the session
    // the table holds now.
    if (m_editing && !m_marker) {
        done(0);
        return;
    }
    record.title = ui.tagLineEdit->text();
    record.note = ui.notesTextEdit->toPlainText();
    // The list appended to is the table's record: the recording in progress,
    // or a stored session whose row it may only be written into, or another
    // session's tags are lost.
    const bool recording = m_session == SessionId::kSessionRecordingInProgressId();
    if (!m_table || (!recording && m_table->currentSession().sessionId != m_session)) {
        Ky::warn() << "void Tag::onAccepted()"
                   << "the annotated session is not the session held by the table; "
                      "the tag is not stored"
                   << m_session.toString();
        done(0);
        return;
    }
    QList<SessionTag> &tags = m_table->currentSession().tags;
    const QList<SessionTag> before = tags;
    int at = -1;
    for (int i = 0; m_editing && at < 0 && i < tags.size(); ++i) {
        if (tags.at(i).time == record.time)
            at = i;
    }
    if (at >= 0)
        tags[at] = record;
    else
        tags.append(record);
    // A recording has no row yet: its tags are stored with it.
    if (recording) {
        done(1);
        return;
    }
    if (!PrimaryTable::updateDatabase(m_session, {QStringLiteral("Tags")},
                                      {SessionTag::convertToString(tags)}, m_table->database())) {
        // Nothing may look stored that the file does not hold.
        tags = before;
        Ky::warn() << "void Tag::onAccepted()"
                   << "the tag could not be stored" << m_session.toString();
        KyMsgBox::warning(this, QString(), tr("The annotation could not be stored."));
        done(0);
        return;
    }
    done(1);
}

void Tag::onRejected()
{
    done(0);
}

TagItem *Tag::tagItem()
{
    QWidget scratch;
    WidgetStyle(&scratch, WidgetStyle::Plain, 12, QColor(), &WidgetStyle::kExplicitFamily, 0);
    auto *item = new TagItem(m_session, duration(record.time), 0, 60, 40, ui.tagLineEdit->text(),
                             scratch.font(), m_table, m_parent);
    item->setBrush(QBrush(Qt::yellow));
    item->setOpacity(0.4);
    item->setNote(ui.notesTextEdit->toPlainText());
    return item;
}

TagItem::TagItem(SessionId session, duration time, double y, double width, double height,
                 const QString &title, const QFont &font, PrimaryTable *table, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_rect(0, y, width, height)
    , m_font(font)
    , m_table(table)
{
    m_tag.time = time.count();
    m_tag.title = title;
    setPos(time.count() * 1000, y);
}

void TagItem::addTo(TagHandler *handler)
{
    m_handler = handler;
    handler->addTag(this);
    prepareGeometryChange();
    m_rect.setTopLeft(mapFromScene(pos()));
}

int TagItem::tagDialog(QGraphicsView *view)
{
    Tag dialog(view, m_session, duration(m_tag.time), m_table);
    dialog.setEditing(this);
    dialog.ui.tagLineEdit->setText(m_tag.title);
    dialog.ui.notesTextEdit->setPlainText(m_tag.note);
    // The graph's reset (a start command, the end of a replay) may delete
    // this marker while the dialog runs: the answer then has nothing to edit.
    const QPointer<TagItem> self(this);
    const int result = dialog.exec();
    if (!self)
        return 0;
    if (result == 1) {
        m_tag.title = dialog.record.title;
        setNote(dialog.record.note);
        update();
    }
    return result;
}

void TagItem::setNote(const QString &note)
{
    m_tag.note = note;
    // A tool tip that looks like markup is shown as markup: the user's text
    // is shown as it was typed.
    setToolTip(note.isEmpty() ? QString() : Qt::convertFromPlainText(note, Qt::WhiteSpaceNormal));
}

QRectF TagItem::boundingRect() const
{
    return m_rect;
}

void TagItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->fillRect(m_rect, m_brush);
    painter->setBrush(m_brush);
    painter->setFont(m_font);
    painter->drawText(m_rect.adjusted(2, 2, -2, -2), m_tag.title);
}

void TagItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->button() == Qt::RightButton && (mods & Qt::AltModifier)) {
        if (m_handler)
            m_handler->removeTag(this);
        deleteLater();
        return;
    }
    // The view is the parent of the viewport that took the click.
    QWidget *viewport = event->widget();
    QWidget *view = viewport ? viewport->parentWidget() : nullptr;
    auto *clicked = dynamic_cast<TagHandler *>(view);
    if (!(mods & Qt::ShiftModifier) && m_handler && !m_handler->pendingTagItem && clicked) {
        m_handler->pendingTagItem = this;
        QTimer::singleShot(1, view, [clicked] { clicked->handleTagMousePress(); });
    }
    QGraphicsItem::mousePressEvent(event);
}
