/*
 * Feeds messages to the handler, directly or through the log streams, and compares what arrives at
 * stderr, the system log and the info window. KyTest::LogOutput collects the three outputs while
 * it lives. Setting the level writes an announcement of its own to stderr and the system log, so
 * the tests note how much was there before and compare the rest. Masked key, area mask and level
 * are process-wide state: init() sets the first two, while each test that depends on the level
 * sets it.
 */
#include "kylog.h"
#include "logoutput.h"

#include <QtTest>

#include <syslog.h>

#include <thread>
#include <vector>

// The message handler: masking, noise and category filters, line building,
// levels, labels and the system-log priorities.
class TstMessageHandler : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void handler_data();
    void handler();
    void masking_data();
    void masking();
    void longTextIsCutAndWritten();
    void levelAnnouncements_data();
    void levelAnnouncements();
    void streamsReachTheHandler();
    void linesOfManyThreadsStayWholeAndMasked();
};

namespace {

// A key of the cloud client's form: 32 lower-case letters and digits.
const QByteArray kKey = "k7q2m9x4p1r8t5w3z6n0b2v7c4j8h1g5";
// As long as the key and the token it replaces, so masking does not shift the text behind it.
const QByteArray kX32(32, 'X');
// 32 hexadecimal digits in both cases; masked for its form alone, without being registered like
// kKey.
const QByteArray kToken = "0123456789abcdefABCDEF0123456789";

} // namespace

void TstMessageHandler::init()
{
    // Registered before each row; the masking rows with kKey depend on it, since the key contains
    // letters that are no hexadecimal digits.
    KyLog::setMaskedApiKey(kKey);
    setLoggingType(KyLog::kDefaultAreas | KyLog::kInfoWindow);
}

void TstMessageHandler::cleanup()
{
    // An empty key and the default areas undo what init() set. The level is not restored here, so
    // tests that change it put 2 back themselves.
    KyLog::setMaskedApiKey(QByteArray());
    setLoggingType(KyLog::kDefaultAreas);
}

