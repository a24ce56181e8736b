// The journal dialog over a real database file: the list and the editor,
// what is written when, what the window is told, and how it looks.
#include "dialogresponder.h"
#include "fonts.h"
#include "journalfixture.h"
#include "journaltable.h"
#include "messagecapture.h"
#include "signalwait.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

// Each test builds its own JournalWindow, so no rows, open dialogs or recorded notices pass from
// one test to the next. A slot ending in _data fills the table for the slot of the same name,
// which Qt Test then runs once for each row.
class TstJournalDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layoutAndLooks();
    void textsSurviveUnchanged_data();
    void textsSurviveUnchanged();
    void editsAreStoredExactly_data();
    void editsAreStoredExactly();
    void addThenCloseStoresAnEmptyEntry_data();
    void addThenCloseStoresAnEmptyEntry();
    void openedForASession();
    void secondEntryForASessionStandsAlone();
    void removeFlagsTheRow();
    void nextAndPrevious_data();
    void nextAndPrevious();
    void lettersTypedInTheEditorAreText();
    void prepareText_data();
    void prepareText();
    void readOnlyUserHasNoToolbar();
    void failedWriteIsNotShownAsStored();
    void withoutCloudClient();
    void otherUserReloads();
};

namespace {

// Tests add seconds to this base time or subtract them, and the offset decides an entry's place in
// the list, because the newest entry stands at index 0.
const qint64 kCreated = 1700000000; // 2023-11-14 23:13 in Berlin

// KY_SCREENSHOT_DIR has to be a string literal, since it is joined with "/" at compile time. The
// pictures are for looking at; no check reads them back.
void saveShot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    widget->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/") + name);
}

// Renders the widget with its children into one image of a fixed pixel format, so colours can be
// compared exactly. The coordinates used by the tests match widget coordinates only at a device
// pixel ratio of 1.
QImage grabbed(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The point lies inside a list row, which is 220 by 37 pixels. The event goes straight to the
// widget, so tests can also use this on a dialog they never show.
void click(JournalWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
}

} // namespace

// Qt Test calls this once before the first test, so the substitutes are in place before any dialog
// is built.
void TstJournalDialog::initTestCase()
{
    // The fonts the program itself uses for the families it names.
    Fonts::installSubstitutes();
}

