// Every text of the program's other windows and dialogs can be read: the
// session view with the breath pacer and the inspector's pages at the
// window's sizes, and each dialog opened as a user opens it, on every tab,
// at its default size and, where it can be resized, at its smallest and at
// a large size.

#include "backup.h"
#include "breathpacer.h"
#include "debugwin.h"
#include "dialogresponder.h"
#include "document.h"
#include "documentui.h"
#include "fonts.h"
#include "inspector.h"
#include "kymenuaction.h"
#include "kyrona2advanced.h"
#include "kyrona2transfer.h"
#include "kyronaprivate.h"
#include "kyronaqt.h"
#include "kyronaui.h"
#include "legacyfixture.h"
#include "makerlinks.h"
#include "paintrecord.h"
#include "preferences.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "sensormanager.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "storedsessionfixture.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "textfit.h"
#include "upgradedatabasedialog.h"
#include "usermodel.h"
#include "virtualhandheldfixture.h"
#include "virtualsensorfixture.h"
#include "webfixture.h"
#include "webkitapp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

class TstReadableWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void windowPanes_data();
    void windowPanes();
    void dialogs_data();
    void dialogs();

private:
    // Opens the dialog of a row and hands it to `walk` while it shows.
    void open(const QString &dialog, const std::function<void(QWidget *)> &walk);

    KyTest::WebDataFolder m_data;
    KyTest::DialogResponder m_responder;
    QWidget *m_keeper = nullptr;
    kyronaQt *m_app = nullptr;
    QPointer<Document> m_window;
    SessionId m_session;
    QSize m_defaultSize;
};

namespace {

using TextFit::kMaximized;

void settle()
{
    QApplication::processEvents();
    // Panes lay themselves out a millisecond after a resize.
    QTest::qWait(20);
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    widget->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/readable-") + name +
                        QStringLiteral(".png"));
}

// What is cut on every page of every tab widget of `shown`, each line
// prefixed with `at`.
QStringList cutOnEveryPage(QWidget *shown, const QString &at)
{
    QStringList cut = TextFit::overflows(shown) + PaintRecord::problems(shown);
    for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
        if (!tabs->isVisible())
            continue;
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            cut << TextFit::overflows(shown) << PaintRecord::problems(shown);
        }
        tabs->setCurrentIndex(current);
    }
    cut.removeDuplicates();
    for (QString &line : cut)
        line.prepend(at + QStringLiteral(": "));
    return cut;
}

// The smallest size a user can give the window: its minimum, or what its
// layout keeps it at.
QSize smallest(const QWidget *window)
{
    QSize size = window->minimumSize();
    if (window->layout())
        size = size.expandedTo(window->minimumSizeHint());
    return size.expandedTo(QSize(1, 1));
}

// The dialog at its default size, and at its smallest and a large size
// where a user can resize it; a picture at the default size.
QStringList walkDialog(QWidget *shown, const QString &name)
{
    settle();
    saveScreenshot(shown, name);
    QStringList cut = cutOnEveryPage(shown, QStringLiteral("default"));
    // Laid out by hand, a window keeps its texts' places whatever its size:
    // only a layout, or a minimum size, says how small it may become.
    const bool resizable = shown->minimumSize() != shown->maximumSize() &&
                           (shown->layout() || !shown->minimumSize().isEmpty());
    if (!resizable)
        return cut;
    const QSize original = shown->size();
    shown->resize(smallest(shown));
    settle();
    cut << cutOnEveryPage(
        shown, QStringLiteral("smallest %1x%2").arg(shown->width()).arg(shown->height()));
    shown->resize(kMaximized.boundedTo(shown->maximumSize()));
    settle();
    cut << cutOnEveryPage(shown,
                          QStringLiteral("large %1x%2").arg(shown->width()).arg(shown->height()));
    shown->resize(original);
    settle();
    return cut;
}

QWidget *shownTopLevel(const char *className)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits(className) && top->isVisible())
            return top;
    return nullptr;
}

bool trigger(QAction *action)
{
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

} // namespace