void TstMessageHandler::handler_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QByteArray>("written"); // what stderr receives, empty for nothing
    QTest::addColumn<int>("priority");       // system-log priority, -1 for none
    QTest::addColumn<QString>("window");     // the info window's line, null for none

    // A null array, which handler() turns into a null pointer in the message context; in the
    // "written" column it stands for no output.
    const QByteArray none;
    const uint all = 0x07;
    // 0x07 without bit 0x02, the bit that lets lines of the category "Nubeta" through.
    const uint noCloud = 0x05;

    // Runs over the four levels of the table to show that noise is dropped at each of them, while
    // a marked error is written at each of them.
    for (int level = 0; level <= 3; ++level) {
        // Noise reaches no output, the window included, hence the null QString in the last column.
        QTest::addRow("QText warning at level %d", level)
            << int(QtWarningMsg) << none << 0 << none << none
            << "QTextCursor::setPosition: Position '7' out of range" << level << all << none << -1
            << QString();
        QTest::addRow("paint debug at level %d", level)
            << int(QtDebugMsg) << QByteArray("/q/widget.cpp") << 3 << QByteArray("void W::f()")
            << QByteArray("default") << "QWidget::repaint: Recursive repaint detected" << level
            << all << none << -1 << QString();
        // The marker "KyError " selects the label and LOG_ERR and is cut from the written line,
        // but the window still receives it.
        QTest::addRow("error at level %d", level)
            << int(QtCriticalMsg) << none << 0 << none << none << "KyError x" << level << all
            << QByteArray("(Error):\tx\n") << LOG_ERR << "KyError x";
    }

    QTest::newRow("cloud line with bit 0x02 clear")
        << int(QtDebugMsg) << none << 409 << QByteArray("setServerStatus") << QByteArray("Nubeta")
        << "text" << 3 << noCloud << none << -1 << QString();
    // The area filter outranks the error marker: even a marked error at level 3 is dropped while
    // the bit is clear.
    QTest::newRow("cloud error with bit 0x02 clear")
        << int(QtCriticalMsg) << none << 409 << QByteArray("setServerStatus")
        << QByteArray("Nubeta") << "KyError text" << 3 << noCloud << none << -1 << QString();
    // Without a file name the line starts with the blank before "line:409". The bare name
    // "setServerStatus" does not appear, which leaves two blanks before the category.
    QTest::newRow("cloud line with bit 0x02 set")
        << int(QtDebugMsg) << none << 409 << QByteArray("setServerStatus") << QByteArray("Nubeta")
        << "text" << 3 << all << QByteArray("(Debug):\t line:409  Nubeta text\n") << LOG_DEBUG
        << " line:409  Nubeta text";

    // The level limits stderr and the system log but not the window, which receives "w" even at
    // level 0.
    QTest::newRow("warn at level 0 reaches only the window")
        << int(QtWarningMsg) << none << 0 << none << none << "w" << 0 << all << none << -1 << "w";
    QTest::newRow("warn at level 1")
        << int(QtWarningMsg) << none << 0 << none << none << "w" << 1 << all << none << -1 << "w";
    // A Qt warning is written one step lower than its type suggests, as "(Info)" with LOG_INFO,
    // and needs level 2.
    QTest::newRow("warn at level 2") << int(QtWarningMsg) << none << 0 << none << none << "w" << 2
                                     << all << QByteArray("(Info):\tw\n") << LOG_INFO << "w";
    QTest::newRow("info at level 2")
        << int(QtDebugMsg) << none << 0 << none << none << "i" << 2 << all << none << -1 << "i";
    QTest::newRow("info at level 3") << int(QtDebugMsg) << none << 0 << none << none << "i" << 3
                                     << all << QByteArray("(Debug):\ti\n") << LOG_DEBUG << "i";
    QTest::newRow("unmarked critical at level 0")
        << int(QtCriticalMsg) << none << 0 << none << none << "c" << 0 << all << none << -1 << "c";
    // An unmarked critical message counts as a warning: label "(Warn)", LOG_WARNING, written from
    // level 1 on. It takes the marker to make it an error.
    QTest::newRow("unmarked critical at level 1")
        << int(QtCriticalMsg) << none << 0 << none << none << "c" << 1 << all
        << QByteArray("(Warn):\tc\n") << LOG_WARNING << "c";
    // The handler is called directly, so Qt does not end the process after the fatal message and
    // the row can be checked.
    QTest::newRow("fatal is written nowhere")
        << int(QtFatalMsg) << none << 0 << none << none << "f" << 3 << all << none << -1 << "f";
    // The path is reduced to "c.cpp" and "void C::f(int)" to "f(int)"; category and text follow,
    // separated by blanks.
    QTest::newRow("located debug line")
        << int(QtDebugMsg) << QByteArray("/a/b/c.cpp") << 12 << QByteArray("void C::f(int)")
        << QByteArray("default") << "text" << 3 << all
        << QByteArray("(Debug):\tc.cpp line:12 f(int) default text\n") << LOG_DEBUG
        << "c.cpp line:12 f(int) default text";
    QTest::newRow("located line without category")
        << int(QtWarningMsg) << QByteArray("d.cpp") << 7 << QByteArray("main") << none << "text"
        << 3 << all << QByteArray("(Info):\td.cpp line:7  text\n") << LOG_INFO
        << "d.cpp line:7  text";
    // The marker goes where it stands, not the line's first eight characters.
    QTest::newRow("located error keeps its location")
        << int(QtCriticalMsg) << QByteArray("/a/b/c.cpp") << 12 << QByteArray("void C::f(int)")
        << QByteArray("default") << "KyError x" << 0 << all
        << QByteArray("(Error):\tc.cpp line:12 f(int) default x\n") << LOG_ERR
        << "c.cpp line:12 f(int) default KyError x";
    // No blank follows the marker here, so the word alone is removed and the blank before it
    // remains at the end of the line.
    QTest::newRow("marker ending the text")
        << int(QtCriticalMsg) << none << 0 << none << none << "failed KyError" << 0 << all
        << QByteArray("(Error):\tfailed \n") << LOG_ERR << "failed KyError";

    // Level 7 is outside the table: each kind has its own comparison.
    QTest::newRow("debug at level 7")
        << int(QtDebugMsg) << none << 0 << none << none << "d" << 7 << all << none << -1 << "d";
    QTest::newRow("warn at level 7") << int(QtWarningMsg) << none << 0 << none << none << "w" << 7
                                     << all << QByteArray("(Info):\tw\n") << LOG_INFO << "w";
    QTest::newRow("unmarked critical at level 7")
        << int(QtCriticalMsg) << none << 0 << none << none << "c" << 7 << all
        << QByteArray("(Warn):\tc\n") << LOG_WARNING << "c";

    // The key must be gone from the window's line as well as from the written one, so masking
    // cannot be left to a single output.
    QTest::newRow("masked before everything")
        << int(QtCriticalMsg) << none << 0 << none << none
        << QString::fromLatin1("KyError GET /api/" + kKey + "/user") << 0 << all
        << QByteArray("(Error):\tGET /api/" + kX32 + "/user\n") << LOG_ERR
        << QString::fromLatin1("KyError GET /api/" + kX32 + "/user");
}