// Compares exact positions and single pixels in two states of one dialog: first with nothing
// selected, then with the middle entry selected. The three entries lie a day apart so that their
// order in the list is certain.
void TstJournalDialog::layoutAndLooks()
{
    JournalWindow w;
    const JournalRecord oldest = w.addEntry(QStringLiteral("First day"), kCreated);
    // The only entry here given a mood by name. It becomes row 1, and the mood selector must show
    // "Sad" once that row is clicked.
    w.addEntry(QStringLiteral("Second day"), kCreated + 86400, SessionId(), "Sad");
    w.addEntry(QStringLiteral("Third day. Calm"), kCreated + 2 * 86400);
    auto journal = w.open();
    journal->show();
    QVERIFY(QTest::qWaitForWindowExposed(journal.get()));

    QCOMPARE(journal->size(), QSize(640, 460));
    QVERIFY(journal->windowFlags() & Qt::Tool);
    QVERIFY(journal->windowFlags() & Qt::WindowCloseButtonHint);
    const QList<JournalWidget *> &entries = journal->entryWidgets();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.first()->record()->content, QStringLiteral("Third day. Calm"));
    // Rows are 37 pixels high but start every 36, at 0, 36 and 72, so each shares one pixel line
    // with its neighbour.
    for (int i = 0; i < entries.size(); ++i)
        QCOMPARE(entries.at(i)->geometry(), QRect(0, 36 * i, 220, 37));
    QCOMPARE(entries.last()->record()->journalId, oldest.journalId);
    // kCreated is 22:13 in UTC, so this text needs a local time zone one hour ahead of UTC on that
    // date.
    QCOMPARE(entries.last()->shownDate(), QStringLiteral("11/14/23    11:13PM"));
    auto *scroll = journal->findChild<QScrollArea *>();
    // The list area and the toolbar stack up to the window height: 440 + 20 = 460. The area is 14
    // pixels wider than the rows it holds.
    QCOMPARE(scroll->geometry(), QRect(0, 0, 234, 440));
    // The height counts 37 for each row, 111 in all, although the overlapping rows end at 72 + 37
    // = 109.
    QCOMPARE(scroll->widget()->size(), QSize(220, 3 * 37));
    QCOMPARE(journal->toolbar()->geometry(), QRect(0, 440, 220, 20));

    // Nothing selected: the journal image and the hint, no editor.
    QVERIFY(!journal->editor()->isVisible());
    QVERIFY(!journal->header()->isVisible());
    const QImage empty = grabbed(journal.get());
    // This point is in the top row, which is grey while unselected; the next one is in the white
    // area to the right of the list.
    QCOMPARE(QColor(empty.pixel(110, 10)), QColor(230, 230, 230));
    QCOMPARE(QColor(empty.pixel(600, 20)), QColor(Qt::white));
    // Looks for a single pixel in the exact colour of the hint within the region where its text is
    // drawn. The check therefore does not depend on the shape or exact place of the letters. Both
    // loops end at the first match.
    bool hint = false;
    for (int x = 330; x < 560 && !hint; ++x)
        for (int y = 240; y < 270 && !hint; ++y)
            hint = QColor(empty.pixel(x, y)) == QColor(214, 214, 214);
    QVERIFY(hint);
    saveShot(journal.get(), QStringLiteral("journal-no-entry.png"));

    click(entries.at(1));
    QCOMPARE(journal->selectedWidget(), entries.at(1));
    QVERIFY(journal->header()->isVisible());
    // The editor keeps 3 pixels free on either side of the 420 pixel wide right part: it starts at
    // 220 + 3 = 223 and ends at 223 + 414 = 637 of 640.
    QCOMPARE(journal->editor()->geometry(), QRect(223, 60, 414, 380));
    QCOMPARE(journal->header()->geometry(), QRect(220, 0, 420, 40));
    QCOMPARE(journal->moodSelector()->currentText(), QStringLiteral("Sad"));
    QCOMPARE(journal->moodSelector()->count(), 9);
    QCOMPARE(journal->moodSelector()->itemText(8), QStringLiteral("NoMood"));
    // The cache holds no session of this entry: no View Session.
    QVERIFY(!journal->viewSessionButton()->isVisible());
    const QImage shown = grabbed(journal.get());
    // Row 1 starts at y = 36, so 36 + 18 is about its middle. The selected row has turned white
    // while the top row, read next, is still grey.
    QCOMPARE(QColor(shown.pixel(110, 36 + 18)), QColor(Qt::white));
    QCOMPARE(QColor(shown.pixel(110, 5)), QColor(230, 230, 230));
    // A point in the header, which covers y 0 to 39 from x = 220; the point after it lies in the
    // editor.
    QCOMPARE(QColor(shown.pixel(235, 35)), QColor(0xfa, 0xfa, 0xfa));
    QCOMPARE(QColor(shown.pixel(400, 300)), QColor(Qt::white));
    saveShot(journal.get(), QStringLiteral("journal-dialog.png"));
}

// Each text holds something that a trip through HTML or a rich text document tends to change: line
// breaks, runs of spaces, entities, a less-than sign or a trailing line feed.
void TstJournalDialog::textsSurviveUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("three lines") << "L1\nL2\nL3";
    QTest::newRow("two spaces") << "two  spaces";
    QTest::newRow("markup as text") << "Tom &amp; Jerry";
    QTest::newRow("less-than") << "a<b";
    QTest::newRow("trailing line feed") << "Calm.\n";
    // QTextEdit::toPlainText() turns a non-breaking space into an ordinary one, so this row fails
    // if the editor's text is taken from there without further care.
    QTest::newRow("non-breaking space") << QStringLiteral("a\u00a0b");
    QTest::newRow("empty") << "";
}

