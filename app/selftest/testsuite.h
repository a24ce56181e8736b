#pragma once

#include <QDialog>
#include <QFile>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTextStream>

class QPushButton;
class QSqlQuery;
class QTextEdit;
class QTimer;
class TestsuiteHost;

// The self-test runner of one document window: a small dialog at the right
// edge of the screen that reads a script of commands ("kyTest.txt") and runs
// one command each time its continue button is released, against that window
// and its open database. It keeps a coloured HTML log of what it shows and
// does. Script text, paths and database texts are shown escaped: only the
// runner's own markup acts.
class Testsuite : public QDialog
{
    Q_OBJECT
public:
    Testsuite(TestsuiteHost *doc, QSqlDatabase &db);
    ~Testsuite() override;

    // The window whose database the runner started on.
    TestsuiteHost *document() const { return m_document; }

    // The three log operations: each appends to the test log and shows it,
    // scrolled to the newest line. `html` is taken as markup.
    void errMsg(const QString &html);
    void infoMsg(const QString &html);
    void normMsg(const QString &html);

    // A script line's words, split at every single blank (empty words kept),
    // with each word "$OriginalDocument" replaced by the starting database
    // path.
    QStringList parseCommand(QString line);

    // The session summary of the query's current row, starting with a blank.
    static QString rec2String(QSqlQuery &query);

    QString testLog() const { return m_testLog; }
    QTextEdit *logView() const { return m_logView; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *exitButton() const { return m_exit; }
    QTimer *levelTimer() const { return m_levelTimer; }
    QString scriptName() const { return m_script.fileName(); }
    QString testFolder() const;
    bool isTestSessionRunning() const { return m_testSessionRunning; }
    int sessionSeconds() const { return m_sessionSeconds; }
    bool autoLevel() const { return m_autoLevel; }
    QStringList savedNames() const { return m_savedNames; }

    static const QString infoFont;
    static const QString errFont;
    static const QString normalFont;
    static const QString testDBDir;

public slots:
    void doCommand();
    void stopSession(TestsuiteHost *d = nullptr);
    void sessionStart(TestsuiteHost *d = nullptr);
    void onScoreReady();
    void onLevelTimer();
    void selectSession(int index, TestsuiteHost *d = nullptr);
    void replaySession(TestsuiteHost *d = nullptr, int timeout = 0);
    void doProgress(TestsuiteHost *d = nullptr);
    void onStopButtonPressed();
    void close();
    bool databaseConsistency();

private:
    void doXml();
    void openDocument(const QString &path);
    void prepareTestFolder();
    void readNextLine();
    void runCommand(const QStringList &words);
    // An error line for a command without its argument; true when it has one.
    bool hasArgument(const QStringList &words);
    TestsuiteHost *target(TestsuiteHost *d) const { return d ? d : m_document; }
    void showLog();

    TestsuiteHost *m_document;
    QString m_testLog;
    QTextEdit *m_logView = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_exit = nullptr;
    QTimer *m_levelTimer = nullptr;
    QFile m_script;
    QTextStream m_stream;
    QString m_lookAhead;
    int m_sessionSeconds = 0;
    bool m_autoLevel = false;
    QString m_startingPath;
    bool m_testSessionRunning = false;
    QString m_temporaryFolder;
    QSqlDatabase &m_database;
    QStringList m_savedNames;
    bool m_showNext = true;
    bool m_replayWatched = false;
    QMetaObject::Connection m_stopWatch;
};

// True when the resampled beats of one session (as stored: 16-bit values)
// hold a stretch of at least five repeated values, which shows that the
// sensor was taken off.
bool detectSensorRemoved(QByteArray &sampled);
