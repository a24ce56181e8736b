/*
 * Checks the info window together with the log-type popup and the log-level dialog. The popup and
 * the dialog block their caller, so a test queues its choice first and then makes the call, which
 * handles the choice in its own event loop. The active log mask and level are global, while the
 * stored ones go through a preferences model to a settings file; the tests compare both sides. A
 * fresh model, window and anchor are made for each test and removed after it.
 */
#include "dialogresponder.h"
#include "infowindow.h"
#include "kylog.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "testenvironment.h"

#include <QApplication>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <thread>

// The info window and the two logging commands that drive it.
class TstInfoWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void debugWindowEntryStoresTheMaskAndOpensTheWindow();
    void closingTheWindowClearsTheBitInTheSettingsFile();
    void removingTheEntryDeletesTheWindow();
    void handlerFeedsTheWindowNewestFirst();
    void levelDialog_data();
    void levelDialog();

private:
    static QString storedFile();
    // Chooses the popup entry with this text once the popup is open.
    static void chooseEntry(const QString &text, QStringList *checked = nullptr);

    PreferencesModel *m_prefs = nullptr;
    InfoWindow *m_window = nullptr;
    QWidget *m_anchor = nullptr;
};

QString TstInfoWindow::storedFile()
{
    // Asks QSettings for the path rather than building it, so that reading back and removing use
    // the same file as this organization and application name give.
    return QSettings(QStringLiteral("Merivo"), QStringLiteral("kyrona")).fileName();
}