// Takes one entry through the ways of leaving and reopening it: the neighbouring row, a click, a
// reload and the end of the dialog. Looking at a text must not count as editing it, so
// LastModified has to stay at kCreated and no entry may be announced as written.
void TstJournalDialog::textsSurviveUnchanged()
{
    QFETCH(QString, text);
    JournalWindow w;
    const JournalRecord entry = w.addEntry(text, kCreated);
    // Being newer, this entry takes row 0 and puts the tested one on row 1. Without it
    // prevWidget() would have nowhere to go and the entry would never be left.
    w.addEntry(QStringLiteral("newer"), kCreated + 60);
    auto journal = w.open(entry.journalId);
    QCOMPARE(journal->selectedWidget()->record()->journalId, entry.journalId);
    QCOMPARE(journal->editorText(), text);
    if (!text.isEmpty()) {
        // The first line or sentence is bold, the characters stay as they are.
        QTextCursor first(journal->editor()->document());
        // charFormat() describes the character before the cursor, so position 1 gives the format
        // of the first character. An empty text has no such position, hence the condition.
        first.setPosition(1);
        QCOMPARE(first.charFormat().fontWeight(), int(QFont::Bold));
    }

    journal->prevWidget();
    journal->nextWidget();
    QCOMPARE(journal->editorText(), text);
    // Selects the newer entry first, so that the reload has to bring the tested one back by its
    // id.
    click(journal->entryWidgets().first());
    journal->reset(w.user, entry.journalId, SessionId(), false);
    QCOMPARE(journal->editorText(), text);
    // This reset() belongs to the smart pointer and destroys the dialog, unlike journal->reset(),
    // which loads it anew. The database is read afterwards so that a write during destruction
    // would show as well.
    journal.reset();

    QCOMPARE(w.column(QStringLiteral("Content"), entry.journalId).toString(), text);
    QCOMPARE(w.column(QStringLiteral("LastModified"), entry.journalId).toLongLong(), kCreated);
    QVERIFY(w.added.isEmpty());
    QCOMPARE(w.destroyed, 1);
}

// The first two rows swap one kind of white space for another at equal length, which a comparison
// that ignores white space would miss. The mood is an index into the selector, and the last column
// is the exact text expected in the database.
void TstJournalDialog::editsAreStoredExactly_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("mood");
    QTest::addColumn<QString>("stored");
    QTest::newRow("line break for a space") << "a b"
                                            << "a\nb" << 1 << "a\nb";
    QTest::newRow("space for a line break") << "a\nb"
                                            << "a b" << 1 << "a b";
    // A null text, as opposed to an empty one, tells the test to leave the editor alone, so the
    // mood is the only thing it sets.
    QTest::newRow("mood only") << "same" << QString() << 7 << "same";
    QTest::newRow("trailing space") << "x"
                                    << "x " << 1 << "x ";
}

