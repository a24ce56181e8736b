// The assessment page of a real window over a temporary database: the
// welcome, the cards with their results, the notices, the user changes, the
// lock states it reports, deleting and opening stored results, and the
// demographics dialog.
#include "assessdialog.h"
#include "assessfixture.h"
#include "assessmenthistorygraph.h"
#include "assessmenttable.h"
#include "assessmentview.h"
#include "document.h"
#include "documentfixture.h"
#include "kyassessment.h"
#include "oneassessment.h"
#include "onesession.h"
#include "paintrecord.h"
#include "reviewsession.h"
#include "sensormanager.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "statusandcontrol.h"
#include "textfit.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "usermodel.h"
#include "usersettings.h"
#include "virtualsensorfixture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

using namespace KyAssess;

// Drives the assessment page inside a whole document window and checks its widgets, signals and
// database rows. init() opens a window with one user for each test; results go in with store()
// before openPage(), and sql() reads back what was kept. Dialogs are answered by the fixture's
// responder, which is given its answer before the dialog can appear. Much of the page's work is
// queued, so outcomes are polled with the QTRY macros, and QPointers tell when a page, card or
// session has been deleted. The sensor lock outlives a single window, so cleanup() clears it.
Q_DECLARE_METATYPE(QVector<double>)

namespace {

// Creates the folder on each call, which does no harm when it exists, because saving an image does
// not make missing folders. KY_SCREENSHOT_DIR has to be a string literal for the joining with "/"
// to compile.
QString screenshotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

// Turns intervals in milliseconds into live beats, one for one and in order. An interval of 1000
// is a rate of 60 bpm, one of 1500 a rate of 40.
QVector<Merivo::ibi_t> beatsAt(const QVector<double> &intervals)
{
    QVector<Merivo::ibi_t> beats;
    for (double interval : intervals)
        beats.append(Merivo::ibi_t(interval, Merivo::ibi_t::kLive, 0));
    return beats;
}

// A stored result of the kind with the MHRR, made `daysAgo` days back.
AssessmentRecord result(Merivo::AssessmentType type, double mhrr, int daysAgo,
                        const QVector<Merivo::ibi_t> &beats = beatsAt(QVector<double>(70, 1000)))
{
    Merivo::Assessment measures;
    measures.type = type;
    measures.mhrr = mhrr;
    // Days and seconds both go back, so results with different daysAgo get different times in the
    // expected order: 3 means three days and three seconds ago. The milliseconds are then cut off,
    // leaving a time in whole seconds.
    const QDateTime date = QDateTime::currentDateTime().addDays(-daysAgo).addSecs(-daysAgo);
    return AssessmentRecord(nullptr, measures,
                            QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch()),
                            SessionId::create(), beats, 3, 40, 1);
}

// Paints the widget with its children into an image and reads one point in the widget's own
// coordinates. The widget need not be on screen, but the whole of it is painted again for each
// call.
QColor pixel(QWidget *widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

using AssessFixture::FastSensor;

} // namespace

// Qt Test calls init() and cleanup() around each test, and around each data row of a test, so no
// row sees the window or the database changes of the one before.
class TstAssessmentPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void welcome();
    void withHistory();
    void cardWidth_data();
    void cardWidth();
    void lockStates();
    void notices_data();
    void notices();
    void userChanges();
    void recordReplacedWhileOpen();
    void builtWithoutUser();
    void asksOnlyForMissing_data();
    void asksOnlyForMissing();
    void scrollPolicies();
    void leavingWhileEditing_data();
    void leavingWhileEditing();
    void deleteShown();
    void openStored_data();
    void openStored();
    void openStoredRefused();
    void dialogPrefill_data();
    void dialogPrefill();
    void dialogAnswers_data();
    void dialogAnswers();
    void computeAssessment_data();
    void computeAssessment();
    void wholeHrvAssessment();
    void reviewFitsTheWindow_data();
    void reviewFitsTheWindow();
    void windowStop_data();
    void windowStop();

private:
    // Sets the current user's date of birth and gender.
    void setDemographics(int dateOfBirth, int gender);
    // Adds the record under the current user, so a window must be open and a user selected.
    void store(const AssessmentRecord &record);
    KyAssessment *openPage();
    // Goes to the database by its file path instead of asking the page, so it shows what was
    // really written. Columns of a row come back joined by "|", as in "19750315|1".
    QString sql(const QString &statement) const { return KyTest::sqlite3(m_path, statement); }

    std::unique_ptr<DocumentFixture> m_fixture;
    // Clears itself when the window is deleted, so it cannot be left pointing at a window that has
    // gone.
    QPointer<Document> m_window;
    QString m_path;
    // The size the window opened with, before init() enlarges it. reviewFitsTheWindow() goes back
    // to it.
    QSize m_defaultSize;
};

// Gives each test a window of 1300 by 900 on a new database, with the user's date of birth and
// gender stored so that the page does not ask for them. Tests about the dialog overwrite these two
// values before they open the page.
void TstAssessmentPage::init()
{
    m_fixture = std::make_unique<DocumentFixture>();
    m_path = m_fixture->databaseWithOneUser();
    m_window = m_fixture->open(m_path);
    QVERIFY(m_window);
    // Read before the resize below, or the original size would be lost.
    m_defaultSize = m_window->size();
    m_window->resize(1300, 900);
    setDemographics(19750315, 1);
}

// Takes the lock off the sensor manager first. A check that fails in openStoredRefused() leaves
// that function early, with the manager still pointing at a controller on its stack; clearing it
// here keeps the next test from meeting that pointer.
void TstAssessmentPage::cleanup()
{
    SensorManager::getInstance()->setSemaphoreDatabaseLock(nullptr);
    m_fixture.reset();
}

