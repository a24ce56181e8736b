/*
 * Lists one user's journal entries and edits one of them at a time in a shared editor and mood
 * box. Each list row points into the table object's record list, so rows are deleted before their
 * records, and that list must keep its elements in place while it grows. A change of selection
 * runs in two steps: saveSelected() hands the editor's text and mood to the row's unSelect(),
 * which compares, stores and notifies the host, then doSelect() fills the editor from the next
 * row. Saving has to come first, because doSelect() overwrites what was typed.
 */
#include "journal.h"

#include "formatting.h"
#include "inspectormodel.h"
#include "journalhost.h"
#include "journaltable.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "usermodel.h"
#include "widgetstyle.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QUuid>

namespace {

// Indexed by the value of Mood, so the order must match the enum. These texts are also what gets
// stored as an entry's mood, so a renamed one would no longer be recognised in existing rows.
const char *const kMoodNames[Journal::kMoodCount] = {
    "Excited", "Happy", "Peaceful", "Content", "Sad", "Bored", "Anxious", "Angry", "NoMood",
};

QRect scaled(int x, int y, int w, int h)
{
    return KyHiDPI(QRect(x, y, w, h));
}

// Scales a single length; the fraction is cut off, not rounded.
int units(int n)
{
    return int(double(KyHiDPI(n)));
}

void styleText(QWidget *widget, int size, const QColor &colour, bool bold)
{
    WidgetStyle(widget, WidgetStyle::Plain, size, colour, &WidgetStyle::kExplicitFamily,
                bold ? WidgetStyle::Bold : 0);
}

void tellWriteFailed(QWidget *parent)
{
    KyMsgBox::warning(parent, QString(),
                      QObject::tr("The journal entry could not be stored. It stays open here "
                                  "and is stored again with the next change."));
}

} // namespace

// A value outside the table is logged and gives a text that kStringToMood() in turn reads as
// NoMood.
QString Journal::kMoodString(Mood mood)
{
    const int value = int(mood);
    if (value < 0 || value >= kMoodCount) {
        Ky::error() << "Invalid Mood" << value;
        return QStringLiteral("InvalidMood");
    }
    return QLatin1String(kMoodNames[value]);
}

// The inverse of kMoodString() by linear search. An unknown text, the empty one included, is
// logged and falls back to NoMood, so a row with a strange mood can still be shown.
Journal::Mood Journal::kStringToMood(const QString &text)
{
    for (int value = 0; value < kMoodCount; ++value) {
        if (text == QLatin1String(kMoodNames[value]))
            return Mood(value);
    }
    Ky::error() << "Invalid mood:" << text;
    return NoMood;
}

Journal::Journal(JournalHost *host, UserId user, JournalId journal, bool addNew, SessionId session)
    : QDialog(host ? host->journalParent() : nullptr)
    , m_host(host)
    , m_database(host ? host->journalDatabase() : nullptr)
{
    // Images come before reset(), since the rows it builds take pointers to them. The resource
    // name is the mood name in lower case, such as icn-mood-happy for Happy; NoMood has its own
    // name.
    for (int value = 0; value < kMoodCount; ++value) {
        const QString name =
            value == NoMood ? QStringLiteral("none-selected") : kMoodString(Mood(value)).toLower();
        m_moodImages[size_t(value)] =
            std::make_unique<KyPixmap>(QStringLiteral(":/kyronaQt/resources/v3/icn-mood-") + name);
    }
    buildLayout();
    // Passes false and adds afterwards, so the new entry is created once, on top of a fully loaded
    // list.
    reset(user, journal, session, false);
    if (addNew)
        onAdd();
}

// The save must run while the host, the rows and the table still exist. It also gives an entry
// whose last write failed one more try, this time without a message box.
Journal::~Journal()
{
    // Closing saved already; nothing is written when nothing changed since.
    saveSelected(false);
    if (m_host)
        m_host->journalDestroyed();
    m_selected = nullptr;
    // Rows point into the table's records, so they go before the table.
    qDeleteAll(m_widgets);
    m_widgets.clear();
    delete m_table;
}