// Nothing is saved by hand here: moving to another entry has to write the changed one. One write
// must give one announcement and one sync, and the row in the list must show the new text.
void TstJournalDialog::editsAreStoredExactly()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(int, mood);
    QFETCH(QString, stored);
    JournalWindow w;
    const JournalRecord entry = w.addEntry(before, kCreated);
    // This older entry sits below the tested one and gives nextWidget() a place to move to.
    w.addEntry(QStringLiteral("other"), kCreated - 60);
    auto journal = w.open(entry.journalId);
    if (!typed.isNull())
        journal->editor()->setPlainText(typed);
    journal->moodSelector()->setCurrentIndex(mood);
    journal->nextWidget();

    QCOMPARE(w.column(QStringLiteral("Content"), entry.journalId).toString(), stored);
    // The column holds the name of the mood, not its index; for the row with mood 7 that is
    // "Angry".
    QCOMPARE(w.column(QStringLiteral("Mood"), entry.journalId).toString(),
             Journal::kMoodString(Journal::Mood(mood)));
    QVERIFY(w.column(QStringLiteral("LastModified"), entry.journalId).toLongLong() > kCreated);
    QCOMPARE(w.added.size(), 1);
    QCOMPARE(w.added.first().content, stored);
    QCOMPARE(w.syncs(), 1);
    // The edited entry is still the first row, because saving changes LastModified and not the
    // creation time that orders the list.
    QCOMPARE(journal->entryWidgets().first()->shownText(), JournalWidget::prepareText(stored));

    // Going back and on again writes nothing more.
    journal->prevWidget();
    journal->nextWidget();
    QCOMPARE(w.added.size(), 1);
    // Destroying the dialog is one more chance to save, and with nothing changed since the last
    // write it must not use it.
    journal.reset();
    QCOMPARE(w.added.size(), 1);
}

void TstJournalDialog::addThenCloseStoresAnEmptyEntry_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("Escape") << true;
}

// A new entry exists only in the list until it is saved. Leaving the dialog by either way must
// hide it, report one close and insert one row, even though nothing was typed.
void TstJournalDialog::addThenCloseStoresAnEmptyEntry()
{
    QFETCH(bool, escape);
    JournalWindow w;
    auto journal = w.open(JournalId(), true);
    QCOMPARE(journal->entryWidgets().size(), 1);
    QVERIFY(journal->selectedWidget()->isNew());
    QCOMPARE(w.rows(), 0); // stored only once saved
    journal->show();
    QVERIFY(QTest::qWaitForWindowExposed(journal.get()));
    if (escape)
        QTest::keyClick(journal.get(), Qt::Key_Escape);
    else
        journal->close();
    QVERIFY(!journal->isVisible());
    QCOMPARE(w.closed, 1);
    QCOMPARE(w.rows(), 1);
    const JournalId id = journal->entryWidgets().first()->record()->journalId;
    // The text is an SQL expression used in place of a column name. It is needed because
    // toString() gives an empty string for NULL too; the result 0 shows that an empty text was
    // stored and not NULL.
    QCOMPARE(w.column(QStringLiteral("Content IS NULL"), id).toInt(), 0);
    QCOMPARE(w.column(QStringLiteral("Content"), id).toString(), QString());
    QCOMPARE(w.column(QStringLiteral("Mood"), id).toString(), QStringLiteral("NoMood"));
    // An entry without a session has NULL here, and the flag stays NULL until the entry is
    // removed.
    QVERIFY(w.column(QStringLiteral("SessionUuid"), id).isNull());
    QVERIFY(w.column(QStringLiteral("DeleteFlag"), id).isNull());
    QCOMPARE(w.column(QStringLiteral("UserUuid"), id).toString(), w.user.toString());
    QCOMPARE(w.added.size(), 1);
    QCOMPARE(w.syncs(), 1);
    // Closing has saved the entry already, so the destructor must not insert or announce it again.
    journal.reset();
    QCOMPARE(w.added.size(), 1);
    QCOMPARE(w.rows(), 1);
}