// Copies the current user's identity, changes two fields and puts the new record in place of the
// old. The date is a number made of year, month and day, 19750315 for 15 March 1975; 0 and -1
// stand for a date and a gender not given. The old record's pointer must not be used after the
// update. A failing QVERIFY leaves this helper but not the test that called it.
void TstAssessmentPage::setDemographics(int dateOfBirth, int gender)
{
    UserModel &users = m_window->controller.userModel();
    UserClass *user = users.userAt(users.currentIdx());
    UserClass::ConstMembers identity = user->identity();
    identity.dateOfBirth = dateOfBirth;
    identity.sex = gender;
    QVERIFY(users.updateUser(UserClass(identity, *user), user->userId(), true));
}

// Call it before openPage(), so that the page finds the result when it loads its lists. It may be
// called several times in a test, and then asks for the tables each time.
void TstAssessmentPage::store(const AssessmentRecord &record)
{
    const UserModel &users = m_window->controller.userModel();
    // The tables are the page's to make; results stored before it opens
    // need them first.
    AssessmentTable::createTable(*m_window->controller.database());
    AssessmentTable::toDatabase(record, *m_window->controller.database(),
                                users.userAt(users.currentIdx())->userId());
}

// Goes through the toolbar's tab button, as a click would, and returns the page the window then
// holds. The pointer is a plain one: tests in which the page is left watch it with a QPointer
// instead.
KyAssessment *TstAssessmentPage::openPage()
{
    m_window->toolbarActions->toolbarUI->onTabButton(ToolbarUI::AssessmentTab);
    return m_window->assessmentData.assessment;
}

// Without results the cards have no graph and keep a fixed height of 205. The demographics are
// cleared as well, so the dialog is due, but it must not come until the page has been up for a
// moment. The layout is checked first, before the event loop runs again.
void TstAssessmentPage::welcome()
{
    setDemographics(0, -1);
    QPointer<QDialog> dialog;
    QElapsedTimer clock;
    qint64 dialogAfter = -1;
    // The handler writes to locals of this function, so the test has to wait for the dialog before
    // it returns. done(0) is the answer that lets the page stay.
    m_fixture->responder.answerWith([&](QDialog *shown) {
        dialog = shown;
        dialogAfter = clock.elapsed();
        QVERIFY(shown->grab().save(screenshotPath(QStringLiteral("assessment-dialog.png"))));
        shown->done(0);
    });
    // Started before the page is built, so a dialog opened straight from its construction would
    // show up as a time below 100 ms.
    clock.start();
    KyAssessment *page = openPage();
    QVERIFY(page);
    AssessmentView &view = page->view;
    QCOMPARE(view.textWidgets.size(), 4);
    QCOMPARE(view.textWidgets.at(0)->pos(), QPoint(145, 35));
    for (int i = 1; i < 4; ++i)
        QCOMPARE(view.textWidgets.at(i)->x(), 260);
    QCOMPARE(qobject_cast<QLabel *>(view.textWidgets.at(1))->text(),
             QStringLiteral("Use 1-Minute HRV Deep Breathing and HRV Assessment"));
    for (OneAssessment *card : {static_cast<OneAssessment *>(view.oneMinuteDeepCard),
                                static_cast<OneAssessment *>(view.hrvCard)}) {
        QCOMPARE(card->height(), 205);
        QCOMPARE(card->graySquare->geometry(), QRect(0, 0, 980, 205));
        QVERIFY(!card->historyGraph);
    }
    // QRect::bottom() is the last row inside the rectangle, one less than y plus height, so adding
    // 21 means a gap of 20 pixels.
    QCOMPARE(view.hrvCard->y(), view.oneMinuteDeepCard->geometry().bottom() + 21);
    QVERIFY(view.grab().save(screenshotPath(QStringLiteral("assessment-welcome.png"))));
    QTRY_VERIFY(dialogAfter >= 0);
    QVERIFY2(dialogAfter >= 100, qPrintable(QString::number(dialogAfter)));
    QCOMPARE(m_fixture->responder.seen().last().className,
             QStringLiteral("KyAssess::AssessDialog"));
}

void TstAssessmentPage::withHistory()
{
    // Stored oldest first: 12.3 three days back, 14.3 one day back. The page has to turn the order
    // round.
    for (int i = 0; i < 3; ++i)
        store(result(Merivo::kAssessmentDeepBreathing, 12.3 + i, 3 - i));
    KyAssessment *page = openPage();
    QVERIFY(page);
    // A page 1100 wide leaves room for the full card width of 980. The refresh lays the view out
    // again at the new size before it is measured.
    page->resize(1100, 600);
    page->view.refresh();
    AssessmentView &view = page->view;
    OneMinuteDeep *deep = view.oneMinuteDeepCard;
    QCOMPARE(deep->geometry(), QRect(90, 40, 980, 451));
    QCOMPARE(deep->graySquare->geometry(), QRect(0, 35, 310, 310));
    QVERIFY(deep->historyGraph);
    QCOMPARE(deep->historyGraph->geometry(), QRect(310, 35, 670, 310));
    QLabel *bar = nullptr;
    // The bar is found by its exact text, with the two leading spaces. Looking at direct children
    // keeps labels inside the gray square or the graph out of the search.
    for (QLabel *label : deep->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == QStringLiteral("  1-Minute HRV Deep Breathing Assessment Sessions"))
            bar = label;
    QVERIFY(bar);
    // The square covers rows 35 to 344, so the bar starts on its last row and hides that edge.
    QCOMPARE(bar->y(), 344);
    const QList<QPushButton *> buttons =
        deep->findChildren<QPushButton *>(QStringLiteral("AHistoryButton"));
    QCOMPARE(buttons.size(), 3);
    // A reference to the page's own list, so it is good only while the page lives. Buttons and
    // items are compared index by index, which ties each button to the session it opens.
    const QList<AssessmentItem> &items = page->table.oneMinuteDeepItems;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(buttons.at(i)->y(), 368 + 25 * i);
        QCOMPARE(buttons.at(i)->property("SessionId").toString(), items.at(i).sessionId.toString());
    }
    // Newest first.
    QVERIFY(items.at(0).dateCreated > items.at(2).dateCreated);
    // The first card ends at row 490, and 21 more is 511, the same gap as between the cards of the
    // welcome.
    QCOMPARE(view.hrvCard->y(), 511);
    QCOMPARE(view.height(), 765);

    QCOMPARE(pixel(deep->graySquare, QPoint(3, 3)), QColor(QStringLiteral("#999999")));
    const int h = deep->graySquare->height();
    // Measured up from the bottom, so the point stays with that edge: row 261 of the 310.
    QCOMPARE(pixel(deep->graySquare, QPoint(41, h - 49)), QColor(QStringLiteral("#327ec9")));
    QCOMPARE(pixel(bar, QPoint(bar->width() - 3, 3)), QColor(QStringLiteral("#7a7a7a")));
    QVERIFY(view.grab().save(screenshotPath(QStringLiteral("assessment-history.png"))));
}