void TstReadableWindows::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY(m_data.isValid());
    // As the program does at start-up.
    Fonts::installSubstitutes();
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    {
        PreferencesModel settings;
        settings.set(PrefStrings::CONTENT_AT_STARTUP, false);
        settings.sync();
    }
    // The dialogs of the upgrade are the test's own to show.
    m_responder.leaveAlone(QStringLiteral("UpgradeDatabaseDialog"));
    m_responder.leaveAlone(QStringLiteral("Backup"));
    m_keeper = new QWidget;
    m_keeper->show();
    QDir().mkpath(kyronaQt::defaultDatabasePath());
    const QString path = kyronaQt::defaultDatabasePath() + QStringLiteral("/Kyrona.kydb");
    QVERIFY(ShellFixture::databaseWithUser(path));
    m_session = KyTest::storeSession(path, [](Session &) {});
    QVERIFY(!m_session.isNull());
    // The fixture's controllers made the live-data server on the default
    // port; the window makes its own.
    delete Tcpxml::getInstance(nullptr, false, 0);
    m_app = new kyronaQt(nullptr, Qt::WindowFlags());
    QObject::disconnect(m_app, &QObject::destroyed, qApp, nullptr);
    QVERIFY(KyTest::waitUntil([&] {
        return m_app->documents().size() == 1 && m_app->documents().first()->isVisible() &&
               !m_app->documents().first()->isConstructing();
    }));
    m_window = m_app->documents().first();
    QApplication::setActiveWindow(m_window);
    m_window->getUserModel()->setCurrentIdx(0);
    m_window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, m_session);
    m_window->setSessionInView(m_session);
    settle();
    m_defaultSize = m_window->size();
}

void TstReadableWindows::cleanupTestCase()
{
    delete m_app;
    delete m_keeper;
}

void TstReadableWindows::cleanup()
{
    MakerLinks::setOpener(nullptr);
    for (const KyTest::DialogResponder::Seen &seen : m_responder.seen())
        if (!seen.expected)
            qWarning() << "unexpected dialog" << seen.className << seen.windowTitle << seen.text;
    QCOMPARE(m_responder.unexpectedCount(), 0);
    QCOMPARE(m_responder.pendingAnswers(), 0);
    // A recording leaves its own session in view; each row begins with the
    // stored one.
    if (m_window && m_window->viewmode.sessionId() != m_session) {
        m_window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, m_session);
        m_window->setSessionInView(m_session);
    }
    if (m_window && m_window->size() != m_defaultSize) {
        m_window->resize(m_defaultSize);
        settle();
    }
}

void TstReadableWindows::windowPanes_data()
{
    QTest::addColumn<QString>("shows");
    QTest::addColumn<QString>("size");
    for (const char *shows : {"breath pacer", "inspector user", "inspector session"})
        for (const char *size : {"minimum", "default", "maximized"})
            QTest::addRow("%s, %s", shows, size) << shows << size;
}

void TstReadableWindows::windowPanes()
{
    QFETCH(QString, shows);
    QFETCH(QString, size);
    QVERIFY(m_window);
    const ViewMenu::Actions &view = m_window->getUi()->viewMenu.actions;
    const bool pacer = shows == QLatin1String("breath pacer");
    QAction *command = pacer ? view.breathPacer : view.inspector;
    const auto pane = [&]() -> QWidget * {
        if (pacer)
            return m_window->getBreathPacer();
        // The inspector's pages are the tabs of the pane it lies in.
        Inspector *inspector = m_window->formInspector();
        return inspector ? inspector->parentWidget() : nullptr;
    };
    // The pacer runs while a session records; stopped, only its marker shows.
    std::unique_ptr<KyTest::VirtualSensorPlug> sensor;
    // Stopped however the row ends, so that the next row finds the window idle.
    struct Stop
    {
        ~Stop()
        {
            if (!window || !window->viewmode.isRecording())
                return;
            window->getUi()->runMenu.actions.stop->trigger();
            KyTest::waitUntil(
                [&] {
                    SensorManager *manager = SensorManager::getInstance();
                    return !window->viewmode.isRecording() && !manager->isRunning() &&
                           !manager->getSemaphoreDatabaseLock();
                },
                30000);
        }
        QPointer<Document> window;
    } stop;
    if (pacer) {
        stop.window = m_window;
        sensor = std::make_unique<KyTest::VirtualSensorPlug>(
            KyTest::VirtualSensorPlug::DirectOnly, CCoreSpace::VirtualPulseSensor::Config{}, true);
        QVERIFY(trigger(m_window->getUi()->runMenu.actions.startSession));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->getUi()->runMenu.actions.stop->isEnabled(), 30000);
    }
    // The command shows and hides its pane in turn.
    if (pacer)
        KyTest::waitUntil([&] { return pane() && pane()->isVisible(); }, 5000);
    const bool shownBefore = pane() && pane()->isVisible();
    if (!shownBefore)
        QVERIFY(trigger(command));
    QTRY_VERIFY(pane() && pane()->isVisible());
    if (shows.startsWith(QLatin1String("inspector"))) {
        Inspector *inspector = m_window->formInspector();
        QWidget *page = shows.endsWith(QLatin1String("user")) ? inspector->userPage()
                                                              : inspector->sessionPage();
        auto *tabs = qobject_cast<QTabWidget *>(inspector->parentWidget());
        QVERIFY(tabs);
        // The user's click on the page's tab.
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(page)).center());
        QCOMPARE(tabs->currentWidget(), page);
    }
    m_window->resize(size == QLatin1String("minimum")     ? m_window->minimumSize()
                     : size == QLatin1String("maximized") ? kMaximized
                                                          : m_defaultSize);
    settle();
    if (size == QLatin1String("default"))
        saveScreenshot(m_window, QStringLiteral("window-") + QString(shows).replace(' ', '-'));
    const QStringList cut = TextFit::overflows(m_window) + PaintRecord::problems(m_window);
    // The next row starts from the window as it opened.
    if (!shownBefore)
        QVERIFY(trigger(command));
    settle();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TstReadableWindows::dialogs_data()
{
    QTest::addColumn<QString>("dialog");
    for (const char *dialog :
         {"print options", "new user", "edit user", "handheld transfer", "handheld advanced",
          "database conversion", "backup", "developer window", "about", "export to v2", "library",
          "games window", "challenge level", "breath seconds", "email support"})
        QTest::newRow(dialog) << dialog;
}