// Opening with a session id and no entry id has two outcomes: the session's entry is selected if
// there is one, and with the add argument set a session without an entry gets a new one linked to
// it.
void TstJournalDialog::openedForASession()
{
    JournalWindow w;
    const SessionId session = w.addSession(kCreated);
    const SessionId bare = w.addSession(kCreated + 3600);
    const JournalRecord entry = w.addEntry(QStringLiteral("After the session"), kCreated, session);
    // This newer entry takes the top row, so the right selection can only come from the session id
    // and not from the position in the list.
    w.addEntry(QStringLiteral("later"), kCreated + 100);

    auto journal = w.open(JournalId(), false, session);
    QCOMPARE(journal->selectedWidget()->record()->journalId, entry.journalId);
    QCOMPARE(journal->editorText(), QStringLiteral("After the session"));
    // The dialog is not shown yet, and isVisible() is false for every child until then. isHidden()
    // tells whether the button itself was hidden.
    QVERIFY(!journal->viewSessionButton()->isHidden());
    journal->show();
    QVERIFY(QTest::qWaitForWindowExposed(journal.get()));
    QCOMPARE(journal->viewSessionButton()->pos(), QPoint(295, 5));
    saveShot(journal.get(), QStringLiteral("journal-session-entry.png"));
    QTest::mouseClick(journal->viewSessionButton(), Qt::LeftButton);
    QCOMPARE(w.shown, QList<SessionId>{session});

    // A new entry for a session without one is linked to it, and the
    // session's row is touched.
    w.store.db.exec(QStringLiteral("UPDATE Session SET LastModified = 5"));
    journal->reset(w.user, JournalId(), bare, true);
    // The pointer is used again after apply(), so saving must leave the selected record at its
    // place in memory.
    const JournalRecord *added = journal->selectedWidget()->record();
    QCOMPARE(added->sessionId, bare);
    QVERIFY(!journal->viewSessionButton()->isHidden());
    journal->apply();
    QCOMPARE(w.column(QStringLiteral("SessionUuid"), added->journalId).toString(), bare.toString());
    // The value was set to 5 above, so a time after kCreated can only come from the save.
    QVERIFY(w.store.db
                .scalar(QStringLiteral("SELECT LastModified FROM Session WHERE SessionUuid = :id"),
                        {{QStringLiteral(":id"), bare.toString()}})
                .toLongLong() > kCreated);
    QCOMPARE(w.added.size(), 1);
    QCOMPARE(w.added.first().sessionId, bare);
}

// A session keeps one linked entry. The rule is tested at both moments where it can matter: when
// the dialog opens with an entry already there, and when one appears between opening and saving.
void TstJournalDialog::secondEntryForASessionStandsAlone()
{
    JournalWindow w;
    const SessionId session = w.addSession(kCreated);
    w.addEntry(QStringLiteral("There already"), kCreated, session);

    // Opened to add one: the new entry has no session.
    auto journal = w.open(JournalId(), true, session);
    QCOMPARE(journal->entryWidgets().size(), 2);
    const JournalRecord *added = journal->selectedWidget()->record();
    QVERIFY(added->sessionId.isNull());
    QVERIFY(journal->viewSessionButton()->isHidden());
    journal->editor()->setPlainText(QStringLiteral("own"));
    journal->apply();
    QVERIFY(w.column(QStringLiteral("SessionUuid"), added->journalId).isNull());

    // An entry that the session got meanwhile: the new one is stored
    // unlinked, and the log names ids and the length only.
    const SessionId other = w.addSession(kCreated + 7200);
    // At this moment the session has no entry, so the new one still carries its id. The row added
    // next changes that, which means the link has to be checked again while saving.
    journal->reset(w.user, JournalId(), other, true);
    const JournalRecord *late = journal->selectedWidget()->record();
    QCOMPARE(late->sessionId, other);
    w.addEntry(QStringLiteral("elsewhere"), kCreated + 7200, other);
    journal->editor()->setPlainText(QStringLiteral("secret words"));
    // Started just before the save so that only its messages are counted.
    KyTest::MessageCapture log;
    journal->apply();
    QVERIFY(w.column(QStringLiteral("SessionUuid"), late->journalId).isNull());
    QCOMPARE(w.column(QStringLiteral("Content"), late->journalId).toString(),
             QStringLiteral("secret words"));
    QCOMPARE(log.count(QStringLiteral("Duplicate record for this session")), 1);
    QCOMPARE(log.count(QStringLiteral("secret")), 0);
    // The link stays with the entry that had it first. Looking up the session must not find the
    // late one.
    QCOMPARE(JournalTable(w.store.db.connection()).contentBySessionId(other),
             QStringLiteral("elsewhere"));
}