void TstMessageHandler::handler()
{
    QFETCH(int, type);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QByteArray, function);
    QFETCH(QByteArray, category);
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(uint, mask);
    QFETCH(QByteArray, written);
    QFETCH(int, priority);
    QFETCH(QString, window);

    setLoggingType(mask);
    // Has to exist before the level is set, so that the announcement is collected and can be
    // measured.
    KyTest::LogOutput out;
    setLoggingLevel(level);
    // From here on, this much text and this many entries belong to the announcement and are
    // skipped in the comparisons.
    const QByteArray announced = out.stderrText();
    const int announcements = out.systemLog().size();

    // constData() of a null array points to an empty string and not to null, so null is passed
    // explicitly. The context keeps bare pointers; the fetched arrays stay alive until the end of
    // the function.
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line,
                                     function.isNull() ? nullptr : function.constData(),
                                     category.isNull() ? nullptr : category.constData());
    myMessageOutput(QtMsgType(type), context, text);

    QCOMPARE(out.stderrText().mid(announced.size()), written);
    const auto system = out.systemLog().mid(announcements);
    if (priority < 0) {
        QVERIFY(system.isEmpty());
    } else {
        QCOMPARE(system.size(), 1);
        QCOMPARE(system.first().first, priority);
        // The system log receives the line without label and line end. For "(Info):\tw\n" the part
        // after the tab is "w\n", which must equal the entry "w" plus a line end.
        QCOMPARE(system.first().second + '\n', written.mid(written.indexOf('\t') + 1));
    }
    // The window receiver stands for the application window, which itself
    // passes a line on only while bit 0x04 is set; the handler hands it every
    // line that passed the filters.
    if (window.isNull())
        QVERIFY(out.windowLines().isEmpty());
    else
        QCOMPARE(out.windowLines(), QStringList{window});
}