void Journal::buildLayout()
{
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Journal"));
    const QSize size = KyHiDPI(K::dialogSize);
    setFixedSize(size);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    const int listWidth = m_entrySize.width();
    m_scroll = new QScrollArea(this);
    m_scroll->setGeometry(scaled(0, 0, listWidth + 14, K::dialogSize.height() - 20));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(false);
    m_list = new QWidget;
    m_list->setGeometry(scaled(0, 0, listWidth, 0));
    m_scroll->setWidget(m_list);

    m_toolbar = new QToolBar(this);
    m_toolbar->setGeometry(
        scaled(0, K::dialogSize.height() - K::toolbarHeight, listWidth, K::toolbarHeight));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setContentsMargins(0, 0, 0, 0);
    const KyPixmap addImage(QStringLiteral(":/kyronaQt/resources/v3/mac/icn-add-active"));
    const KyPixmap removeImage(QStringLiteral(":/kyronaQt/resources/v3/mac/icn-remove-active"));
    m_toolbar->setIconSize(addImage.size());
    m_addAction = m_toolbar->addAction(QIcon(addImage), QString());
    m_addAction->setObjectName(QStringLiteral("journalAdd"));
    m_addAction->setToolTip(tr("Add"));
    m_toolbar->addSeparator();
    m_removeAction = m_toolbar->addAction(QIcon(removeImage), QString());
    m_removeAction->setObjectName(QStringLiteral("journalRemove"));
    m_removeAction->setToolTip(tr("Remove"));
    m_toolbar->addSeparator();
    connect(m_addAction, &QAction::triggered, this, &Journal::onAdd);
    connect(m_removeAction, &QAction::triggered, this, &Journal::onRemove);

    m_journalImage = new KyLabel(this);
    const KyPixmap journalImage(QStringLiteral(":/kyronaQt/resources/v3/icn-journal"));
    m_journalImage->setPixmap(journalImage);
    m_journalImage->setGeometry(QRect(QPoint(390, 150), journalImage.size()));

    m_noEntry = new KyLabel(tr("No Entry Selected"), this);
    styleText(m_noEntry, 24, QColor(214, 214, 214), true);
    m_noEntry->adjustSize();
    m_noEntry->move(KyHiDPI(QPoint(330, 240)));

    const int headerWidth = K::dialogSize.width() - listWidth;
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("journalHeader"));
    m_header->setGeometry(scaled(listWidth, 0, headerWidth, K::headerHeight));
    QPalette headerColour = m_header->palette();
    headerColour.setColor(QPalette::Window, QColor(0xfa, 0xfa, 0xfa));
    m_header->setPalette(headerColour);
    m_header->setAutoFillBackground(true);

    const int y = K::datePos.y();
    // Stands in for a long date while the label is sized; doSelect() sets the real date and sizes
    // the label again.
    m_date = new KyLabel(QStringLiteral("January 3333, 1977 blah"), m_header);
    styleText(m_date, 13, Qt::black, true);
    m_date->adjustSize();
    m_date->move(KyHiDPI(K::datePos));
    m_moodLabel = new KyLabel(tr("Mood"), m_header);
    styleText(m_moodLabel, 13, Qt::black, true);
    m_moodLabel->adjustSize();
    m_moodLabel->move(KyHiDPI(QPoint(K::moodLabelX, y)));

    m_mood = new QComboBox(m_header);
    styleText(m_mood, 14, QColor(), false);
    // The items are added before the signal is connected, so filling the box does not call
    // onMoodSelector(). Each item carries its mood value as data, which is what saveSelected() and
    // doSelect() use instead of the index.
    for (int value = 0; value < kMoodCount; ++value)
        m_mood->addItem(kMoodString(Mood(value)), value);
    m_mood->adjustSize();
    m_mood->move(units(K::moodComboX) + int(KyHiDPI::scaled5()),
                 units(y) - int(KyHiDPI::scaled5()));
    connect(m_mood, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Journal::onMoodSelector);

    m_viewSession = new KyPushButton(m_header);
    m_viewSession->setText(tr("View Session"));
    // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press this
    // one.
    m_viewSession->setAutoDefault(false);
    m_viewSession->setDefault(false);
    m_viewSession->adjustSize();
    m_viewSession->move(KyHiDPI(QPoint(K::viewSessionX, y - 7)));
    connect(m_viewSession, &QPushButton::clicked, this, &Journal::onViewSession);

    auto *separator = new QFrame(m_header);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setLineWidth(1);
    QPalette line = separator->palette();
    line.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    separator->setPalette(line);
    separator->setGeometry(0, units(K::headerHeight - 1), units(headerWidth),
                           int(KyHiDPI::scaled1()));

    m_editor = new QTextEdit(this);
    m_editor->setObjectName(QStringLiteral("journalEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // Pasted text loses its formatting, which could not be stored anyway: an entry is kept as
    // plain text.
    m_editor->setAcceptRichText(false);
    styleText(m_editor, 12, QColor(), false);
    const int editorX = listWidth + K::editorMarginX;
    m_editor->setGeometry(scaled(editorX, K::headerHeight + K::editorMarginY,
                                 K::dialogSize.width() - editorX - K::editorMarginX,
                                 K::dialogSize.height() - K::headerHeight - 2 * K::editorMarginY));

    // A text field takes the letters it is typed; the shortcuts act
    // elsewhere in the dialog.
    const auto bind = [this](const QKeySequence &key, void (Journal::*command)()) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, command);
    };
    bind(QKeySequence(QStringLiteral("Ctrl+Alt+W")), &Journal::closeJournal);
    bind(QKeySequence(Qt::Key_J), &Journal::nextWidget);
    bind(QKeySequence(Qt::Key_K), &Journal::prevWidget);
}