// A card is the page's width less 90 pixels, but at most 980: 900 gives 810, 881 gives 791, and
// 1200 would give 1110 and is cut to 980. An earlierWidth of 0 means the page is resized once.
void TstAssessmentPage::cardWidth_data()
{
    QTest::addColumn<int>("earlierWidth");
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<int>("cardWidth");
    QTest::newRow("narrower page") << 0 << 900 << 810;
    QTest::newRow("wider page") << 0 << 1200 << 980;
    QTest::newRow("wider again") << 900 << 1200 << 980;
    QTest::newRow("narrower still") << 900 << 881 << 791;
}

// Resizing twice shows that cards follow the page in both directions instead of keeping their
// first width. Both kinds are measured, one with a stored result and one without.
void TstAssessmentPage::cardWidth()
{
    QFETCH(int, earlierWidth);
    QFETCH(int, pageWidth);
    QFETCH(int, cardWidth);
    store(result(Merivo::kAssessmentHrv, 20, 1));
    KyAssessment *page = openPage();
    QVERIFY(page);
    if (earlierWidth > 0)
        page->resize(earlierWidth, 600);
    page->resize(pageWidth, 600);
    QCOMPARE(page->view.oneMinuteDeepCard->width(), cardWidth);
    QCOMPARE(page->view.hrvCard->width(), cardWidth);
}

void TstAssessmentPage::lockStates()
{
    store(result(Merivo::kAssessmentHrv, 20, 1));
    KyAssessment *page = openPage();
    QVERIFY(page);
    // Attached after the page has opened, and still expected to catch the first state, since the
    // page reports it later from the event loop.
    QSignalSpy locks(page, &KyAssessment::lockAssessment);
    QVERIFY(KyTest::waitForCount(locks, 1));
    QCOMPARE(locks.at(0).at(0).toInt(), 1);
    QCOMPARE(m_window->viewmode.assessmentLock, Viewmode::AssessmentIdle);
    // Emitting the button's signal stands in for a click and opens the session at once. The state
    // it reports arrives later, so that is waited for.
    emit page->view.hrvCard->graySquare->selectButton->released();
    QVERIFY(page->view.hrvCard->session);
    QVERIFY(KyTest::waitForCount(locks, 2));
    QCOMPARE(locks.at(1).at(0).toInt(), 2);
    QCOMPARE(int(m_window->viewmode.assessmentLock), 2);
}

// The rows pair the page's problem codes with their red texts. Code 0 means no problem and expects
// no label at all.
void TstAssessmentPage::notices_data()
{
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("text");
    QTest::newRow("handheld") << 1 << "Kyrona2 sensor unsupported for Assessments.";
    QTest::newRow("no sensor") << 2 << "No Sensor Found";
    QTest::newRow("no pulse") << 3 << "Missing pulse";
    QTest::newRow("none") << 0 << QString();
}

void TstAssessmentPage::notices()
{
    QFETCH(int, problem);
    QFETCH(QString, text);
    store(result(Merivo::kAssessmentHrv, 20, 1));
    KyAssessment *page = openPage();
    QVERIFY(page);
    // Set directly, so that no sensor is needed. The refresh builds the label from it.
    page->view.sensorProblem = problem;
    page->view.refresh();
    QLabel *label = page->view.problemLabel;
    // Checked before the label is used, because with code 0 it is null and the test ends here.
    QCOMPARE(bool(label), !text.isEmpty());
    if (!label)
        return;
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), QPoint(20, 5));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(label->font().pixelSize(), 15);
}

// Takes one page through three switches: to the same user, which must leave the cards alone, to a
// user without results, and to nobody. Changing the index does not tell the page, so the test
// emits userSwitched() itself each time.
void TstAssessmentPage::userChanges()
{
    store(result(Merivo::kAssessmentHrv, 20, 1));
    KyAssessment *page = openPage();
    QVERIFY(page);
    QPointer<HrvAssessment> card = page->view.hrvCard;
    emit m_window->userSwitched();
    QCOMPARE(page->view.hrvCard, card.data());

    // Another user without results or a stored gender: the lists are
    // reloaded and the dialog asks.
    UserModel &users = m_window->controller.userModel();
    UserClass::ConstMembers other = users.userAt(0)->identity();
    // A new id makes this a second user; with the copied one it would be the first user again.
    other.userId = UserId::temporaryUserId();
    other.firstName = QStringLiteral("Grace");
    other.dateOfBirth = 19800101;
    other.sex = UserClass::GenderNotGiven;
    QVERIFY(users.addUser(UserClass(other, *users.userAt(0)), false));
    bool asked = false;
    m_fixture->responder.answerWith([&](QDialog *dialog) {
        asked = true;
        dialog->done(0);
    });
    users.setCurrentIdx(users.size() - 1);
    emit m_window->userSwitched();
    // The pointer has become null, which shows the old card was deleted and not just emptied. This
    // happens within the signal, so no waiting is needed.
    QVERIFY(!card);
    QVERIFY(page->table.hrvItems.isEmpty());
    QTRY_VERIFY(asked);

    // No user at all: the window goes to its session tab.
    QPointer<KyAssessment> watched = page;
    // An index of -1 means no current user. The page is deleted some time after the signal, so
    // from here it is watched through the QPointer.
    users.setCurrentIdx(-1);
    emit m_window->userSwitched();
    QTRY_COMPARE(m_window->viewmode.widget(), Viewmode::SessionView);
    QTRY_VERIFY(!watched);
}