void TstReadableWindows::dialogs()
{
    QFETCH(QString, dialog);
    QVERIFY(m_window);
    bool walked = false;
    QStringList cut;
    open(dialog, [&](QWidget *shown) {
        walked = true;
        cut = walkDialog(shown, QString(dialog).replace(QLatin1Char(' '), QLatin1Char('-')));
    });
    QVERIFY(walked);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TstReadableWindows::open(const QString &dialog, const std::function<void(QWidget *)> &walk)
{
    DocumentUi *ui = m_window->getUi();
    // A modal dialog is walked while it runs, then closed by Escape or its
    // Cancel button.
    const auto walkAndReject = [walk](QDialog *shown) {
        walk(shown);
        KyTest::DialogResponder::rejectUntilClosed(shown);
    };
    if (dialog == QLatin1String("print options")) {
        m_responder.answerWith(walkAndReject);
        QVERIFY(trigger(ui->docFileMenu.actions.print));
        QTRY_VERIFY(m_window->findChildren<QObject *>(QStringLiteral("PrintDocument")).isEmpty());
    } else if (dialog == QLatin1String("new user")) {
        m_responder.answerWith(walkAndReject);
        QVERIFY(trigger(ui->userMenu.actions.newUser));
    } else if (dialog == QLatin1String("edit user")) {
        m_responder.answerWith(walkAndReject);
        const QList<QAction *> users = ui->userMenu.actions.edit->actions();
        QVERIFY(!users.isEmpty());
        QVERIFY(trigger(users.first()));
    } else if (dialog.startsWith(QLatin1String("handheld"))) {
        KyTest::VirtualHandheldPlug plug;
        const bool sheet = dialog.endsWith(QLatin1String("advanced"));
        m_responder.answerWith([&](QDialog *shown) {
            auto *transfer = qobject_cast<Kyrona2Transfer *>(shown);
            QVERIFY(transfer);
            // The first screen: the handheld read and the user list filled.
            auto *users = transfer->findChild<QComboBox *>(QStringLiteral("userCombo"));
            QVERIFY(users);
            QVERIFY(KyTest::waitUntil([&] { return !transfer->isBusy() && users->count() > 0; },
                                      30000));
            if (sheet)
                QTest::mouseClick(
                    transfer->findChild<QPushButton *>(QStringLiteral("advancedButton")),
                    Qt::LeftButton);
            else
                walk(transfer);
            KyTest::DialogResponder::rejectUntilClosed(transfer);
        });
        if (sheet)
            m_responder.answerWith([&](QDialog *shown) {
                QVERIFY(qobject_cast<Kyrona2Advanced *>(shown));
                walkAndReject(shown);
            });
        QVERIFY(trigger(ui->docFileMenu.actions.syncKyrona2));
        QTRY_VERIFY(!m_window->findChild<Kyrona2Transfer *>());
    } else if (dialog == QLatin1String("database conversion")) {
        // Opened by the opening of a file of an older layout, before its
        // window exists.
        KyTest::ScratchDir dir;
        const QString path = dir.filePath(QStringLiteral("old.kydb"));
        QVERIFY(LegacyFixture::sqlite3Script(
            path, LegacyFixture::layout(10) + LegacyFixture::insert(LegacyFixture::Client())));
        LegacyFixture::Host host(path);
        UpgradeDatabaseDialog shown(&host, 10);
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        shown.setPB(40);
        walk(&shown);
        QVERIFY(!shown.thread()->isRunning() || shown.thread()->wait(30000));
    } else if (dialog == QLatin1String("backup")) {
        // Shown by the revision upgrade while it copies the file.
        KyTest::ScratchDir dir;
        const QString path = dir.filePath(QStringLiteral("revision.kydb"));
        QVERIFY(ShellFixture::databaseWithUser(path));
        Backup shown(path);
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        walk(&shown);
    } else if (dialog == QLatin1String("developer window")) {
        m_responder.answer(QMessageBox::Ok);
        m_window->setInternalTesting();
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTest::keyClick(m_window, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
        QPointer<DebugWin> shown;
        QTRY_VERIFY((shown = m_window->debugWin));
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        walk(shown);
        shown->close();
    } else if (dialog == QLatin1String("about")) {
        QVERIFY(trigger(m_window->getUi()->kyronaMenu->actions.about));
        QWidget *shown = m_app->privatePart()->about;
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        walk(shown);
        shown->close();
    } else if (dialog == QLatin1String("export to v2")) {
        m_responder.leaveAlone(QStringLiteral("Preferences"));
        m_responder.leaveAlone(QStringLiteral("ExportClass"));
        QVERIFY(trigger(m_window->getUi()->kyronaMenu->actions.preferences));
        QPointer<QWidget> preferences;
        QTRY_VERIFY((preferences = shownTopLevel("Preferences")));
        auto *button = preferences->findChild<QPushButton *>(QStringLiteral("exportToV2"));
        QVERIFY(button);
        // The button lies on the Advanced tab.
        for (QTabWidget *tabs : preferences->findChildren<QTabWidget *>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(button))
                    tabs->setCurrentIndex(i);
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QPointer<QWidget> shown;
        QTRY_VERIFY((shown = shownTopLevel("ExportClass")));
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        walk(shown);
        delete shown.data();
        QTRY_VERIFY(!preferences);
    } else if (dialog == QLatin1String("library")) {
        QVERIFY(trigger(m_window->getUi()->viewMenu.actions.library));
        QPointer<WebKitApp> shown = m_app->libraryWebWindow;
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        walk(shown);
        shown->close();
    } else if (dialog == QLatin1String("games window")) {
        QVERIFY(trigger(m_window->MenuOptionToAction(Document::MenuSeparate)));
        QTRY_VERIFY(m_window->separateGamesWindow && m_window->separateGamesWindow->isVisible());
        QPointer<WebKitApp> shown = m_window->separateGamesWindow;
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        walk(shown);
        shown->close();
        QTRY_VERIFY(!m_window->separateGamesWindow);
    } else if (dialog == QLatin1String("challenge level")) {
        m_responder.answerWith(walkAndReject);
        auto *levels = m_window->findChild<QComboBox *>(QStringLiteral("ChallengePulldown"));
        QVERIFY(levels && levels->isVisible());
        // The pop-up's last entry asks for the user's default level.
        levels->showPopup();
        QAbstractItemView *list = levels->view();
        QTRY_VERIFY(list->isVisible());
        QTest::keyClick(list, Qt::Key_End);
        QTest::keyClick(list, Qt::Key_Return);
    } else if (dialog == QLatin1String("breath seconds")) {
        m_responder.answerWith(walkAndReject);
        QAction *inspectorCommand = m_window->getUi()->viewMenu.actions.inspector;
        Inspector *inspector = m_window->formInspector();
        QVERIFY(inspector);
        const bool shownBefore = inspector->parentWidget()->isVisible();
        if (!shownBefore)
            QVERIFY(trigger(inspectorCommand));
        auto *tabs = qobject_cast<QTabWidget *>(inspector->parentWidget());
        QVERIFY(tabs);
        tabs->setCurrentWidget(inspector->userPage());
        QWidget *breath = inspector->userPage()->findChild<QWidget *>(QStringLiteral("breathTime"));
        QTRY_VERIFY(breath && breath->isVisible());
        QTest::mouseClick(breath, Qt::LeftButton);
        if (!shownBefore)
            QVERIFY(trigger(inspectorCommand));
    } else if (dialog == QLatin1String("email support")) {
        // Without a mail program the text is shown to be copied.
        MakerLinks::setOpener([](const QUrl &) { return false; });
        m_responder.answerWith(walkAndReject);
        QVERIFY(trigger(m_window->getUi()->helpMenu->actions.email));
    } else {
        QFAIL(qPrintable(dialog));
    }
    QTRY_COMPARE(m_responder.pendingAnswers(), 0);
}

QTEST_MAIN(TstReadableWindows)
#include "tst_readablewindows.moc"