// Removing sets a flag and a new modification time and leaves the row in the table. The list on
// screen and the records in memory both lose the entry.
void TstJournalDialog::removeFlagsTheRow()
{
    JournalWindow w;
    const SessionId session = w.addSession(kCreated);
    const JournalRecord entry = w.addEntry(QStringLiteral("to go"), kCreated, session);
    // Ten seconds older, so it starts as the second row and must move up to the top once the first
    // is gone.
    w.addEntry(QStringLiteral("stays"), kCreated - 10);
    auto journal = w.open(entry.journalId);

    journal->removeAction()->trigger();
    QCOMPARE(w.column(QStringLiteral("DeleteFlag"), entry.journalId).toInt(), 1);
    QVERIFY(w.column(QStringLiteral("LastModified"), entry.journalId).toLongLong() > kCreated);
    QCOMPARE(w.removed.size(), 1);
    QCOMPARE(w.removed.first().journalId, entry.journalId);
    QCOMPARE(w.syncs(), 1);
    QCOMPARE(journal->entryWidgets().size(), 1);
    QCOMPARE(journal->entryWidgets().first()->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(int(journal->table()->journals.size()), 1);
    QCOMPARE(journal->selectedWidget(), nullptr);
    QVERIFY(journal->editor()->isHidden());
    // The entry was linked to this session, so its row has to be stamped with the time of the
    // removal as well.
    QVERIFY(w.store.db
                .scalar(QStringLiteral("SELECT LastModified FROM Session WHERE SessionUuid = :id"),
                        {{QStringLiteral(":id"), session.toString()}})
                .toLongLong() > kCreated + 300);

    // Without a selection nothing is removed.
    journal->removeAction()->trigger();
    QCOMPARE(w.removed.size(), 1);
    // Both rows are still stored: the flagged one and the one that stays.
    QCOMPARE(w.rows(), 2);
}

// The start and the end are row indexes. At either end of the list the selection stays where it is
// and does not wrap round, and in an empty list it remains empty.
void TstJournalDialog::nextAndPrevious_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("start"); // -1 nothing selected
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("end"); // -1 nothing selected
    QTest::newRow("J without selection takes the top") << 3 << -1 << true << 0;
    QTest::newRow("K without selection takes the bottom") << 3 << -1 << false << 2;
    QTest::newRow("J moves down") << 3 << 0 << true << 1;
    QTest::newRow("K moves up") << 3 << 2 << false << 1;
    QTest::newRow("J at the bottom stays") << 3 << 2 << true << 2;
    QTest::newRow("K at the top stays") << 3 << 0 << false << 0;
    QTest::newRow("empty list") << 0 << -1 << true << -1;
}

void TstJournalDialog::nextAndPrevious()
{
    QFETCH(int, entries);
    QFETCH(int, start);
    QFETCH(bool, next);
    QFETCH(int, end);
    JournalWindow w;
    // Each entry is one second older than the one before, so "entry 0" is the top row and the
    // number in the text equals the row index.
    for (int i = 0; i < entries; ++i)
        w.addEntry(QStringLiteral("entry %1").arg(i), kCreated - i);
    auto journal = w.open();
    if (start >= 0)
        click(journal->entryWidgets().at(start));
    next ? journal->nextWidget() : journal->prevWidget();
    JournalWidget *expected = end >= 0 ? journal->entryWidgets().at(end) : nullptr;
    QCOMPARE(journal->selectedWidget(), expected);
    if (expected) {
        QCOMPARE(journal->editorText(), expected->record()->content);
        QVERIFY(expected->isSelected());
        // The old row must lose its mark when the new one gets it, so that exactly one row is
        // selected.
        for (JournalWidget *other : journal->entryWidgets())
            QCOMPARE(other->isSelected(), other == expected);
    }
    QVERIFY(w.added.isEmpty());
}