QWidget *Journal::viewSessionButton() const
{
    return m_viewSession;
}

// Both the baseline and the text to be saved are read through this method, so comparing the two
// shows typing and not differences in conversion.
QString Journal::editorText() const
{
    // The raw text keeps every character as typed (non-breaking spaces
    // included); only the paragraph breaks need their line feeds back.
    QString text = m_editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void Journal::showNoSelection()
{
    m_editor->hide();
    m_header->hide();
    m_journalImage->show();
    m_noEntry->show();
}

// Rebuilds the whole list for a user and selects the entry that matches the journal id or the
// stored session, if there is one. If none matches, m_sessionId keeps the session passed in, and
// the next onAdd() attaches its entry to it.
void Journal::reset(UserId user, JournalId journal, SessionId session, bool addNew)
{
    showNoSelection();
    m_selected = nullptr;
    m_userId = user;
    m_journalId = journal;
    m_sessionId = session;
    // The old rows go first, as they point into the records of the table deleted below.
    qDeleteAll(m_widgets);
    m_widgets.clear();

    delete m_table;
    m_table = new JournalTable(nullptr, m_host, m_database);

    JournalWidget *select = nullptr;
    for (JournalRecord &record : m_table->journals) {
        JournalWidget *widget = addEntryWidget(&record, m_widgets.size());
        // There is no break, so the last match wins when several records fit. A null journal id
        // matches nothing, and a session counts here when it is a stored one.
        if ((!journal.isNull() && record.journalId == journal) ||
            (session.kind() == SessionId::StoredSession && record.sessionId == session))
            select = widget;
    }
    // Rows need their final positions before doSelect() scrolls to the selected one.
    placeEntries();
    if (select) {
        m_selected = select;
        doSelect(select);
    }

    // A user who is not found, or a window without a user list, leaves the journal editable.
    m_readOnly = false;
    if (UserModel *users = m_host ? m_host->journalUsers() : nullptr) {
        const int index = users->Uuid2Idx(user);
        const UserClass *owner = index >= 0 ? users->userAt(index) : nullptr;
        m_readOnly = owner && owner->isReadOnly();
    }
    updateToolbar();

    if (addNew)
        onAdd();
}

// The row keeps the record pointer without owning it. The index has to agree with the record's
// place in the table, so that rows and records stay in the same order.
JournalWidget *Journal::addEntryWidget(JournalRecord *record, int at)
{
    auto *widget = new JournalWidget(m_list, this, moodImage(kStringToMood(record->mood)), record);
    m_widgets.insert(at, widget);
    connect(widget, &JournalWidget::mousePressed, this, &Journal::onMousePressed);
    widget->show();
    return widget;
}

// Needed after each insertion or removal, because a row's place follows from its index in
// m_widgets.
void Journal::placeEntries()
{
    m_list->resize(units(m_entrySize.width()), units(m_entrySize.height() * m_widgets.size()));
    for (int i = 0; i < m_widgets.size(); ++i)
        m_widgets.at(i)->position(i);
}

// Adding and removing need both a user who may write and a window that currently allows View
// Session.
void Journal::updateToolbar()
{
    m_toolbar->setEnabled(!m_readOnly && m_viewSessionEnabled);
}

void Journal::setUser(UserId user)
{
    if (user == m_userId)
        return;
    reset(user, JournalId(), SessionId(), false);
}

// unSelect() draws the row as unselected although it stays the current one, so the look is put
// back afterwards.
void Journal::apply()
{
    if (!m_selected)
        return;
    JournalWidget *shown = m_selected;
    saveSelected(true);
    shown->select();
    // The baseline must follow the save. Say the text was A and B has just been stored: if the
    // user then typed A again, the old baseline would equal it, saveSelected() would take it for
    // untouched and keep B.
    m_editorBaseline = editorText();
}

void Journal::setViewSessionEnabled(bool enabled)
{
    m_viewSessionEnabled = enabled;
    m_viewSession->setEnabled(enabled);
    updateToolbar();
}

// Leaves m_selected as it is; callers that move on set the next entry through doSelect().
void Journal::saveSelected(bool tell)
{
    if (!m_selected)
        return;
    const QString typed = editorText();
    // Unless the user typed, the entry keeps its text exactly as stored.
    QString text = typed;
    // The editor may give back a text that differs from the stored one without any typing:
    // "a\r\nb" returns as "a\nb". Taking the known text here avoids a write for an entry that was
    // merely looked at. The row's own text is null until its first save, and the record's content
    // serves until then.
    if (typed == m_editorBaseline)
        text = m_selected->text().isNull() ? m_selected->record()->content : m_selected->text();
    const Mood mood = Mood(m_mood->currentData().toInt());
    m_selected->unSelect(text, kMoodString(mood), moodImage(mood), tell);
}

// Fills the right side from the row. It does not save the entry shown before, so callers run
// saveSelected() first.
void Journal::doSelect(JournalWidget *widget)
{
    if (!widget)
        return;
    // Set before the mood box changes below: that change calls onMoodSelector(), which paints the
    // image on m_selected and would otherwise hit the previous row.
    m_selected = widget;
    const JournalRecord &record = *widget->record();
    m_sessionId = record.sessionId;
    widget->select();
    m_journalImage->hide();
    m_noEntry->hide();
    m_header->show();
    m_editor->show();

    m_date->setText(QDateTime::fromSecsSinceEpoch(record.dateCreated).toString(qtDateFormat()));
    m_date->adjustSize();

    // View Session is offered when the summary cache lists the entry's session for this user;
    // without a cache the button stays hidden.
    bool known = false;
    if (!record.sessionId.isNull()) {
        if (InspectorModel *summaries = m_host ? m_host->journalSummaries() : nullptr)
            known = summaries->userSessionsOrJournals(m_userId, InspectorModel::Sessions)
                        .contains(record.sessionId);
    }
    m_viewSession->setVisible(known);

    // The row's mood index is -1 until its first save; up to then the mood comes from the record's
    // text.
    const int mood =
        widget->moodIndex() >= 0 ? widget->moodIndex() : int(kStringToMood(record.mood));
    m_mood->setCurrentIndex(m_mood->findData(mood));

    // Plain text in the editor, so that it comes back as it was; the first
    // line or sentence is bold by a character format, not by markup.
    const QString text = widget->text().isNull() ? record.content : widget->text();
    m_editor->setPlainText(text);
    QTextCursor cursor(m_editor->document());
    // A split position of zero or less makes the whole text bold.
    const int split = JournalTable::splitPosition(text);
    cursor.setPosition(0);
    cursor.setPosition(split > 0 ? split : text.size(), QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    m_editor->moveCursor(QTextCursor::End);
    // Read back from the editor and not copied from the text, so that it includes whatever the
    // editor changed on the way in.
    m_editorBaseline = editorText();

    m_scroll->ensureWidgetVisible(widget, 50, 50);
}

// The row is found through sender(), so a direct call does nothing. Pressing the row already
// selected saves it and loads it again.
void Journal::onMousePressed()
{
    auto *widget = qobject_cast<JournalWidget *>(sender());
    if (!widget)
        return;
    saveSelected(true);
    doSelect(widget);
}

void Journal::nextPrevWidget(bool next)
{
    if (m_widgets.isEmpty())
        return;
    JournalWidget *target = nullptr;
    if (!m_selected) {
        target = next ? m_widgets.first() : m_widgets.last();
    } else {
        const int at = m_widgets.indexOf(m_selected);
        // The index is clamped, so the ends do not wrap: with three rows and the last one
        // selected, next gives qBound(0, 3, 2) = 2, the same row, which is saved and shown again.
        target = m_widgets.at(qBound(0, at + (next ? 1 : -1), m_widgets.size() - 1));
    }
    saveSelected(true);
    doSelect(target);
}

// A change to an entry added or removed here also counts as a change to its session, in the table
// and in the summary cache. Entries without a session are skipped.
void Journal::touchSession(const SessionId &session)
{
    if (session.isNull() || !m_database)
        return;
    QSqlQuery query(*m_database);
    query.prepare(QStringLiteral(
        "update session set lastmodified = :lastmodified where sessionuuid = :sessionuuid"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    query.bindValue(QStringLiteral(":lastmodified"), now);
    query.bindValue(QStringLiteral(":sessionuuid"), session.toString());
    if (!query.exec())
        Ky::error() << "session update failed" << query.lastError().text() << query.lastQuery()
                    << now << session.toString();
    if (InspectorModel *summaries = m_host ? m_host->journalSummaries() : nullptr)
        summaries->setSessionLastModifiedTime(session);
}

// Puts an empty entry at the top and selects it. No journal row is written yet: the insert happens
// in unSelect(), when the entry is next saved.
void Journal::onAdd()
{
    // Has to precede doSelect() below, which replaces the editor's text.
    saveSelected(true);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With an entry selected this is that entry's session, because doSelect() sets m_sessionId.
    SessionId session = m_sessionId;
    // One live entry per session: an entry added for a stored session that
    // has one already stands on its own.
    if (!session.isNull() && session.kind() != SessionId::RecordingSession &&
        !m_table->getJournal(session).journalId.isNull()) {
        session = SessionId();
        m_sessionId = SessionId();
        m_viewSession->hide();
    }
    m_table->journals.push_front(JournalRecord(JournalId(QUuid::createUuid()), session, m_userId,
                                               now, now, kMoodString(NoMood), QStringLiteral("")));
    // A reference to the element inside the list, not a copy: the row keeps its address for as
    // long as it lives.
    JournalRecord &record = m_table->journals.front();
    JournalWidget *widget = addEntryWidget(&record, 0);
    // Makes the first save an insert, and makes it happen even if the user types nothing.
    widget->setNew(true);
    placeEntries();
    doSelect(widget);
    m_editor->setFocus();

    Ky::debug() << "%%%%%%%%% Journal OnAdd()";
    Ky::debug() << "Journal ID" << record.journalId.toString();
    Ky::debug() << "sessionID" << record.sessionId.toString();
    touchSession(record.sessionId);
}

// The database comes first: if flagging the row fails, the entry stays in the list and selected.
// An entry not yet stored matches no row, which is not an error, so it just disappears from the
// list.
void Journal::onRemove()
{
    if (m_selected) {
        JournalWidget *widget = m_selected;
        const JournalRecord *stored = widget->record();
        // A copy, because the list element is erased below while its session is still needed. The
        // pointer is kept as well, to find the element by address.
        const JournalRecord record = *stored;
        if (!record.setDeleteFlag(*m_database)) {
            tellWriteFailed(this);
            return;
        }
        if (m_host)
            m_host->journalRemoved(record);
        // Cleared before the row is deleted, so that no later save reaches it. The row goes before
        // the record it points to.
        m_selected = nullptr;
        m_widgets.removeAll(widget);
        delete widget;
        for (auto it = m_table->journals.begin(); it != m_table->journals.end(); ++it) {
            if (&*it == stored) {
                m_table->journals.erase(it);
                break;
            }
        }
        touchSession(record.sessionId);
        // Requested last, after both the entry and its session have been changed.
        if (m_host)
            m_host->journalSync();
    }
    placeEntries();
    showNoSelection();
}

// Changes just the image in the list; the mood itself is read from the box when the entry is
// saved. The index is -1 when the box has no current item.
void Journal::onMoodSelector(int index)
{
    if (!m_selected || index < 0)
        return;
    const int mood = m_mood->itemData(index).toInt();
    if (mood >= 0 && mood < kMoodCount)
        m_selected->setMoodImage(moodImage(Mood(mood)));
}

void Journal::onViewSession()
{
    if (m_host)
        m_host->journalShowsSession(m_sessionId);
}

// Goes through close(), so the shortcut ends in reject() like the close button.
void Journal::closeJournal()
{
    close();
}

void Journal::reject()
{
    // Saved before the host hears of the closing, since the host may then free the dialog. The
    // destructor's save finds nothing left to write unless this one failed.
    saveSelected(true);
    if (m_host)
        m_host->journalClosed();
    QDialog::reject();
}

void Journal::closeEvent(QCloseEvent *event)
{
    // A visible dialog closes through reject().
    QDialog::closeEvent(event);
}

void Journal::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the dialog itself, so J and K move through the list instead of being typed
    // into the editor.
    setFocus();
}

JournalWidget::JournalWidget(QWidget *parent, Journal *journal, QPixmap *moodImage,
                             JournalRecord *record)
    : QFrame(parent)
    , m_record(record)
    , m_journal(journal)
{
    resize(KyHiDPI(QSize(220, 37)));
    setAutoFillBackground(true);
    m_textLabel = new KyLabel(this);
    // Without this the label could take an entry that contains tags for markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(false);
    styleText(m_textLabel, 11, QColor(), true);
    m_textLabel->setGeometry(QRect(5, 0, 180, 20));
    m_dateLabel = new KyLabel(this);
    styleText(m_dateLabel, 11, QColor(), false);
    m_dateLabel->setGeometry(QRect(5, 20, 180, 16));
    m_moodLabel = new KyLabel(this);
    m_moodLabel->move(KyHiDPI(QPoint(190, 5)));
    m_textLabel->setText(prepareText(record->content));
    refreshDate();
    setMoodImage(moodImage);
    setLook(false);
}

// Changes the look alone; which entry is current is held by the journal's m_selected.
void JournalWidget::setLook(bool selected)
{
    m_selected = selected;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, selected ? QColor(Qt::white) : QColor(230, 230, 230));
    setPalette(colours);
    if (selected) {
        setFrameStyle(QFrame::NoFrame);
        setLineWidth(0);
    } else {
        setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
        setLineWidth(1);
    }
}

void JournalWidget::select()
{
    setLook(true);
}

// Rows are one scaled pixel closer than their height, so neighbouring borders overlap instead of
// doubling. If that pixel is 1 and units are not enlarged, row 2 sits at 2 * 36 = 72.
void JournalWidget::position(int cnt)
{
    move(0, cnt * (units(37) - int(KyHiDPI::scaled1())));
}

void JournalWidget::setMoodImage(QPixmap *image)
{
    if (!image)
        return;
    m_moodLabel->setPixmap(*image);
    // The pointer must refer to a KyPixmap, as those from Journal::moodImage() do; the cast is not
    // checked.
    m_moodLabel->resize(static_cast<KyPixmap *>(image)->size());
}

// "Slept well\nMore" has 15 characters: the line feed at 10 cuts it to "Slept well", and as 10 is
// less than 15 the dots follow. A single line of exactly 30 characters stays whole.
QString JournalWidget::prepareText(const QString &text)
{
    QString shown = text.left(30);
    const int lineFeed = shown.indexOf(QLatin1Char('\n'));
    if (lineFeed >= 0)
        shown.truncate(lineFeed);
    if (shown.size() < text.size())
        shown += QStringLiteral("...");
    return shown;
}

// Shows the creation time, so editing does not alter it. The year is cut to two digits to fit the
// narrow row, and the A in the time format selects the 12-hour clock: 15:05 reads 03:05PM.
void JournalWidget::refreshDate()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    format.replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
    const QDateTime created = QDateTime::fromSecsSinceEpoch(m_record->dateCreated);
    m_dateLabel->setText(created.toString(format) + QStringLiteral("    ") +
                         created.toString(QStringLiteral("hh:mmA")));
}

QString JournalWidget::shownText() const
{
    return m_textLabel->text();
}

QString JournalWidget::shownDate() const
{
    return m_dateLabel->text();
}

bool JournalWidget::unSelect(QString text, QString mood, QPixmap *moodImage, bool tell)
{
    // A null m_text means that nothing was taken from the editor yet, so an emptied entry must be
    // empty and not null.
    if (text.isNull())
        text = QStringLiteral("");
    // Compared exactly: a line break turned into a space is a change.
    const bool changed = m_unsaved || m_record->content != text || m_record->mood != mood;
    setLook(false);
    m_text = text;
    m_record->content = text;
    m_record->mood = mood;
    // An entry that was merely viewed keeps its time.
    if (changed || m_isNew)
        m_record->lastModified = QDateTime::currentSecsSinceEpoch();
    m_moodIndex = int(Journal::kStringToMood(mood));
    m_textLabel->setText(prepareText(text));
    refreshDate();
    setMoodImage(moodImage);

    // Nothing to store, so neither a write nor a sync request follows.
    if (!changed && !m_isNew)
        return true;

    JournalHost *host = m_journal->host();
    QSqlDatabase *database = m_journal->database();
    const SessionId session = m_record->sessionId;
    // Keeps one live entry per session at the moment of the insert. If the session already has a
    // different one, this entry is detached from it and still stored, so the text is not lost.
    if (m_isNew && session.kind() == SessionId::StoredSession) {
        const JournalRecord live = m_journal->table()->getJournal(session);
        if (!live.journalId.isNull() && live.journalId != m_record->journalId) {
            Ky::error() << "Not added to this session. Duplicate record for this session: "
                        << session.toString() << "(" << m_record->journalId.toString()
                        << text.size() << "characters )";
            m_record->sessionId = SessionId();
        }
    }
    // Without a database the save counts as failed.
    const bool stored = database && m_record->updateDatabase(*database, m_isNew);
    if (stored) {
        // From here on, saves update the row instead of inserting it again.
        m_isNew = false;
        m_unsaved = false;
        if (host)
            host->journalAdded(*m_record);
    } else {
        // The record already holds the new text, so the next comparison would find no change; this
        // flag forces the retry.
        m_unsaved = true;
        if (tell)
            tellWriteFailed(m_journal);
    }
    if (host)
        host->journalSync();
    return stored;
}

void JournalWidget::mousePressEvent(QMouseEvent *event)
{
    emit mousePressed();
    QFrame::mousePressEvent(event);
}
