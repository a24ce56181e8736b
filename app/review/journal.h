#pragma once

#include "highdpi.h"
#include "journalrecord.h"
#include "kyuuid.h"
#include "kywidgets.h"

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <array>
#include <memory>

class JournalHost;
class JournalTable;
class JournalWidget;
class QAction;
class QComboBox;
class QScrollArea;
class QSqlDatabase;
class QTextEdit;
class QToolBar;

// The journal of one user: the entries on the left, newest first, and the
// selected entry on the right with its date, mood and text. Edits stay with
// the entry and are written whenever the selection leaves it; every write
// is reported to the window and followed by a sync request.
class Journal : public QDialog
{
    Q_OBJECT
public:
    // The moods as the Journal table stores them (kMoodString).
    enum Mood : int
    {
        Excited = 0,
        Happy = 1,
        Peaceful = 2,
        Content = 3,
        Sad = 4,
        Bored = 5,
        Anxious = 6,
        Angry = 7,
        NoMood = 8,
    };
    static constexpr int kMoodCount = 9;

    // The layout, in interface units.
    struct K
    {
        static constexpr int headerHeight = 40;
        static constexpr QSize dialogSize{640, 460};
        static constexpr QPoint datePos{20, 12};
        static constexpr int moodLabelX = 153;
        static constexpr int moodComboX = 191;
        static constexpr int viewSessionX = 295;
        static constexpr int editorMarginX = 3;
        static constexpr int editorMarginY = 20;
        static constexpr int toolbarHeight = 20;
    };

    static QString kMoodString(Mood mood);
    // NoMood for a text that names no mood (letter case counts).
    static Mood kStringToMood(const QString &text);

    Journal(JournalHost *host, UserId user, JournalId journal, bool addNew, SessionId session);
    ~Journal() override;

    void reset(UserId user, JournalId journal, SessionId session, bool addNew);
    void setUser(UserId user);
    // Stores the selected entry's edits; the entry stays selected.
    void apply();
    void setViewSessionEnabled(bool enabled);

    // Shows one entry on the right.
    void doSelect(JournalWidget *widget);
    // The entry below (next) or above the selected one.
    void nextPrevWidget(bool next);

    JournalHost *host() const { return m_host; }
    QSqlDatabase *database() const { return m_database; }
    JournalTable *table() const { return m_table; }
    const QList<JournalWidget *> &entryWidgets() const { return m_widgets; }
    JournalWidget *selectedWidget() const { return m_selected; }
    QTextEdit *editor() const { return m_editor; }
    QComboBox *moodSelector() const { return m_mood; }
    QToolBar *toolbar() const { return m_toolbar; }
    QAction *addAction() const { return m_addAction; }
    QAction *removeAction() const { return m_removeAction; }
    QWidget *header() const { return m_header; }
    QWidget *viewSessionButton() const;
    UserId userId() const { return m_userId; }
    SessionId sessionId() const { return m_sessionId; }
    QPixmap *moodImage(Mood mood) const { return m_moodImages[size_t(mood)].get(); }
    // The editor's text as typed, line feeds for paragraph breaks.
    QString editorText() const;

public slots:
    void nextWidget() { nextPrevWidget(true); }
    void prevWidget() { nextPrevWidget(false); }
    void onMousePressed();
    void onAdd();
    void onRemove();
    void onMoodSelector(int index);
    void onViewSession();
    void closeJournal();
    // Escape and the close button end the same way: the entry is saved and
    // the window is told.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    // Saves the selected entry; `tell` shows a failed write to the user.
    void saveSelected(bool tell);
    void showNoSelection();
    void placeEntries();
    JournalWidget *addEntryWidget(JournalRecord *record, int at);
    void touchSession(const SessionId &session);
    void updateToolbar();

    JournalHost *m_host;
    QSqlDatabase *m_database;
    UserId m_userId;
    SessionId m_sessionId;
    JournalId m_journalId;
    JournalTable *m_table = nullptr;
    QList<JournalWidget *> m_widgets;
    JournalWidget *m_selected = nullptr;
    std::array<std::unique_ptr<KyPixmap>, kMoodCount> m_moodImages;
    const QSize m_entrySize{220, 37};
    const QString m_family = QStringLiteral("ArialMT");
    // The editor's text right after an entry was put into it: what it gives
    // back unless the user typed.
    QString m_editorBaseline;
    bool m_readOnly = false;
    bool m_viewSessionEnabled = true;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QToolBar *m_toolbar = nullptr;
    QAction *m_addAction = nullptr;
    QAction *m_removeAction = nullptr;
    KyLabel *m_journalImage = nullptr;
    KyLabel *m_noEntry = nullptr;
    QWidget *m_header = nullptr;
    KyLabel *m_date = nullptr;
    KyLabel *m_moodLabel = nullptr;
    QComboBox *m_mood = nullptr;
    KyPushButton *m_viewSession = nullptr;
    QTextEdit *m_editor = nullptr;
};

// One entry of the journal's list: the start of its text, its date and its
// mood image.
class JournalWidget : public QFrame
{
    Q_OBJECT
public:
    JournalWidget(QWidget *parent, Journal *journal, QPixmap *moodImage, JournalRecord *record);

    // Takes the edited text and mood into the record, shows the entry
    // unselected and writes it when it is new or changed. False only when
    // a write failed; the entry then stays unsaved for the next save.
    bool unSelect(QString text, QString mood, QPixmap *moodImage, bool tell = true);

    // The first line, at most 30 characters, with "..." when cut.
    static QString prepareText(const QString &text);
    void refreshDate();
    void setMoodImage(QPixmap *image);

    JournalRecord *record() const { return m_record; }
    // The text last taken from the editor; null until then.
    QString text() const { return m_text; }
    int moodIndex() const { return m_moodIndex; }
    bool isNew() const { return m_isNew; }
    void setNew(bool isNew) { m_isNew = isNew; }
    bool isSelected() const { return m_selected; }
    QString shownText() const;
    QString shownDate() const;

signals:
    void mousePressed();

public slots:
    void select();
    void position(int cnt);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setLook(bool selected);

    JournalRecord *m_record;
    Journal *m_journal;
    KyLabel *m_textLabel;
    KyLabel *m_dateLabel;
    KyLabel *m_moodLabel;
    QString m_text;
    int m_moodIndex = -1;
    bool m_isNew = false;
    bool m_selected = false;
    // A write failed: the next save writes again even without a change.
    bool m_unsaved = false;
};