// A newer record of the same user arrives (a cloud read) while the page is
// open: the list frees the old one, no user switch is announced, and the page
// names the user as the new record does.
void TstAssessmentPage::recordReplacedWhileOpen()
{
    // The user is replaced while the page is showing, so a page that kept the old pointer would
    // read freed memory in the last two checks. The birth date is the one from init(), copied over
    // with the rest of the identity.
    store(result(Merivo::kAssessmentHrv, 20, 1));
    KyAssessment *page = openPage();
    QVERIFY(page);
    UserModel &users = m_window->controller.userModel();
    const UserClass *before = users.userAt(users.currentIdx());
    UserClass::ConstMembers identity = before->identity();
    identity.firstName = QStringLiteral("Renamed");
    identity.lastName = QStringLiteral("Client");
    // Frees the record that "before" points to, so that pointer is not used below this line.
    QVERIFY(users.updateUser(UserClass(identity, *before), UserId(), true));

    QCOMPARE(page->view.currentUserName(), QStringLiteral("Renamed Client"));
    QCOMPARE(page->view.user()->identity().dateOfBirth, 19750315);
}

// One missing value is enough for the question, whichever of the two it is; with both stored, no
// dialog may appear.
void TstAssessmentPage::asksOnlyForMissing_data()
{
    QTest::addColumn<int>("dateOfBirth");
    QTest::addColumn<int>("gender");
    QTest::addColumn<bool>("asked");
    QTest::newRow("both stored") << 19750315 << int(UserClass::Female) << false;
    QTest::newRow("male stored") << 20010228 << int(UserClass::Male) << false;
    QTest::newRow("no birth date") << 0 << int(UserClass::Male) << true;
    QTest::newRow("no gender") << 19750315 << int(UserClass::GenderNotGiven) << true;
}

// Proving that a dialog did not come needs a wait longer than the page's own delay, so the outcome
// is read after a full second. The answer 0 keeps the page open in the rows that do ask.
void TstAssessmentPage::asksOnlyForMissing()
{
    QFETCH(int, dateOfBirth);
    QFETCH(int, gender);
    QFETCH(bool, asked);
    setDemographics(dateOfBirth, gender);
    m_fixture->responder.answerWith([](QDialog *dialog) { dialog->done(0); });
    QVERIFY(openPage());
    // The page asks from a timer of its own; one set after it, with a wide
    // margin, fires once that has run.
    QTimer after;
    after.setSingleShot(true);
    QSignalSpy passed(&after, &QTimer::timeout);
    after.start(1000);
    QVERIFY(passed.wait(5000));
    bool dialogShown = false;
    // Looks for the dialog by class name, so another message on the way would not count as the
    // question.
    for (const auto &seen : m_fixture->responder.seen())
        dialogShown |= seen.className == QStringLiteral("KyAssess::AssessDialog");
    QCOMPARE(dialogShown, asked);
    QCOMPARE(m_window->viewmode.widget(), Viewmode::AssessmentView);
}

// Opens the page through the window's slot with no user selected. The page is still built, with a
// null user, and then leaves through the event loop. It must be fetched before that loop runs, and
// no dialog may ask a user who is not there.
void TstAssessmentPage::builtWithoutUser()
{
    m_window->controller.userModel().setCurrentIdx(-1);
    m_window->onAssessment();
    QPointer<KyAssessment> page = m_window->assessmentData.assessment;
    QVERIFY(page);
    QVERIFY(!page->view.user());
    QTRY_VERIFY(!page);
    QCOMPARE(m_window->viewmode.widget(), Viewmode::SessionView);
    QCOMPARE(m_fixture->responder.seen().size(), 0);
}