void TstInfoWindow::chooseEntry(const QString &text, QStringList *checked)
{
    // The timer fires inside the popup's event loop, so this has to be called before the menu is
    // run; after it, the call would wait for a choice.
    QTimer::singleShot(0, [text, checked] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            // Collected before the text is compared, so a checked entry that is also the chosen
            // one is included. When no text matches, the whole menu is gone through and then
            // closed without a choice.
            if (checked && action->isChecked())
                checked->append(action->text());
            if (action->text() == text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
}

void TstInfoWindow::init()
{
    QVERIFY(KyTest::isIsolatedHome());
    // Mask and level are process-wide, so they are set again here whatever the previous test left.
    setLoggingType(KyLog::kDefaultAreas);
    setLoggingLevel(2);
    m_prefs = new PreferencesModel;
    m_prefs->set(PrefStrings::LOG_TYPE, 1u);
    m_window = new InfoWindow(m_prefs);
    m_anchor = new QWidget;
    m_anchor->setGeometry(200, 100, 400, 300);
    m_anchor->show();
}

void TstInfoWindow::cleanup()
{
    // The window was given the preferences model, so it goes first. The file is removed after the
    // model, so that the next test starts without stored values.
    delete m_window;
    delete m_anchor;
    delete m_prefs;
    m_window = nullptr;
    QFile::remove(storedFile());
}

void TstInfoWindow::debugWindowEntryStoresTheMaskAndOpensTheWindow()
{
    chooseEntry(QStringLiteral("Debug Window"));
    // The call returns the bit of the chosen entry, 4; added to the starting mask 1 it gives 5.
    QCOMPARE(LogControls::runLogTypeMenu(m_anchor, m_prefs, m_window), 4u);
    QCOMPARE(getLoggingType(), 5u);
    // Writes pending values out, since the next line reads the file through a separate QSettings
    // object.
    m_prefs->sync();
    QCOMPARE(QSettings(storedFile(), QSettings::IniFormat).value("logType").toUInt(), 5u);

    QWidget *window = m_window->window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->geometry(), QRect(0, 30, 300, 500));
    QCOMPARE(m_window->text()->toPlainText(), QStringLiteral("Starting Debug Log\n"));
    QVERIFY(m_window->text()->isReadOnly());
    QCOMPARE(m_window->text()->lineWrapMode(), QTextEdit::NoWrap);
    auto *label = window->findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Internal Info Window"));
    QVERIFY(window->findChild<QGridLayout *>(QStringLiteral("horizontalLayout")));

    // The next popup shows the entry checked.
    QStringList checked;
    // No entry is to be chosen here: the popup is opened to collect its checked entries, and the
    // call returns 0.
    chooseEntry(QString(), &checked);
    QCOMPARE(LogControls::runLogTypeMenu(m_anchor, m_prefs, m_window), 0u);
    QCOMPARE(checked, (QStringList{"Log Default Areas", "Debug Window"}));
}

void TstInfoWindow::closingTheWindowClearsTheBitInTheSettingsFile()
{
    chooseEntry(QStringLiteral("Debug Window"));
    LogControls::runLogTypeMenu(m_anchor, m_prefs, m_window);
    QPointer<QWidget> window = m_window->window();
    QVERIFY(window);
    window->close(); // the close button: the window deletes itself
    // Closing merely posts the deletion, and no event loop runs here to carry it out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
    // Closing takes bit 4 out of the mask: 5 becomes 1, in memory and in the file.
    QCOMPARE(getLoggingType(), 1u);
    m_prefs->sync();
    QCOMPARE(QSettings(storedFile(), QSettings::IniFormat).value("logType").toUInt(), 1u);

    QStringList checked;
    chooseEntry(QString(), &checked);
    LogControls::runLogTypeMenu(m_anchor, m_prefs, m_window);
    QCOMPARE(checked, QStringList{"Log Default Areas"});
}

void TstInfoWindow::removingTheEntryDeletesTheWindow()
{
    // 7 is 1 + 2 + 4. Choosing a checked entry takes its bit out: first 2, leaving 5, then 4,
    // leaving 1. The mask is set directly, so the window has to be opened by hand.
    setLoggingType(0x07);
    m_window->showOrStart();
    QPointer<QWidget> window = m_window->window();
    chooseEntry(QStringLiteral("Nubeta Activity"));
    QCOMPARE(LogControls::runLogTypeMenu(m_anchor, m_prefs, m_window), 2u);
    QCOMPARE(getLoggingType(), 5u);
    QVERIFY(window); // another entry leaves the window alone

    KyTest::MessageCapture log;
    chooseEntry(QStringLiteral("Debug Window"));
    LogControls::runLogTypeMenu(m_anchor, m_prefs, m_window);
    // Unlike after a close, the window is already gone when the call returns; no posted deletion
    // is sent here.
    QVERIFY(window.isNull());
    QCOMPARE(getLoggingType(), 1u);
    QCOMPARE(log.count(QStringLiteral("removing \"Debug Window\"")), 1);
}

void TstInfoWindow::handlerFeedsTheWindowNewestFirst()
{
    QtMessageHandler previous = qInstallMessageHandler(myMessageOutput);
    // The sink stands in for the application's own wiring and captures this object, so it is taken
    // out again before the comparison below.
    KyLog::setWindowSink([this](const QString &line) { m_window->logStringToWindow(line); });
    // Level 0 is "Only Errors", yet the warnings and the info line are expected in the window: the
    // level does not limit what the window receives.
    setLoggingLevel(0);
    Ky::warn() << "first";
    // This line must not reach the window; the expected text below has three lines, not four.
    qWarning("QTextCursor::setPosition: out of range");
    Ky::info() << "second";
    // A line of another thread arrives through the event loop.
    std::thread([] { Ky::warn() << "from a worker"; }).join();
    // The test never opens the window itself, so the text may still be null at first. New lines go
    // on top, so the worker's line at the start means that it has arrived.
    QVERIFY(KyTest::waitUntil([&] {
        return m_window->text() && m_window->text()->toPlainText().startsWith("from a worker");
    }));
    KyLog::setWindowSink(nullptr);
    qInstallMessageHandler(previous);
    setLoggingLevel(2);
    QCOMPARE(m_window->text()->toPlainText(), QStringLiteral("from a worker\nsecond\nfirst\n"));

    const QString dir = QStringLiteral(KY_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    QVERIFY(m_window->window()->grab().save(dir + QStringLiteral("/info-window.png")));
}

void TstInfoWindow::levelDialog_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("level");
    QTest::newRow("Everything") << "Everything" << 3;
    QTest::newRow("Only Errors") << "Only Errors" << 0;
    // A null item makes the handler cancel the dialog, and -1 is the result expected for that.
    QTest::newRow("cancel") << QString() << -1;
}

void TstInfoWindow::levelDialog()
{
    QFETCH(QString, item);
    QFETCH(int, level);
    KyTest::DialogResponder responder;
    QStringList offered;
    QString title;
    int preselected = -1;
    responder.answerWith([&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        offered = input->comboBoxItems();
        title = input->windowTitle();
        // The position in the list is the level: "Only Errors" is 0 and "Everything" is 3. The
        // level 2 set in init() must therefore come up as "Info & Warnings & Errors".
        preselected = offered.indexOf(input->textValue());
        if (item.isNull()) {
            input->reject();
        } else {
            input->setTextValue(item);
            input->accept();
        }
    });
    QCOMPARE(LogControls::runLogLevelDialog(nullptr, m_prefs), level);
    QCOMPARE(offered, (QStringList{"Only Errors", "Warnings & Errors", "Info & Warnings & Errors",
                                   "Everything"}));
    QCOMPARE(title, QStringLiteral("Nubeta"));
    QCOMPARE(preselected, 2);
    // Cancelling leaves the active level at 2 and stores nothing, so the stored value is an
    // invalid variant.
    QCOMPARE(int(getLoggingLevel()), level < 0 ? 2 : level);
    const QVariant stored = m_prefs->get(PrefStrings::LOG_LEVEL);
    if (level < 0)
        QVERIFY(!stored.isValid());
    else
        QCOMPARE(stored.toInt(), level);
    m_prefs->remove(PrefStrings::LOG_LEVEL);
    setLoggingLevel(2);
}

QTEST_MAIN(TstInfoWindow)
#include "tst_infowindow.moc"