void TstMessageHandler::masking_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("masked");

    QTest::newRow("key in a request path")
        << QByteArray("https://api.example/v2/" + kKey + "/users/7")
        << QByteArray("https://api.example/v2/" + kX32 + "/users/7");
    QTest::newRow("key ending the text")
        << QByteArray("apikey=" + kKey) << QByteArray("apikey=" + kX32);
    QTest::newRow("key alone") << kKey << kX32;
    // A registered key is masked wherever it occurs, even inside a longer word; the token rule
    // depends on the length of the whole run of digits.
    QTest::newRow("key glued to letters")
        << QByteArray("zz" + kKey + "zz") << QByteArray("zz" + kX32 + "zz");
    QTest::newRow("32-digit token")
        << QByteArray("token " + kToken + " sent") << QByteArray("token " + kX32 + " sent");
    QTest::newRow("token ending the text") << QByteArray("t=" + kToken) << QByteArray("t=" + kX32);
    QTest::newRow("two tokens") << QByteArray(kToken + "-" + kToken)
                                << QByteArray(kX32 + "-" + kX32);
    // 31, 33 and 64 digits show that a run must be exactly 32 long: neither the first 32 of a
    // longer run nor two tokens without a separator are masked.
    QTest::newRow("31 digits stay") << kToken.left(31) << kToken.left(31);
    QTest::newRow("33 digits stay") << QByteArray(kToken + "f") << QByteArray(kToken + "f");
    QTest::newRow("64 digits stay") << QByteArray(kToken + kToken) << QByteArray(kToken + kToken);
    // The hyphens split the 32 digits into runs of 8, 4, 4, 4 and 12, none of which has the length
    // of a token.
    QTest::newRow("uuid with hyphens stays")
        << QByteArray("user 3f2504e0-4f89-11d3-9a0c-0305e82c3301")
        << QByteArray("user 3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    QTest::newRow("a key cut short stays")
        << QByteArray("k=" + kKey.left(31)) << QByteArray("k=" + kKey.left(31));
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void TstMessageHandler::masking()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, masked);
    // Calls the masking step by itself, so these rows depend on neither level nor area mask.
    QCOMPARE(QByteArray(removeToken(text.constData())), masked);
}

void TstMessageHandler::longTextIsCutAndWritten()
{
    KyTest::LogOutput out;
    setLoggingLevel(3);
    const qsizetype before = out.stderrText().size();
    // One character more than the 999999 that are kept. 'z' is no hexadecimal digit, so the token
    // put in at 100 forms a run of exactly 32.
    QByteArray text(1000000, 'z');
    text.replace(100, 32, kToken); // masking still runs over the whole cut text
    myMessageOutput(QtDebugMsg, QMessageLogContext(), QString::fromLatin1(text));
    const QByteArray written = out.stderrText().mid(before);
    QByteArray expected = text.left(999999);
    expected.replace(100, 32, kX32);
    // sizeof counts the closing zero, so the label gives 10 - 1 = 9; with 999999 characters and
    // the line end, 1000009 bytes are expected.
    QCOMPARE(written.size(), int(sizeof "(Debug):\t") - 1 + 999999 + 1);
    QVERIFY(written == "(Debug):\t" + expected + "\n");
    // Puts back level 2 for the functions that run later; a failed comparison above returns before
    // this.
    setLoggingLevel(2);
}

void TstMessageHandler::levelAnnouncements_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0") << 0 << QByteArray("Errors Only");
    QTest::newRow("1") << 1 << QByteArray("Warnings & Errors");
    QTest::newRow("2") << 2 << QByteArray("Info & Warnings & Errors");
    QTest::newRow("3") << 3 << QByteArray("Everything");
    // A level outside 0 to 3 is announced as an error but is still stored, as getLoggingLevel()
    // must return 7 or -1 in these rows.
    QTest::newRow("7") << 7 << QByteArray("Internal Error -- invalid Log Level");
    QTest::newRow("-1") << -1 << QByteArray("Internal Error -- invalid Log Level");
}

void TstMessageHandler::levelAnnouncements()
{
    QFETCH(int, level);
    QFETCH(QByteArray, text);
    KyTest::LogOutput out;
    setLoggingLevel(level);
    QCOMPARE(int(getLoggingLevel()), level);
    // stderr ends the announcement with two line ends and the system log with one. No earlier text
    // needs skipping, because the announcement itself is under test.
    QCOMPARE(out.stderrText(), "Log Level set to " + text + "\n\n");
    QCOMPARE(out.systemLog().size(), 1);
    QCOMPARE(out.systemLog().first().first, LOG_INFO);
    QCOMPARE(out.systemLog().first().second, "Log Level set to " + text + "\n");
    setLoggingLevel(2);
}