// The vertical scroll bar is allowed when the open session is higher than the page and switched
// off when it fits. Leaving the session must bring back the page's ordinary policies.
void TstAssessmentPage::scrollPolicies()
{
    store(result(Merivo::kAssessmentHrv, 20, 1));
    KyAssessment *page = openPage();
    QVERIFY(page);
    page->resize(1100, 700);
    emit page->view.oneMinuteDeepCard->graySquare->selectButton->released();
    OneSession *session = page->view.oneMinuteDeepCard->session;
    QVERIFY(session && session->pulseGraph);
    // A page too low even for the session's compact layout scrolls it; one
    // that holds it does not.
    page->resize(1100, page->minimumHeight());
    QVERIFY(session->height() > page->height());
    QCOMPARE(page->scrollArea.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Uses the session's own height with 100 pixels to spare, so the case holds if the layout
    // changes its size.
    page->resize(1100, session->height() + 100);
    QCOMPARE(page->scrollArea.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Set to the wrong value on purpose, so the last check shows that leaving the session puts it
    // back to off.
    page->scrollArea.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    emit session->backButton->released();
    // Leaving may delete the session alone or rebuild the card around it; either one counts as
    // left.
    QTRY_VERIFY(!page->view.oneMinuteDeepCard || !page->view.oneMinuteDeepCard->session);
    QCOMPARE(page->scrollArea.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(page->scrollArea.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TstAssessmentPage::leavingWhileEditing_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("session tab") << int(ToolbarUI::SessionTab);
    // The assessment tab again would start a fresh page.
    QTest::newRow("assessment tab again") << int(ToolbarUI::AssessmentTab);
}

// While notEditing is false, both tabs must be refused with a message, and the same page must stay
// in place. A fresh page for the assessment tab would show up as a different pointer.
void TstAssessmentPage::leavingWhileEditing()
{
    QFETCH(int, tab);
    store(result(Merivo::kAssessmentHrv, 20, 1));
    KyAssessment *page = openPage();
    QVERIFY(page);
    page->notEditing = false;
    m_fixture->responder.answer(QMessageBox::Ok);
    m_window->toolbarActions->toolbarUI->onTabButton(ToolbarUI::ButtonTypes(tab));
    // Gives a queued change of tab the time to happen, so that the checks below would see it.
    QTest::qWait(100);
    QCOMPARE(m_fixture->responder.seen().last().text, QStringLiteral("Please finish editing"));
    QCOMPARE(m_window->assessmentData.assessment, page);
    QCOMPARE(m_window->viewmode.widget(), Viewmode::AssessmentView);
    // With the edit over, the page agrees to be left again.
    page->notEditing = true;
    QVERIFY(page->homeButtonOk());
}

// Stores two results, opens the newer one from the history and deletes it while it is shown. The
// older one has to survive in the table, in the page's list and as a button.
void TstAssessmentPage::deleteShown()
{
    const AssessmentRecord kept = result(Merivo::kAssessmentHrv, 20, 2);
    const AssessmentRecord gone = result(Merivo::kAssessmentHrv, 25, 1);
    store(kept);
    store(gone);
    KyAssessment *page = openPage();
    QVERIFY(page);
    page->view.hrvCard->doHistory(gone.sessionId);
    QVERIFY(page->view.hrvCard->session);
    page->view.slot_Delete();
    // The answer is a single id, which proves both that one row is left and that it is the right
    // one.
    QCOMPARE(sql(QStringLiteral("select SessionUuid from Assessment")), kept.sessionId.toString());
    QCOMPARE(page->table.hrvItems.size(), 1);
    // The card is fetched from the view again, since the one opened above may have been replaced
    // when the list was rebuilt.
    QCOMPARE(
        page->view.hrvCard->findChildren<QPushButton *>(QStringLiteral("AHistoryButton")).size(),
        1);
}

// Lengths end on a multiple of 5 s with at least 4 s free after the last beat: 56 s fits 60
// exactly, while 61.5 s needs 70 because 65 would leave 3.5. Rates are rounded outwards to tens,
// so 61 to 78 becomes 60 to 80. A steady rate on a multiple of ten gets ten more on top, 40
// becoming 40 to 50, so the range is never empty.
void TstAssessmentPage::openStored_data()
{
    QTest::addColumn<QVector<double>>("intervals");
    QTest::addColumn<double>("lengthMs");
    QTest::addColumn<int>("maxBpm");
    QTest::addColumn<int>("minBpm");

    QTest::newRow("61.5 s at 40 bpm") << QVector<double>(41, 1500) << 70000.0 << 50 << 40;
    QTest::newRow("exactly 56 s at 60 bpm") << QVector<double>(56, 1000) << 60000.0 << 70 << 60;
    // Long enough to be stored: the rates repeated for 57 s.
    const auto repeated = [](const QVector<double> &rates, int times) {
        QVector<double> intervals;
        for (int i = 0; i < times; ++i)
            intervals << rates;
        return intervals;
    };
    // 60000 / 983 is 61, and 22 rounds of these three intervals last 57.4 s. The next row shows
    // that a highest rate of exactly 80 stays the top when the range already has height.
    QTest::newRow("rates 61, 70, 78") << repeated({983, 857, 769}, 22) << 65000.0 << 80 << 60;
    QTest::newRow("rates 72, 65, 80") << repeated({833, 923, 750}, 23) << 65000.0 << 80 << 60;
}

// Opens a stored result through its history entry and checks that the session goes straight to its
// review, with the chart's range worked out from the stored beats. The other card is hidden
// meanwhile.
void TstAssessmentPage::openStored()
{
    QFETCH(QVector<double>, intervals);
    QFETCH(double, lengthMs);
    QFETCH(int, maxBpm);
    QFETCH(int, minBpm);
    const AssessmentRecord stored = result(Merivo::kAssessmentHrv, 20, 1, beatsAt(intervals));
    store(stored);
    KyAssessment *page = openPage();
    QVERIFY(page);
    HrvAssessment *card = page->view.hrvCard;
    card->doHistory(stored.sessionId);
    OneSession *session = card->session;
    QVERIFY(session);
    QCOMPARE(page->view.activeCard, card);
    QCOMPARE(session->state, OneSession::Reviewing);
    QVERIFY(session->review);
    QVERIFY(!page->view.oneMinuteDeepCard->isVisible());
    QCOMPARE(session->lengthMs, lengthMs);
    QCOMPARE(session->maxBpm, maxBpm);
    QCOMPARE(session->minBpm, minBpm);
}

void TstAssessmentPage::openStoredRefused()
{
    store(result(Merivo::kAssessmentHrv, 20, 1));
    KyAssessment *page = openPage();
    QVERIFY(page);
    QPointer<HrvAssessment> card = page->view.hrvCard;

    // An id no longer stored: an empty record, no review, no range; the
    // card closes the session and the list is rebuilt.
    card->doHistory(SessionId::create());
    QVERIFY(card->session);
    QVERIFY(!card->session->review);
    // The highest rate below the lowest: with no beats, nothing has moved the two limits from
    // these values.
    QCOMPARE(card->session->maxBpm, 30);
    QCOMPARE(card->session->minBpm, 180);
    QTRY_VERIFY(!card);
    QCOMPARE(sql(QStringLiteral("select count(*) from Assessment")), QStringLiteral("1"));
    // The old card has been deleted, so the new one is taken from the view for the second half.
    card = page->view.hrvCard;

    // The sensor held by another window: "Locked", no session.
    DocumentController other(m_fixture->dir.filePath(QStringLiteral("other.kydb")), nullptr);
    SensorManager::getInstance()->setSemaphoreDatabaseLock(&other);
    m_fixture->responder.answer(QMessageBox::Ok);
    card->doHistory(page->table.hrvItems.at(0).sessionId);
    QCOMPARE(m_fixture->responder.seen().last().text,
             QStringLiteral("Another Database Session Already Running"));
    QVERIFY(!card->session);
    QVERIFY(!page->view.activeCard);
    SensorManager::getInstance()->setSemaphoreDatabaseLock(nullptr);
}

// Each row gives a stored date and gender and what the boxes then show. Words such as "Year"
// appear for a part that is not chosen, and Ok is enabled once the answers are complete and
// allowed.
void TstAssessmentPage::dialogPrefill_data()
{
    QTest::addColumn<int>("dateOfBirth");
    QTest::addColumn<int>("gender");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("female");
    QTest::addColumn<bool>("ok");

    QTest::newRow("nothing given")
        << 0 << -1 << QStringList{"Year", "Month", "Day"} << false << false;
    QTest::newRow("15 March 1975, female")
        << 19750315 << 1 << QStringList{"1975", "March", "15"} << true << true;
    const int tooOld = QDate::currentDate().year() - 101;
    // Builds 1 January of a year 101 years back, so in 2025 it would be 19240101. Month and day
    // are filled in, but the year is not offered, so Ok stays disabled.
    QTest::newRow("born more than 100 years back")
        << tooOld * 10000 + 101 << 0 << QStringList{"Year", "January", "1"} << false << false;
}

void TstAssessmentPage::dialogPrefill()
{
    QFETCH(int, dateOfBirth);
    QFETCH(int, gender);
    QFETCH(QStringList, boxes);
    QFETCH(bool, female);
    QFETCH(bool, ok);
    store(result(Merivo::kAssessmentHrv, 20, 1));
    setDemographics(dateOfBirth, gender);
    KyAssessment *page = openPage();
    QVERIFY(page);
    // The test makes its own dialog without waiting for the page's, so the view has to read the
    // stored user first.
    page->view.readUser();
    AssessDialog dialog(&page->view);
    QCOMPARE(QStringList({dialog.yearBox->currentText(), dialog.monthBox->currentText(),
                          dialog.dayBox->currentText()}),
             boxes);
    QCOMPARE(dialog.femaleButton->isChecked(), female);
    QCOMPARE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled(), ok);
    // The same count in each row: a birth year outside the list is not added to it.
    QCOMPARE(dialog.yearBox->count(), 97);
}

// A yearsBack of 0 stands for the fixed year 1975; another value counts back from today, so the
// age does not change as time passes. The "check" rows look at the Ok button and then cancel.
void TstAssessmentPage::dialogAnswers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("yearsBack");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("ok");

    QTest::newRow("Ok") << "ok" << 0 << 3 << 15 << true;
    QTest::newRow("seven years old") << "check" << 7 << 3 << 15 << false;
    QTest::newRow("31 February") << "check" << 0 << 2 << 31 << false;
    QTest::newRow("Cancel") << "cancel" << 0 << 3 << 15 << true;
    QTest::newRow("Escape") << "escape" << 0 << 3 << 15 << true;
}

// Fills in the page's own dialog and ends it in the way the row names. Ok must store both values
// and keep the page; Cancel and Escape must store nothing and lead back to the session tab.
void TstAssessmentPage::dialogAnswers()
{
    QFETCH(QString, how);
    QFETCH(int, yearsBack);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, ok);
    setDemographics(0, -1);
    const QString before = sql(QStringLiteral("select DOB, Sex from User"));
    // Neither of the dialog's results, so the wait below can tell that the handler has run. Within
    // this function the name hides the result() helper above.
    int result = 1;
    m_fixture->responder.answerWith([&](QDialog *shown) {
        auto *dialog = qobject_cast<AssessDialog *>(shown);
        // A failure here leaves only the handler; result then stays 1, and the wait below fails
        // the test.
        QVERIFY(dialog);
        const int year = yearsBack ? QDate::currentDate().year() - yearsBack : 1975;
        dialog->yearBox->setCurrentText(QString::number(year));
        // Indexes start at 0, so month 3 is index 2, March.
        dialog->monthBox->setCurrentIndex(month - 1);
        dialog->dayBox->setCurrentIndex(day - 1);
        dialog->femaleButton->setChecked(true);
        QCOMPARE(dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled(), ok);
        if (how == QLatin1String("ok"))
            dialog->buttons->button(QDialogButtonBox::Ok)->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->buttons->button(QDialogButtonBox::Cancel)->click();
        // Ok gives 0 here and refusing gives -1, unlike QDialog's usual 1 for accepted and 0 for
        // rejected.
        result = dialog->result();
    });
    QPointer<KyAssessment> page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(result != 1);
    if (how == QLatin1String("ok")) {
        QCOMPARE(result, 0);
        QCOMPARE(sql(QStringLiteral("select DOB, Sex from User")), QStringLiteral("19750315|1"));
        QVERIFY(page);
        QCOMPARE(page->view.user()->identity().dateOfBirth, 19750315);
        return;
    }
    QCOMPARE(result, -1);
    // Without date of birth and gender the page is left, nothing stored.
    QTRY_COMPARE(m_window->viewmode.widget(), Viewmode::SessionView);
    QTRY_VERIFY(!page);
    QCOMPARE(sql(QStringLiteral("select DOB, Sex from User")), before);
}

// The first number in the text is the age that was used, so a child of 5 is treated as 10. The HRV
// row is too short to count: its type and values come back as 0 and its beats are dropped.
void TstAssessmentPage::computeAssessment_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("age");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("resultType");
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("beatsKept");

    QTest::newRow("age 5 as 10") << 1 << 5 << 62.0 << 1 << "10,14.41,24.61,34.81" << true;
    QTest::newRow("age 45") << 1 << 45 << 62.0 << 1 << "45,6.55,16.71,26.87" << true;
    QTest::newRow("HRV of 63.9 s") << 2 << 45 << 63.9 << 0 << "0,0,0,0" << false;
}