// J and K are commands in the dialog but ordinary letters in the editor. The test sends them to
// both places and checks that typing leaves the selection alone.
void TstJournalDialog::lettersTypedInTheEditorAreText()
{
    JournalWindow w;
    w.addEntry(QStringLiteral("top"), kCreated);
    w.addEntry(QStringLiteral("below"), kCreated - 10);
    auto journal = w.open();
    journal->show();
    // A child widget can hold the keyboard focus only in the active window, so this has to succeed
    // before the editor is given the focus below.
    journal->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(journal.get()));

    // The dialog's own keys walk the list.
    QTest::keyClick(journal.get(), Qt::Key_J);
    QCOMPARE(journal->selectedWidget(), journal->entryWidgets().at(0));
    QTest::keyClick(journal.get(), Qt::Key_J);
    QCOMPARE(journal->selectedWidget(), journal->entryWidgets().at(1));
    QTest::keyClick(journal.get(), Qt::Key_K);
    QCOMPARE(journal->selectedWidget(), journal->entryWidgets().at(0));

    // In the editor they are letters.
    journal->editor()->setFocus();
    QVERIFY(KyTest::waitUntil([&] { return journal->editor()->hasFocus(); }));
    // Without this the letters would go in wherever the cursor happens to be, and the text would
    // not surely read "topjk".
    journal->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(journal->editor(), QStringLiteral("jk"));
    QCOMPARE(journal->editorText(), QStringLiteral("topjk"));
    QCOMPARE(journal->selectedWidget(), journal->entryWidgets().at(0));

    // Ctrl+Alt+W closes the dialog even while the editor has the focus, and closing stores the
    // typed text.
    QTest::keyClick(journal.get(), Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(!journal->isVisible());
    QCOMPARE(w.closed, 1);
    QCOMPARE(w.added.size(), 1);
    QCOMPARE(w.added.first().content, QStringLiteral("topjk"));
}

// The row text ends at the first line break or after 30 characters, whichever comes first, and
// gets "..." only if something was left out. 40 letters become 30 and the dots, while exactly 30
// stay as they are.
void TstJournalDialog::prepareText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("40 characters") << QString(40, QLatin1Char('a')) << QString(30, 'a') + "...";
    QTest::newRow("30 characters") << QString(30, QLatin1Char('b')) << QString(30, 'b');
    QTest::newRow("short first line") << "Calm\nthen more"
                                      << "Calm...";
    // The break comes after 32 letters, so the limit of 30 cuts first and the dots appear once,
    // not twice.
    QTest::newRow("line break after 30") << QString(32, 'c') + "\nx" << QString(30, 'c') + "...";
    QTest::newRow("one short line") << "Calm"
                                    << "Calm";
    QTest::newRow("empty") << ""
                           << "";
    // The first line is empty here, so nothing but the dots remains.
    QTest::newRow("leading line feed") << "\nbelow"
                                       << "...";
}

void TstJournalDialog::prepareText()
{
    QFETCH(QString, text);
    QTEST(JournalWidget::prepareText(text), "shown");
}

void TstJournalDialog::readOnlyUserHasNoToolbar()
{
    JournalWindow w(true);
    w.addEntry(QStringLiteral("kept"), kCreated);
    auto journal = w.open();
    QVERIFY(!journal->toolbar()->isEnabled());
    QVERIFY(!journal->addAction()->isEnabled() || !journal->toolbar()->isEnabled());

    JournalWindow writer;
    auto own = writer.open();
    QVERIFY(own->toolbar()->isEnabled());
    // One switch turns off both the toolbar and the View Session button, and the toolbar must come
    // back for a user who may write.
    own->setViewSessionEnabled(false);
    QVERIFY(!own->toolbar()->isEnabled());
    QVERIFY(!own->viewSessionButton()->isEnabled());
    own->setViewSessionEnabled(true);
    QVERIFY(own->toolbar()->isEnabled());
}