void TstMessageHandler::streamsReachTheHandler()
{
    KyTest::LogOutput out;
    setLoggingLevel(3);
    const qsizetype before = out.stderrText().size();
    // From here the Ky streams, which go through Qt's logging, end in the handler under test.
    QtMessageHandler previous = qInstallMessageHandler(myMessageOutput);
    Ky::error() << "x";
    Ky::warn() << "w" << 2;
    Ky::info() << "i";
    // Must be missing from the output: the areas chosen in init() leave out this category. The
    // mask set next adds bit 0x02, and the following line appears.
    Ky::debug("nubo.cpp", 40, "void Nubo::send()", "Nubeta") << "hidden";
    setLoggingType(0x07);
    Ky::info("nubo.cpp", 41, "void Nubo::send()", "Nubeta") << "shown";
    // A located line names its file and function, in the category "debug".
    const int line = __LINE__ + 1;
    KY_LOCATED_DEBUG() << "located";
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the handler installed. The number in the variable "line" holds only while the
    // KY_LOCATED_DEBUG call directly follows its declaration, so nothing may be inserted between
    // the two.
    qInstallMessageHandler(previous);
    // The stream separates its parts with a blank, so "w" and 2 become "w 2". The located line
    // carries the full signature after the file name and the short function name after the number.
    QCOMPARE(out.stderrText().mid(before),
             QByteArray("(Error):\tx\n"
                        "(Info):\tw 2\n"
                        "(Debug):\ti\n"
                        "(Debug):\tnubo.cpp line:41 send() Nubeta shown\n"
                        "(Debug):\ttst_messagehandler.cpp void "
                        "TstMessageHandler::streamsReachTheHandler() line:") +
                 QByteArray::number(line) + " streamsReachTheHandler() debug located\n");
    setLoggingLevel(2);
}

// Eight threads write 10000 lines each at the same time. Every line must arrive unbroken, masked
// and once, on stderr as well as in the system log.
void TstMessageHandler::linesOfManyThreadsStayWholeAndMasked()
{
    constexpr int kThreads = 8;
    constexpr int kLines = 10000;
    KyTest::LogOutput out;
    setLoggingLevel(3);
    const qsizetype before = out.stderrText().size();
    QtMessageHandler previous = qInstallMessageHandler(myMessageOutput);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while the thread runs.
        // constData() makes the stream print plain text; a QByteArray would be printed in quotes
        // and the expected ending would not match.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Ky::info() << "thread" << t << "line" << i << ("/v2/" + kKey + "/s").constData()
                           << ("token=" + kToken).constData();
        });
    }
    // The threads must be done before the handler is exchanged and the output is read.
    for (auto &thread : threads)
        thread.join();
    qInstallMessageHandler(previous);
    setLoggingLevel(2);

    const QByteArray tail = " /v2/" + kX32 + "/s token=" + kX32;
    // One flag for each thread and line number. With no flag set twice and 80000 lines counted,
    // none can be missing.
    QVector<QVector<bool>> seen(kThreads, QVector<bool>(kLines, false));
    const QList<QByteArray> lines = out.stderrText().mid(before).split('\n');
    int count = 0;
    for (const QByteArray &line : lines) {
        // Skips the empty piece after the last line end and the announcement of level 2, which was
        // written after the starting point was noted.
        if (line.isEmpty() || line.startsWith("Log Level"))
            continue;
        QVERIFY2(line.startsWith("(Debug):\tthread ") && line.endsWith(tail), line.constData());
        const QList<QByteArray> words = line.mid(9).split(' ');
        const int t = words.value(1).toInt();
        const int i = words.value(3).toInt();
        QVERIFY(t >= 0 && t < kThreads && i >= 0 && i < kLines);
        QVERIFY(!seen[t][i]);
        seen[t][i] = true;
        ++count;
    }
    QCOMPARE(count, kThreads * kLines);
    int systemLines = 0;
    // Nothing was cut from the front of this list, so the announcements of both levels are passed
    // over here.
    for (const auto &entry : out.systemLog()) {
        if (entry.second.startsWith("Log Level"))
            continue;
        QVERIFY(entry.second.endsWith(tail));
        ++systemLines;
    }
    QCOMPARE(systemLines, kThreads * kLines);
}

// No widget is used, so a QCoreApplication is enough and no display platform is needed.
QTEST_GUILESS_MAIN(TstMessageHandler)
#include "tst_messagehandler.moc"