// Feeds made-up beats straight to the static computation, with no page or sensor involved.
void TstAssessmentPage::computeAssessment()
{
    QFETCH(int, type);
    QFETCH(int, age);
    QFETCH(double, seconds);
    QFETCH(int, resultType);
    QFETCH(QString, values);
    QFETCH(bool, beatsKept);
    // Breathing-modulated beats around 65 bpm.
    QVector<Merivo::ibi_t> beats;
    double elapsed = 0;
    for (int i = 0; elapsed < seconds * 1000 - 1; ++i) {
        // One breath takes 10 s and moves the interval between 843 and 1003 ms, about 71 to 60
        // bpm.
        double interval = 923 + 80 * std::sin(elapsed / 10000 * 2 * M_PI);
        // Shortens the last beat so that the sum is exactly the row's length. The loop's margin of
        // 1 ms keeps a rounding remainder from adding another beat of almost no length.
        interval = std::min(interval, seconds * 1000 - elapsed);
        beats.append(Merivo::ibi_t(interval, Merivo::ibi_t::kLive, 0));
        elapsed += interval;
    }
    const KyAssessment::Computed computed = KyAssessment::computeAssessment(
        beats.cbegin(), beats.cend(), Merivo::kChallengeLow, Merivo::kGenderFemale, age,
        Merivo::AssessmentType(type), Merivo::kApplyArtifactPolicy);
    QCOMPARE(int(computed.assessment.type), resultType);
    QCOMPARE(QString::fromStdString(computed.assessment.valuesForThisAge.toText()), values);
    QCOMPARE(!computed.beats.isEmpty(), beatsKept);
}