// A refused insert must leave the dialog as if nothing had been saved: the entry stays new, the
// text stays in the editor and no write is announced. A second apply() can then store the same
// text.
void TstJournalDialog::failedWriteIsNotShownAsStored()
{
    JournalWindow w;
    // The trigger aborts inserts into Journal alone, so reading and everything else in the
    // database goes on working.
    QVERIFY(w.store.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Journal BEGIN "
                                           "SELECT RAISE(ABORT, 'refused'); END")));
    auto journal = w.open(JournalId(), true);
    journal->editor()->setPlainText(QStringLiteral("keep me"));
    KyTest::DialogResponder responder;
    // The answer has to be ready before apply(), because the message box is shown and answered
    // within that call.
    responder.answer(QMessageBox::Ok);
    KyTest::MessageCapture log;
    journal->apply();
    QCOMPARE(responder.seen().size(), 1);
    QVERIFY(responder.seen().first().isMessageBox);
    QVERIFY(responder.seen().first().text.contains(QStringLiteral("could not be stored")));
    QVERIFY(w.added.isEmpty());
    QCOMPARE(w.rows(), 0);
    QCOMPARE(log.count(QStringLiteral("Add Journal failed:")), 1);
    QCOMPARE(log.count(QStringLiteral("keep me")), 0);
    QVERIFY(journal->selectedWidget()->isNew());
    QCOMPARE(journal->editorText(), QStringLiteral("keep me"));

    QVERIFY(w.store.db.exec(QStringLiteral("DROP TRIGGER refuse")));
    journal->apply();
    QCOMPARE(w.rows(), 1);
    QCOMPARE(w.added.size(), 1);
    QCOMPARE(w.added.first().content, QStringLiteral("keep me"));
    // The second save must not have raised a message box of its own.
    QCOMPARE(responder.unexpectedCount(), 0);
    journal.reset();
    QCOMPARE(w.rows(), 1);
    QCOMPARE(w.added.size(), 1);
}

// Adding and removing have to reach the database and the window even with no one to sync with. The
// client is taken away before the dialog is opened, so it never sees one.
void TstJournalDialog::withoutCloudClient()
{
    JournalWindow w;
    w.cloud.reset();
    auto journal = w.open(JournalId(), true);
    journal->editor()->setPlainText(QStringLiteral("offline"));
    journal->apply();
    // Reloads with no ids, which leaves nothing selected. The click then picks the entry that was
    // just stored so that it can be removed.
    journal->reset(w.user, JournalId(), SessionId(), false);
    click(journal->entryWidgets().first());
    journal->removeAction()->trigger();
    QCOMPARE(w.added.size(), 1);
    QCOMPARE(w.removed.size(), 1);
    QCOMPARE(w.store.db.scalar(QStringLiteral("SELECT DeleteFlag FROM Journal")).toInt(), 1);
}

// Setting the same user again keeps the list, while another user's id replaces it. The new user
// has no entries, so the list and the editor must both be gone.
void TstJournalDialog::otherUserReloads()
{
    JournalWindow w;
    w.addEntry(QStringLiteral("mine"), kCreated);
    auto journal = w.open();
    QCOMPARE(journal->entryWidgets().size(), 1);
    UserClass::ConstMembers who;
    who.firstName = QStringLiteral("Bo");
    const UserId bo = w.store.users.addUser(UserClass(who), false)->userId();
    journal->setUser(w.user);
    QCOMPARE(journal->entryWidgets().size(), 1);
    // The store's current user is switched before the dialog is told, so both agree by the time it
    // reloads.
    w.store.users.setCurrentIdx(w.store.users.Uuid2Idx(bo));
    journal->setUser(bo);
    QCOMPARE(journal->userId(), bo);
    QVERIFY(journal->entryWidgets().isEmpty());
    QVERIFY(journal->editor()->isHidden());
}

// The dialog needs a full QApplication, which this macro creates. The moc file is included because
// the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TstJournalDialog)
#include "tst_journaldialog.moc"