// Follows one assessment from the card's button through calibration and measuring to the review
// and Done, using the panel's own buttons. Recording and the sensor lock must last until Done,
// while the result is already stored when the review opens.
void TstAssessmentPage::wholeHrvAssessment()
{
    // Two minutes of a virtual sensor at 65 bpm, eight times as fast.
    const FastSensor sensor;
    // Two minutes at eight times the speed take about 15 s, well inside the 60 s allowed below. It
    // is set before the session is made.
    UserSettings::store()->set(QStringLiteral("HrvAssessmentDuration"), 2);
    store(result(Merivo::kAssessmentHrv, 20, 1));

    KyAssessment *page = openPage();
    QVERIFY(page);
    QSignalSpy locks(page, &KyAssessment::lockAssessment);
    // After the page's deferred set-up of the panel.
    QTest::qWait(150);
    emit page->view.hrvCard->graySquare->selectButton->released();
    OneSession *session = page->view.hrvCard->session;
    QVERIFY(session);
    QTRY_VERIFY(locks.size() == 2);
    QPushButton *start = m_window->statusAndControl->assessData()->button(StatusAndControl::Start);
    QVERIFY(start->isEnabled());
    start->click();
    QCOMPARE(session->state, OneSession::Calibrating);
    QVERIFY(m_window->viewmode.isRecording());
    QCOMPARE(SensorManager::getInstance()->getSemaphoreDatabaseLock(), &m_window->controller);
    QTRY_VERIFY_WITH_TIMEOUT(session->review, 60000);
    QVERIFY(m_window->viewmode.isRecording());
    // One result was stored at the start, and the new one makes two.
    QCOMPARE(sql(QStringLiteral("select count(*) from Assessment where Type = 2")),
             QStringLiteral("2"));

    QTRY_VERIFY(!locks.isEmpty() && locks.last().at(0).toInt() == 3);
    QPushButton *done = m_window->statusAndControl->assessData()->button(StatusAndControl::Done);
    QVERIFY(done->isVisible());
    done->click();
    QTRY_VERIFY(locks.last().at(0).toInt() == 1);
    // Leaves time for a surplus report, which would show in the sequence below.
    QTest::qWait(50);
    QList<int> states;
    for (const QList<QVariant> &emitted : qAsConst(locks))
        states << emitted.at(0).toInt();
    QString text;
    for (int state : states)
        text += QString::number(state);
    // Idle, session open, running, reviewing and idle again. Comparing the whole text also catches
    // a state reported twice or out of order.
    QCOMPARE(text, QStringLiteral("12431"));
    QCOMPARE(int(m_window->viewmode.assessmentLock), 1);
    QVERIFY(!m_window->viewmode.isRecording());
    QVERIFY(!SensorManager::getInstance()->getSemaphoreDatabaseLock());
    QCOMPARE(page->table.hrvItems.size(), 2);
}

void TstAssessmentPage::reviewFitsTheWindow_data()
{
    QTest::addColumn<bool>("deep");
    QTest::newRow("one minute") << true;
    QTest::newRow("hrv") << false;
}

// Runs a complete assessment in a window of its opening size and checks that the review fills the
// visible area without needing to scroll. The larger size from init() would hide a chart that is
// too tall.
void TstAssessmentPage::reviewFitsTheWindow()
{
    QFETCH(bool, deep);
    const FastSensor sensor;
    UserSettings::store()->set(QStringLiteral("HrvAssessmentDuration"), 2);
    m_window->resize(m_defaultSize);
    m_window->show();
    // Layout and real mouse clicks need a window that is on screen, so this test shows it and
    // waits.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    KyAssessment *page = openPage();
    QVERIFY(page);
    QTest::qWait(150);
    OneAssessment *card = deep ? static_cast<OneAssessment *>(page->view.oneMinuteDeepCard)
                               : static_cast<OneAssessment *>(page->view.hrvCard);
    QTest::mouseClick(card->graySquare->selectButton, Qt::LeftButton);
    OneSession *session = card->session;
    QVERIFY(session);
    QPushButton *start = m_window->statusAndControl->assessData()->button(StatusAndControl::Start);
    QTRY_VERIFY(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(session->review, 60000);
    // Lets the layout of the new review settle before it is measured.
    QApplication::processEvents();
    QScrollArea *area = page->view.scrollArea();
    QVERIFY(area);
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    // The row's name becomes part of the file name, with spaces turned into dashes:
    // assessment-review-one-minute.png.
    m_window->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/assessment-review-") +
                          QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') +
                          QStringLiteral(".png"));
    // The chart with its figures is on screen without scrolling, and nothing
    // of the page before it shows beside it.
    const QRect shown = area->viewport()->rect();
    // Put into the viewport's coordinates, so a scrolled page would shift the rectangle. The
    // bottom may not pass the viewport's, and the right edge may not fall short of it.
    const QRect review(session->review->mapTo(area->viewport(), QPoint()), session->review->size());
    QVERIFY2(review.bottom() <= shown.bottom(),
             qPrintable(QStringLiteral("%1 > %2").arg(review.bottom()).arg(shown.bottom())));
    QVERIFY2(review.right() >= shown.right(),
             qPrintable(QStringLiteral("%1 < %2").arg(review.right()).arg(shown.right())));
    // Its date bar, title, grid labels and dots can be read.
    const QStringList unreadable = TextFit::overflows(page) + PaintRecord::problems(page);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
}

// The states with a measurement under way are ended by the window's stop; a session not started
// and one under review are left as they are.
void TstAssessmentPage::windowStop_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("ends");

    QTest::newRow("calibrating") << false << int(OneSession::Calibrating) << true;
    QTest::newRow("preparing") << true << int(OneSession::Preparing) << true;
    QTest::newRow("measuring") << false << int(OneSession::Measuring) << true;
    QTest::newRow("not started") << false << int(OneSession::Idle) << false;
    QTest::newRow("reviewing") << true << int(OneSession::Reviewing) << false;
}

// Brings a session to the row's state, triggers the window's stop and checks what is left. A
// stopped session must close, store nothing and free the sensor.
void TstAssessmentPage::windowStop()
{
    QFETCH(bool, deep);
    QFETCH(int, state);
    QFETCH(bool, ends);
    const FastSensor sensor;
    store(result(Merivo::kAssessmentHrv, 20, 1));

    KyAssessment *page = openPage();
    QVERIFY(page);
    // After the page's deferred set-up of the panel.
    QTest::qWait(150);
    OneAssessment *card = deep ? static_cast<OneAssessment *>(page->view.oneMinuteDeepCard)
                               : static_cast<OneAssessment *>(page->view.hrvCard);
    emit card->graySquare->selectButton->released();
    // The card deletes the session after a stop, so it is watched and not held by a plain pointer.
    QPointer<OneSession> session = card->session;
    QVERIFY(session);
    if (state != OneSession::Idle) {
        m_window->statusAndControl->assessData()->button(StatusAndControl::Start)->click();
        QCOMPARE(session->state, OneSession::Calibrating);
        QTRY_COMPARE_WITH_TIMEOUT(int(session->state), state, 40000);
        // The review opens once the device core has ended.
        if (state == OneSession::Reviewing)
            QTRY_VERIFY_WITH_TIMEOUT(session->review, 20000);
    }
    // Both are noted before the stop, so that the untouched states can be compared with how they
    // were.
    const QPointer<QPushButton> back = session->backButton;
    const bool coreStopping = session->coreStopping;

    m_window->on_stop_triggered();
    if (!ends) {
        // The window's queued call, and the page's slot once more as that
        // call makes it, for the states without a running core.
        QTest::qWait(100);
        page->on_stop_triggered();
        QTest::qWait(300);
        QVERIFY(session);
        QCOMPARE(int(session->state), state);
        QCOMPARE(session->coreStopping, coreStopping);
        QCOMPARE(bool(session->review), state == OneSession::Reviewing);
        // The panel's buttons are handled only by a session that takes them.
        QCOMPARE(session->backButton, back.data());
        QCOMPARE(bool(back), state == OneSession::Idle);
        // A finished assessment has stored its result beside the first, hence 2 under review; an
        // unstarted one leaves just the first.
        QCOMPARE(sql(QStringLiteral("select count(*) from Assessment")),
                 QString::number(state == OneSession::Reviewing ? 2 : 1));
        return;
    }
    // Queued: the window's stop returns before the session hears of it.
    QVERIFY(!session->coreStopping);
    // The session may have gone already by the first look, which counts as stopped too.
    QTRY_VERIFY(!session || session->coreStopping);
    QPushButton *panelStop =
        m_window->statusAndControl->assessData()->button(StatusAndControl::Stop);
    // Relies on the enumerators of the running states coming before Reviewing. While the core is
    // stopping, the panel must not offer a second stop.
    if (session && session->state < OneSession::Reviewing)
        QVERIFY(!panelStop->isEnabled());
    // Too short to keep: the card closes the session and stores nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!session, 30000);
    QCOMPARE(sql(QStringLiteral("select count(*) from Assessment")), QStringLiteral("1"));
    QVERIFY(!SensorManager::getInstance()->getSemaphoreDatabaseLock());
}

QTEST_MAIN(TstAssessmentPage)
#include "tst_assessmentpage.moc"
