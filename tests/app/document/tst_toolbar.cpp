/*
 * Drives the toolbar of a real document window and checks that its hidden model and its visible
 * controls stay in step. init() builds a new DocumentFixture for each test. Apart from
 * matrixMapping and tagRoundTrip, the tests then call openTwoUsers(), reach the model through
 * window->toolbarActions->toolbarUI and reach the visible pop-ups, tabs and shortcut buttons
 * through bar(). Input enters either as a call on the model or as a simulated mouse event or
 * signal on a control, and the checks then read the other side, the view mode, the menus or the
 * painted pixels.
 */
#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "journal.h"
#include "mactoolbarfunctions.h"
#include "nativewidget.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "tabcontroller.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "usermodel.h"
#include "usersfixture.h"
#include "webkitapp.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QMouseEvent>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(Viewmode::Recording)

namespace {

// The items of a combo box as "text|data" with "---" for a separator.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        // QComboBox::insertSeparator() marks its items with the accessible description
        // "separator", so that role tells a real separator from an item that merely has no text.
        const bool separator = box->itemData(i, Qt::AccessibleDescriptionRole).toString() ==
                               QLatin1String("separator");
        // Data that is missing or not a number becomes 0 here, so "|0" does not prove that a 0 was
        // stored. A user named Ann with data 0 gives "Ann|0"; a separator with data 1 gives
        // "---|1".
        items << (separator ? QStringLiteral("---") : box->itemText(i)) + QLatin1Char('|') +
                     QString::number(box->itemData(i, Qt::UserRole).toInt());
    }
    return items;
}

bool isSeparator(const QComboBox *box, int index)
{
    // An index outside the list yields an invalid QVariant, whose string is empty, so the answer
    // is then false.
    return box->itemData(index, Qt::AccessibleDescriptionRole).toString() ==
           QLatin1String("separator");
}

// `buttons` are the buttons held during the move, which is how a drag is imitated. `pos` is in the
// widget's coordinates and may lie outside it, as (-20, 10) does in matrixBehaviour.
void moveMouse(QWidget *widget, const QPoint &pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons,
                      Qt::NoModifier);
    // sendEvent() delivers at once, so the widget has already handled the move when this returns.
    // The real cursor stays where it is.
    QApplication::sendEvent(widget, &event);
}

// The simulated moves do not involve the real cursor, so hover set by moveMouse() has to be ended
// by hand with this event before the unhovered look can be checked.
void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Within `tolerance` in every channel.
bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Computes the colour that results from painting `top` with `alpha` (0 to 255) on an opaque
// `bottom`. A red of 175 at alpha 136 on 246 gives (175 * 136 + 246 * 119) / 255 = 208.1, so 208.
// Painting may round differently, which is why callers compare the result with near().
QColor over(const QColor &top, int alpha, const QColor &bottom)
{
    const auto mix = [&](int t, int b) {
        return int(std::lround((t * alpha + b * (255 - alpha)) / 255.0));
    };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

QString screenshot(const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    // The directory macro must expand to a string literal, because the "/" is joined to it at
    // compile time.
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

} // namespace

// Qt Test runs the private slots as tests, in the order of their declaration. init() is special
// and runs before each test and each data row, and a slot ending in _data fills the table for the
// test it is named after. No window or user therefore carries over from one test to the next.
class TestToolbar : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void userList();
    void selectUserAndBack();
    void readOnlyUser();
    void noUsersLeavesListAlone();
    void addUserOpensTheForm();
    void emptyNameIsASeparator();
    void challenge();
    void viewmodeStates_data();
    void viewmodeStates();
    void tabButton();
    void matrixMapping();
    void tagRoundTrip_data();
    void tagRoundTrip();
    void matrixPixels();
    void matrixBehaviour();
    void centred_data();
    void centred();
    void toolbarItems();
    void shortcutButtons();
    void enableOperations_data();
    void enableOperations();
    void loginAndNoController();
    void inspectorPane();
    void screenshots();

private:
    // A window over users A and B, B the most recent one.
    Document *openTwoUsers();
    // The way to the controls the user sees, as opposed to the boxes held by ToolbarUI. Nothing on
    // the path is checked for null, so call it only after QVERIFY(window) has passed.
    ToolbarController *bar(Document *window)
    {
        return window->toolbarActions->toolbarUI->macToolbarFunctions()->controller();
    }

    // Holds the application, the temporary directory, the dialog responder and the windows'
    // surroundings for the running test. Pointers taken from it end with the test, since init()
    // replaces it.
    std::unique_ptr<DocumentFixture> m_fixture;
};

void TestToolbar::init()
{
    // The new fixture is fully constructed before the assignment destroys the previous one, so for
    // a moment two of them exist.
    m_fixture = std::make_unique<DocumentFixture>();
    PreferencesModel *prefs = m_fixture->app.preferences();
    // Later checks build on this width: inspectorPane() expects the tabs around x = 490, half of
    // 980.
    prefs->set(PrefStrings::MAIN_WINDOW_SIZE, QSize(980, 690));
    // inspectorPane() begins by checking that the pane is hidden, and its first click must be the
    // one that shows it.
    prefs->set(PrefStrings::INSPECTOR_AT_STARTUP, false);
    prefs->sync();
}

// Returns nullptr when a user can't be added, the window doesn't open or the wait runs out. The
// QVERIFY macro contains a plain `return;` and so can't be used in a function with a result;
// callers test the pointer instead.
Document *TestToolbar::openTwoUsers()
{
    const QString path = m_fixture->dir.filePath(QStringLiteral("two.kydb"));
    {
        // The inner block destroys this controller before the window opens the same database path,
        // so the two do not hold it at the same time.
        DocumentController controller(path, nullptr);
        if (!controller.clientTable()->addUser(UsersFixture::record(
                QStringLiteral("Ann"), QStringLiteral("A"), QStringLiteral("ann@example.org"))) ||
            !controller.clientTable()->addUser(
                UsersFixture::record(QStringLiteral("Bob"), QStringLiteral("B"),
                                     QStringLiteral("bob@example.org"), true)))
            return nullptr;
    }
    Document *window = m_fixture->open(path);
    // The refresh just after construction has run: without a cloud service
    // the cloud button is off.
    if (window && !KyTest::waitUntil([&] {
            // Waiting for this matters to tests that switch the cloud button on themselves: a
            // refresh still pending could switch it off again behind their back.
            return !window->toolbarActions->toolbarUI->nubetaAction->isEnabled();
        }))
        return nullptr;
    return window;
}

void TestToolbar::userList()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    UserModel &users = window->controller.userModel();
    QCOMPARE(users.size(), 2);
    // The names are read back from the model instead of being written out, so the expected list
    // follows whatever form getName() gives them.
    const QString a = users.getName(users.userAt(0)->userId());
    const QString b = users.getName(users.userAt(1)->userId());
    QVERIFY(b.startsWith(QLatin1String("Bob")));
    // Other tests rely on these positions: 0 and 1 are the users, 2 the separator, 3 "Done", 4
    // "Edit Current User" and 5 "Add User". The number after the bar is the item's data, which
    // indexOfData() searches for.
    const QStringList expected = {
        a + "|0", b + "|0", "---|1", "Done|101", "Edit Current User|102", "Add User|100"};
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    QComboBox *visible = bar(window)->userPullDown()->popup();
    QCOMPARE(itemsOf(model->userPulldown.box), expected);
    QCOMPARE(itemsOf(visible), expected);
    QCOMPARE(model->userPulldown.box->currentIndex(), 1);
    QCOMPARE(visible->currentIndex(), 1);
    QCOMPARE(users.currentIdx(), 1);
    // The two boxes hold the same items, but only the pop-up is on show; the model's box serves as
    // storage.
    QVERIFY(visible->isVisibleTo(window));
    QVERIFY(!model->userPulldown.box->isVisibleTo(window));

    // A changed list keeps the current user current.
    users.setCurrentIdx(0);
    // Index 0 is chosen first because 1 is the value at opening. A rebuild of the list that fell
    // back to the most recent user would otherwise go unnoticed.
    emit users.usersChanged();
    QCOMPARE(users.currentIdx(), 0);
    QCOMPARE(model->userPulldown.box->currentIndex(), 0);
    QCOMPARE(visible->currentIndex(), 0);
    QCOMPARE(itemsOf(visible), expected);
}

void TestToolbar::selectUserAndBack()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    UserModel &users = window->controller.userModel();
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    QComboBox *visible = bar(window)->userPullDown()->popup();
    // The spy has to exist before the first choice, since it records only what is emitted after
    // its construction.
    QSignalSpy changed(model, &ToolbarUI::userChanged);

    // The user's own choice in the visible pop-up.
    emit visible->activated(3);
    // "Done" leaves no current user, which is index -1. The edit entry goes away with it, so the
    // list shrinks from six items to five, and "Done" turns into "Select User" in the same place.
    QCOMPARE(users.currentIdx(), -1);
    QCOMPARE(model->userPulldown.indexOfData(ToolbarUI::EditCurrentUserItem), -1);
    for (const QComboBox *box : {model->userPulldown.box, static_cast<QComboBox *>(visible)}) {
        QCOMPARE(box->count(), 5);
        QCOMPARE(box->itemText(3), QStringLiteral("Select User"));
    }
    // Giving up the current user is not reported as a change of user; only the choice of Ann below
    // is.
    QCOMPARE(changed.count(), 0);

    emit visible->activated(0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), 0);
    QCOMPARE(users.currentIdx(), 0);
    QCOMPARE(model->userPulldown.box->itemText(3), QStringLiteral("Done"));
    QCOMPARE(visible->itemText(3), QStringLiteral("Done"));
    QCOMPARE(model->userPulldown.indexOfData(ToolbarUI::EditCurrentUserItem), 4);
    QCOMPARE(visible->itemText(4), QStringLiteral("Edit Current User"));
}

void TestToolbar::readOnlyUser()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    // The button is off after openTwoUsers(). Switching it on first makes sure that the disabled
    // state checked at the end comes from filterUserChanged().
    model->enableCloud(true);
    window->controller.userModel().userAt(1)->setCloudToken(QStringLiteral("token"), true);
    // The token was set directly on the user, so the toolbar is told to look at user 1 again. Both
    // the edit entry and the cloud button depend on the result.
    model->filterUserChanged(1);
    QCOMPARE(model->userPulldown.indexOfData(ToolbarUI::EditCurrentUserItem), -1);
    QVERIFY(!itemsOf(bar(window)->userPullDown()->popup()).contains("Edit Current User|102"));
    QVERIFY(!model->nubetaAction->isEnabled());
    QVERIFY(!bar(window)->shortcuts1()->segment(0)->isEnabled());
}

void TestToolbar::noUsersLeavesListAlone()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    const QStringList before = itemsOf(model->userPulldown.box);
    const QStringList visibleBefore = itemsOf(bar(window)->userPullDown()->popup());
    UserModel empty(nullptr);
    // A model without users must not clear the lists: both still show Ann and Bob afterwards,
    // exactly as recorded before the call.
    model->updateUsers(&empty);
    QCOMPARE(itemsOf(model->userPulldown.box), before);
    QCOMPARE(itemsOf(bar(window)->userPullDown()->popup()), visibleBefore);
}

void TestToolbar::addUserOpensTheForm()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    QComboBox *visible = bar(window)->userPullDown()->popup();
    // "Add User" and "Edit Current User" hand over to the window's user
    // commands, then the current user is chosen again in both lists.
    // Their forms are cancelled.
    for (int i = 0; i < 2; ++i)
        m_fixture->responder.answerWith([](QDialog *form) { form->reject(); });
    // The answers are queued beforehand because the forms open while activated() is being handled,
    // when this function can't act. One answer is needed per form, so a further command in this
    // list needs a further answer.
    for (int data : {int(ToolbarUI::AddUserItem), int(ToolbarUI::EditCurrentUserItem)}) {
        // Looked up anew in each pass, as handling a command may rebuild the list. With the usual
        // six items this gives 5 for "Add User" and then 4 for "Edit Current User".
        const int index = model->userPulldown.indexOfData(data);
        // A real choice moves the index before activated() is sent. Doing the same here gives the
        // code something to undo, so the return to index 1 is a real check.
        visible->setCurrentIndex(index);
        emit visible->activated(index);
        QCOMPARE(model->userPulldown.box->currentIndex(), 1);
        QCOMPARE(visible->currentIndex(), 1);
        QCOMPARE(window->controller.userModel().currentIdx(), 1);
    }
    QCOMPARE(m_fixture->responder.unexpectedCount(), 0);
    QCOMPARE(m_fixture->responder.seen().size(), 2);
    for (const auto &seen : m_fixture->responder.seen())
        QCOMPARE(seen.className, QStringLiteral("UserForm"));
}

void TestToolbar::emptyNameIsASeparator()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    QComboBox *visible = bar(window)->userPullDown()->popup();
    // Inserts at position 0 of the model's box, which passes the item on to the pop-up. The same
    // empty text stays an ordinary item with data 0 in the model but becomes a separator in the
    // pop-up.
    model->userPulldown.addItem(QString(), ToolbarUI::UserItem, 0);
    QVERIFY(isSeparator(visible, 0));
    QVERIFY(!isSeparator(model->userPulldown.box, 0));
    QCOMPARE(model->userPulldown.box->itemData(0, Qt::UserRole).toInt(), 0);
}

void TestToolbar::challenge()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    QComboBox *visible = bar(window)->challengePullDown()->popup();
    const QStringList texts = {"Challenge: Low",     "Challenge: Medium", "Challenge: High",
                               "Challenge: Highest", QString(),           "Set Default..."};
    for (const QComboBox *box : {model->challengePulldown, static_cast<QComboBox *>(visible)}) {
        QCOMPARE(box->count(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(box->itemText(i), texts.at(i));
        // Index 4 is the empty entry between the four levels and "Set Default...".
        QVERIFY(isSeparator(box, 4));
    }
    // Levels count from 1 and list positions from 0, so level 3 lands on index 2, and index 0
    // below reads back as level 1.
    window->toolbarActions->setChallenge(3);
    QCOMPARE(visible->currentIndex(), 2);
    QCOMPARE(model->getChallengePulldownIdx(), 2);
    QCOMPARE(window->toolbarActions->challengeLevel(), 3);
    // No activated() is needed here: the change of index alone carries the level back, unlike in
    // the user pop-up tests, which emit it.
    visible->setCurrentIndex(0);
    QCOMPARE(window->toolbarActions->challengeLevel(), 1);
}

// Each row sets one mode of the window and lists what stays usable in it. "idle" is the baseline
// with everything on, and the other rows differ from it in one or two inputs.
void TestToolbar::viewmodeStates_data()
{
    QTest::addColumn<int>("recording");
    QTest::addColumn<int>("lock");
    QTest::addColumn<int>("stopPhase");
    QTest::addColumn<bool>("separate");
    // Enabled tabs by id 0 session, 1 progress, 2 games, 3 assessment.
    QTest::addColumn<QString>("tabs");
    // Covers the user and challenge pop-ups and the user menu together, as they are switched alike
    // in these modes.
    QTest::addColumn<bool>("pulldowns");

    QTest::newRow("idle") << 0 << 0 << 0 << false << "0123" << true;
    QTest::newRow("recording in the session view") << 1 << 0 << 0 << false << "0" << false;
    // The games tab stays usable only while the games share the main window; with a separate
    // window the next row drops id 2 from the same recording mode.
    QTest::newRow("recording in the games view") << 2 << 0 << 0 << false << "02" << false;
    QTest::newRow("recording in the games view, separate window")
        << 2 << 0 << 0 << true << "0" << false;
    // Replay restricts the tabs just as recording does but leaves the pop-ups on, so the two
    // columns can't be derived from each other.
    QTest::newRow("replay in the session view") << 4 << 0 << 0 << false << "0" << true;
    QTest::newRow("replay in the games view") << 5 << 0 << 0 << false << "02" << true;
    QTest::newRow("stop requested") << 0 << 0 << 1 << false << "0" << false;
    // The first lock state restricts nothing, whereas states 2 to 4 leave the assessment tab alone
    // and switch the pop-ups off.
    QTest::newRow("lock 1") << 0 << 1 << 0 << false << "0123" << true;
    QTest::newRow("lock 2") << 0 << 2 << 0 << false << "3" << false;
    QTest::newRow("lock 3") << 0 << 3 << 0 << false << "3" << false;
    QTest::newRow("lock 4") << 0 << 4 << 0 << false << "3" << false;
}

void TestToolbar::viewmodeStates()
{
    QFETCH(int, recording);
    QFETCH(int, lock);
    QFETCH(int, stopPhase);
    QFETCH(bool, separate);
    QFETCH(QString, tabs);
    QFETCH(bool, pulldowns);

    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    // A reference, so the assignments below change the window's own mode. They do not refresh the
    // toolbar by themselves; onViewmodeStateChanged() does that and has to come last.
    Viewmode &mode = window->viewmode;
    mode.setRecording(Viewmode::Recording(recording));
    mode.assessmentLock = Viewmode::AssessmentLockState(lock);
    mode.stoppingState = stopPhase;
    mode.separateAppletWindow = separate;
    model->onViewmodeStateChanged(mode);

    MatrixWithStates *matrix = bar(window)->tab()->matrix();
    for (int id = 0; id < 4; ++id) {
        // Ids are single digits, so a search in the string is enough: "02" enables 0 and 2 and
        // leaves 1 and 3 disabled.
        const bool on = tabs.contains(QString::number(id));
        // The state is kept both in the model's tab and in the matrix that paints it. Checking the
        // two separately shows on which side a wrong state arises.
        QCOMPARE(model->tab(id)->info.state == ToolbarUI::StateNormal, on);
        QCOMPARE(matrix->buttonInfoFromButtonId(id).state != ToolbarUI::StateDisabled, on);
    }
    QCOMPARE(model->userPulldown.box->isEnabled(), pulldowns);
    QCOMPARE(bar(window)->userPullDown()->popup()->isEnabled(), pulldowns);
    QCOMPARE(model->challengePulldown->isEnabled(), pulldowns);
    QCOMPARE(bar(window)->challengePullDown()->popup()->isEnabled(), pulldowns);
    QCOMPARE(window->menuEnabled(Document::MenuUser), pulldowns);
    QCOMPARE(window->menuEnabled(Document::MenuGames), tabs.contains('2'));
    QCOMPARE(window->menuEnabled(Document::MenuProgress), tabs.contains('1'));
    QCOMPARE(window->menuEnabled(Document::MenuSession), tabs.contains('0'));
    QCOMPARE(window->menuEnabled(Document::MenuAssessment), tabs.contains('3'));
    // The tab buttons are never marked selected, so the separate games
    // window's entry follows no tab.
    QVERIFY(!window->menuEnabled(Document::MenuSeparate));
}

void TestToolbar::tabButton()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    PreferencesModel *prefs = m_fixture->app.preferences();
    QSignalSpy views(model, &ToolbarUI::viewModeChanged);

    // Disabling comes first so that the call below must be refused: no signal is sent and the
    // session view stays.
    model->enableTab(ToolbarUI::AssessmentTab, false);
    model->onTabButton(ToolbarUI::AssessmentTab);
    QCOMPARE(views.count(), 0);
    QCOMPARE(window->viewmode.widget(), Viewmode::SessionView);
    model->enableTab(ToolbarUI::AssessmentTab, true);

    model->onTabButton(ToolbarUI::ProgressTab);
    QCOMPARE(views.count(), 1);
    QCOMPARE(window->viewmode.widget(), Viewmode::ProgressView);
    QCOMPARE(bar(window)->tab()->matrix()->selectedButton(), int(ToolbarUI::ProgressTab));

    // Set to true so that the reset is visible. Going from progress to session writes false; the
    // same step from the games view further down leaves true in place.
    prefs->set(PrefStrings::NUBETA_IN_USE_AT_PROGRESS_END, true);
    model->onTabButton(ToolbarUI::SessionTab);
    QCOMPARE(views.count(), 2);
    QCOMPARE(window->viewmode.widget(), Viewmode::SessionView);
    QCOMPARE(prefs->get(PrefStrings::NUBETA_IN_USE_AT_PROGRESS_END), QVariant(false));

    // From a view other than progress the setting is left alone.
    prefs->set(PrefStrings::NUBETA_IN_USE_AT_PROGRESS_END, true);
    model->onTabButton(ToolbarUI::GamesTab);
    model->onTabButton(ToolbarUI::SessionTab);
    QCOMPARE(prefs->get(PrefStrings::NUBETA_IN_USE_AT_PROGRESS_END), QVariant(true));
    // Two views from before, plus games and session again, make four. The refused press at the
    // start added none.
    QCOMPARE(views.count(), 4);
}

void TestToolbar::matrixMapping()
{
    // Columns and ids are different orders: the first column on screen is progress (id 1) and the
    // second is session (id 0), while games and assessment keep their places.
    const int ids[] = {1, 0, 2, 3};
    for (int column = 0; column < 4; ++column) {
        QCOMPARE(MatrixWithStates::buttonIndexToButtonId(column), ids[column]);
        QCOMPARE(MatrixWithStates::buttonIdToIndex(ids[column]), column);
    }
    // An unknown id or column yields -1, which callers must check before using it as an index.
    for (int bad : {-1, 4, 255})
        QCOMPARE(MatrixWithStates::buttonIdToIndex(bad), -1);
    QCOMPARE(MatrixWithStates::buttonIndexToButtonId(4), -1);
    QCOMPARE(MatrixWithStates::buttonIndexToButtonId(-1), -1);

    MatrixWithStates matrix(nullptr);
    QCOMPARE(matrix.size(), QSize(216, 34));
    QCOMPARE(matrix.currentButton(), -1);
    QCOMPARE(matrix.prevButton(), 0);
    QCOMPARE(matrix.selectedButton(), 0);
    // Four columns share 216 pixels, so each is 54 wide and a border belongs to the column on its
    // right: x = 53 is still column 0 with id 1, x = 54 is already column 1 with id 0. The last
    // pixel is 215, and 216 hits nothing.
    const QList<QPair<int, int>> hits = {{0, 1}, {53, 1}, {54, 0}, {107, 0}, {108, 2}, {215, 3}};
    for (const auto &hit : hits)
        QCOMPARE(matrix.buttonFromPosition(QPoint(hit.first, 17), nullptr), hit.second);
    QCOMPARE(matrix.buttonFromPosition(QPoint(216, 17), nullptr), -1);
    float distance = -1;
    // Column 0 spans x from 0 to 53 and the height is 34, so (27, 17) is its centre and the
    // distance is 0. The second argument may be null when the distance isn't wanted, as above.
    QCOMPARE(matrix.buttonFromPosition(QPoint(27, 17), &distance), 1);
    QCOMPARE(distance, 0.0f);
    QCOMPARE(matrix.imageNameOfButtonId(0), QStringLiteral("tab_session-active"));
    ToolbarUI::ButtonInfo pressed = matrix.buttonInfoFromButtonId(3);
    pressed.state = ToolbarUI::StatePressed;
    // The state is kept inside the tag, and the image name is worked out from it, so storing the
    // changed info is enough to switch to the "-down" image.
    matrix.assignTagFromButtonInfo(pressed);
    QCOMPARE(matrix.imageNameOfButtonId(3), QStringLiteral("tab_assessment-down"));
}

// A tag packs a button's whole state into 32 bits: the id in the lowest byte, the state in the
// next, hover in bit 16, selected in bit 17 and the distance in the top byte. For example,
// 0x00020200 is id 0, state 2, selected, not hovered. Changing this layout means changing the
// expected tags here.
void TestToolbar::tagRoundTrip_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("hover");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<float>("distance");
    QTest::addColumn<uint>("tag");
    QTest::addColumn<float>("readBack");

    QTest::newRow("plain") << 2 << 0 << false << false << 0.0f << 0x00000002u << 0.0f;
    QTest::newRow("disabled") << 3 << 1 << false << false << 0.0f << 0x00000103u << 0.0f;
    QTest::newRow("pressed and selected") << 0 << 2 << false << true << 0.0f << 0x00020200u << 0.0f;
    QTest::newRow("distance without hover is not kept")
        << 1 << 0 << false << false << 0.5f << 0x00000001u << 0.0f;
    QTest::newRow("hover at the centre") << 1 << 0 << true << false << 0.0f << 0x00010001u << 0.0f;
    // The top byte is above 127: the tag is unsigned and keeps it.
    QTest::newRow("hover at the corner")
        << 0 << 0 << true << true << 1.0f << 0xff030000u << 255.0f / 256.0f;
    // Packing multiplies by 255 and cuts off: 0.5 gives 127.5, stored as 127 or 0x7f. Reading
    // divides by 256, giving about 0.496, so a distance comes back slightly smaller and 1 never
    // returns as exactly 1.
    QTest::newRow("hover halfway")
        << 2 << 0 << true << false << 0.5f << 0x7f010002u << 127.0f / 256.0f;
}

void TestToolbar::tagRoundTrip()
{
    QFETCH(int, id);
    QFETCH(int, state);
    QFETCH(bool, hover);
    QFETCH(bool, selected);
    QFETCH(float, distance);
    QFETCH(uint, tag);
    QFETCH(float, readBack);
    ToolbarUI::ButtonInfo info;
    info.buttonId = id;
    info.state = state;
    info.options.hover = hover;
    info.options.selected = selected;
    info.distance = distance;
    // The packing is compared by itself first, so that two matching errors in packing and
    // unpacking can't cancel out in the round trip below.
    QCOMPARE(MatrixWithStates::tagFromButtonInfo(info), quint32(tag));
    MatrixWithStates matrix(nullptr);
    matrix.assignTagFromButtonInfo(info);
    const ToolbarUI::ButtonInfo back = matrix.buttonInfoFromButtonId(id);
    QCOMPARE(back.buttonId, id);
    QCOMPARE(back.state, state);
    QCOMPARE(back.options.hover, hover);
    QCOMPARE(back.options.selected, selected);
    QCOMPARE(back.distance, readBack);
}

void TestToolbar::matrixPixels()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    MatrixWithStates *matrix = bar(window)->tab()->matrix();
    // Cell rectangles are in the matrix's coordinates but the picture is of the whole window, so
    // they are moved over. Positions are then used directly as image pixels, which presumes a
    // device pixel ratio of 1.
    const auto cellAt = [&](int id) {
        return QRect(matrix->mapTo(window, matrix->cellRect(id).topLeft()),
                     matrix->cellRect(id).size());
    };
    // A spot clear of the frames and of the centred image.
    const auto clearSpot = [&](int id) { return cellAt(id).topLeft() + QPoint(6, 17); };
    const auto grab = [&] { return window->grab().toImage(); };

    // The session tab is selected from the start: white with a 1-pixel frame.
    leave(matrix);
    QImage image = grab();
    const QRect session = cellAt(ToolbarUI::SessionTab);
    QCOMPARE(image.pixelColor(clearSpot(ToolbarUI::SessionTab)), QColor(Qt::white));
    QCOMPARE(image.pixelColor(session.left(), session.center().y()), QColor(170, 170, 170));
    QCOMPARE(image.pixelColor(session.left() + 1, session.center().y()), QColor(Qt::white));

    // Hovered and selected: a 3-pixel frame in the selected colour.
    moveMouse(matrix, matrix->cellRect(ToolbarUI::SessionTab).center());
    image = grab();
    for (int dx : {0, 1})
        QCOMPARE(image.pixelColor(session.left() + dx, session.center().y()),
                 QColor(170, 170, 170));
    // Four pixels in lies beyond the frame and shows the fill, which hover has changed from white
    // to 246.
    QCOMPARE(image.pixelColor(session.left() + 4, session.center().y()), QColor(246, 246, 246));

    // Hovered 15 pixels right of the progress tab's centre.
    const QRect progressCell = matrix->cellRect(ToolbarUI::ProgressTab);
    const QPoint centre(progressCell.x() + progressCell.width() / 2, progressCell.height() / 2);
    moveMouse(matrix, centre + QPoint(15, 0));
    // The distance is relative to a cell corner: 15 / sqrt(27 * 27 + 17 * 17) is about 0.470, and
    // times 255 that is 119.9, cut to 119.
    QCOMPARE(matrix->tagOfButtonId(ToolbarUI::ProgressTab) >> 24, 119u);
    QVERIFY(!matrix->buttonInfoFromButtonId(ToolbarUI::SessionTab).options.hover);
    const int alpha =
        MatrixWithStates::borderColorWith(matrix->buttonInfoFromButtonId(ToolbarUI::ProgressTab))
            .alpha();
    QCOMPARE(alpha, 136);
    image = grab();
    const QRect progress = cellAt(ToolbarUI::ProgressTab);
    QCOMPARE(image.pixelColor(clearSpot(ToolbarUI::ProgressTab)), QColor(246, 246, 246));
    // The frame is translucent and lies on the hover fill, so the expected colour is blended: red
    // 208, green 231 and blue 248, give or take 2.
    QVERIFY(near(image.pixelColor(progress.left() + 1, progress.center().y()),
                 over(QColor(175, 218, 250), 136, QColor(246, 246, 246))));
    image.save(screenshot(QStringLiteral("toolbar-hovered.png")));

    // Pressed without hover.
    leave(matrix);
    QTest::mousePress(matrix, Qt::LeftButton, Qt::NoModifier,
                      matrix->cellRect(ToolbarUI::GamesTab).center());
    image = grab();
    QCOMPARE(image.pixelColor(clearSpot(ToolbarUI::GamesTab)), QColor(184, 184, 184));
    QCOMPARE(matrix->imageNameOfButtonId(ToolbarUI::GamesTab), QStringLiteral("tab_games-down"));
    leave(matrix);

    // Disabled: the toolbar's own colour under a faint black wash.
    const QPoint spot = clearSpot(ToolbarUI::AssessmentTab);
    // The toolbar's colour is measured instead of fixed, and it must be taken before the tab is
    // disabled, while nothing covers that spot.
    const QColor toolbar = grab().pixelColor(spot);
    bar(window)->tab()->setEnabled(false, ToolbarUI::AssessmentTab);
    image = grab();
    QVERIFY2(near(image.pixelColor(spot), over(Qt::black, 15, toolbar)),
             qPrintable(image.pixelColor(spot).name() + " " + toolbar.name()));
}

void TestToolbar::matrixBehaviour()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    TabController *tabs = bar(window)->tab();
    MatrixWithStates *matrix = tabs->matrix();
    QSignalSpy views(model, &ToolbarUI::viewModeChanged);

    // A disabled tab ignores hover and press.
    tabs->setEnabled(false, ToolbarUI::GamesTab);
    // Comparing the whole tag afterwards covers state, hover, selection and distance in one check.
    const quint32 disabledTag = matrix->tagOfButtonId(ToolbarUI::GamesTab);
    const QPoint games = matrix->cellRect(ToolbarUI::GamesTab).center();
    moveMouse(matrix, games);
    QTest::mousePress(matrix, Qt::LeftButton, Qt::NoModifier, games);
    QTest::mouseRelease(matrix, Qt::LeftButton, Qt::NoModifier, games);
    QCOMPARE(matrix->tagOfButtonId(ToolbarUI::GamesTab), disabledTag);
    QCOMPARE(views.count(), 0);
    QCOMPARE(matrix->selectedButton(), int(ToolbarUI::SessionTab));
    // Enabling it again leaves the selection where it was.
    tabs->setEnabled(true, ToolbarUI::GamesTab);
    QCOMPARE(matrix->buttonInfoFromButtonId(ToolbarUI::GamesTab).state,
             int(ToolbarUI::StateNormal));
    QVERIFY(!matrix->buttonInfoFromButtonId(ToolbarUI::GamesTab).options.selected);
    QVERIFY(matrix->buttonInfoFromButtonId(ToolbarUI::SessionTab).options.selected);

    // Leaving the matrix during a press cancels it.
    const QPoint progress = matrix->cellRect(ToolbarUI::ProgressTab).center();
    QTest::mousePress(matrix, Qt::LeftButton, Qt::NoModifier, progress);
    QCOMPARE(matrix->buttonInfoFromButtonId(ToolbarUI::ProgressTab).state,
             int(ToolbarUI::StatePressed));
    // The left button stays held during this move, which makes it a drag out of the widget and not
    // a plain hover.
    moveMouse(matrix, QPoint(-20, 10), Qt::LeftButton);
    QCOMPARE(matrix->buttonInfoFromButtonId(ToolbarUI::ProgressTab).state,
             int(ToolbarUI::StateNormal));
    // The release comes after the press was cancelled, so it must neither report a tab nor change
    // the view.
    QTest::mouseRelease(matrix, Qt::LeftButton, Qt::NoModifier, QPoint(-20, 10));
    QCOMPARE(views.count(), 0);
    QCOMPARE(window->viewmode.widget(), Viewmode::SessionView);

    // A click selects and reports its tab.
    QTest::mouseClick(matrix, Qt::LeftButton, Qt::NoModifier, progress);
    QCOMPARE(views.count(), 1);
    QCOMPARE(window->viewmode.widget(), Viewmode::ProgressView);
    QCOMPARE(matrix->selectedButton(), int(ToolbarUI::ProgressTab));

    // A click made by the program reports like a mouse click.
    bar(window)->tabClicked(ToolbarUI::GamesTab);
    QCOMPARE(views.count(), 2);
    QCOMPARE(window->viewmode.widget(), Viewmode::AppletView);
    QCOMPARE(matrix->selectedButton(), int(ToolbarUI::GamesTab));
    QVERIFY(matrix->buttonInfoFromButtonId(ToolbarUI::GamesTab).options.selected);
    QVERIFY(!matrix->buttonInfoFromButtonId(ToolbarUI::ProgressTab).options.selected);
}

void TestToolbar::centred_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("980") << 980;
    QTest::newRow("1400") << 1400;
}

void TestToolbar::centred()
{
    QFETCH(int, width);
    Document *window = openTwoUsers();
    QVERIFY(window);
    window->resize(width, window->height());
    QWidget *matrix = bar(window)->tab()->view();
    // Resizing and the layout after it may take some passes of the event loop, hence the wait. At
    // width 980 the matrix must start near x = 490 - 108 = 382; one pixel of slack allows for
    // rounding.
    QVERIFY(KyTest::waitUntil([&] {
        const int centre = matrix->mapTo(window, QPoint(0, 0)).x() + matrix->width() / 2;
        return window->width() == width && std::abs(centre - width / 2) <= 1;
    }));
    QCOMPARE(matrix->width(), 216);
    QCOMPARE(matrix->height(), 34);
}

void TestToolbar::toolbarItems()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    // This search has to run before `labelled` is made below, as that object brings a second
    // toolbar with the same window as its parent.
    const QList<QToolBar *> bars = window->findChildren<QToolBar *>();
    QCOMPARE(bars.size(), 1);
    QToolBar *toolbar = bars.first();
    QCOMPARE(toolbar, bar(window)->toolbar());
    QCOMPARE(toolbar->objectName(), QStringLiteral("MacDocumentToolbar"));
    QVERIFY(!toolbar->isMovable());
    QCOMPARE(toolbar->contextMenuPolicy(), Qt::PreventContextMenu);
    QCOMPARE(window->toolBarArea(toolbar), Qt::TopToolBarArea);
    QStringList ids;
    for (QAction *action : toolbar->actions())
        ids << action->objectName();
    // Compares the order as well as the set, so a new toolbar item must be added to
    // defaultItemIdentifiers() in the matching place.
    QCOMPARE(ids, ToolbarController::defaultItemIdentifiers());
    QCOMPARE(ids.first(), QStringLiteral("UserPulldown"));
    QCOMPARE(bar(window)->item(QStringLiteral("UserPulldown"))->toolTip(),
             QStringLiteral("Choose someone"));
    QCOMPARE(bar(window)->item(QStringLiteral("ChallengePulldown"))->toolTip(),
             QStringLiteral("Select Challenge Level"));
    // Without the test server variable no label shows.
    QVERIFY(!window->toolbarActions->toolbarUI->testServerLabel());

    qputenv("KYTESTCLOUDSERVER", "1");
    ToolbarUI labelled(window);
    // The variable belongs to the process and would reach later tests. It is removed before the
    // first check, because a failing check leaves the function at once.
    qunsetenv("KYTESTCLOUDSERVER");
    QLabel *label = labelled.testServerLabel();
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("[Test Server]"));
    QToolBar *second = labelled.macToolbarFunctions()->controller()->toolbar();
    QCOMPARE(second->actions().first()->objectName(), QStringLiteral("TestServerLabel"));
    QCOMPARE(label->parentWidget(), second);
}

void TestToolbar::shortcutButtons()
{
    m_fixture->app.zidezuzAvailable = true;
    Document *window = openTwoUsers();
    QVERIFY(window);
    // openTwoUsers() leaves the cloud button off, and a disabled button ignores clicks, so the
    // first segment would not be tested at all.
    window->toolbarActions->toolbarUI->enableCloud(true);
    // What each segment's action shows, taken before and after its click.
    using Command = ApplicationWindow::Command;
    // Position i stands for segment i, in the order of `effects` below. The window pointers are
    // tested first because a window may not have been created yet.
    const auto shown = [&] {
        return QStringList{window->getNubeta() && window->getNubeta()->isVisible() ? "cloud" : "",
                           window->zidezuz && window->zidezuz->isVisible() ? "mandala" : "",
                           window->journal && window->journal->isVisible() ? "journal" : "",
                           window->toolbarActions->paneHolder->isVisibleTo(window) ? "inspector"
                                                                                   : "",
                           m_fixture->app.commands.count(Command::Library) ? "library" : "",
                           m_fixture->app.commands.count(Command::Help) ? "help" : ""};
    };
    // A local user has no cloud account: its segment shows no cloud window
    // and nothing else either.
    const QStringList effects = {"", "mandala", "journal", "inspector", "library", "help"};
    for (int segment = 0; segment < 6; ++segment) {
        // Segments run through both groups: 4, for example, is button 1 of the second group.
        ShortcutsController *group =
            segment < 3 ? bar(window)->shortcuts1() : bar(window)->shortcuts2();
        QCOMPARE(group->view()->objectName(),
                 segment < 3 ? QStringLiteral("Shortcuts1") : QStringLiteral("Shortcuts2"));
        QToolButton *button = group->segment(segment % 3);
        QVERIFY(button->isVisibleTo(window));
        // Taken before each click because earlier windows stay open. Only the clicked segment's
        // entry may differ afterwards, so a click that also triggers something else fails.
        QStringList expected = shown();
        if (!effects.at(segment).isEmpty())
            expected[segment] = effects.at(segment);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(shown(), expected);
    }
}

void TestToolbar::enableOperations_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("cloud") << 0;
    QTest::newRow("mandala") << 1;
    QTest::newRow("journal") << 2;
    QTest::newRow("inspector") << 3;
}

void TestToolbar::enableOperations()
{
    QFETCH(int, which);
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarUI *model = window->toolbarActions->toolbarUI;
    const std::function<void(bool)> operations[4] = {
        [&](bool on) { model->enableCloud(on); }, [&](bool on) { model->enableZidezuz(on); },
        [&](bool on) { model->enableJournal(on); }, [&](bool on) { model->enableInspector(on); }};
    // The order matches `operations` and the rows' numbers, which the check of which() confirms
    // for the row under test.
    KyToolbarAction *actions[4] = {model->nubetaAction, model->zidezuzAction, model->journalAction,
                                   model->inspectorAction};
    QCOMPARE(actions[which]->which(), which);
    QToolButton *button =
        (which < 3 ? bar(window)->shortcuts1() : bar(window)->shortcuts2())->segment(which % 3);
    // Whatever the initial state, this sequence forces a change in both directions.
    for (bool on : {false, true, false}) {
        operations[which](on);
        QCOMPARE(actions[which]->isEnabled(), on);
        QCOMPARE(button->isEnabled(), on);
    }
}

void TestToolbar::loginAndNoController()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarActions *actions = window->toolbarActions;
    QToolButton *cloud = bar(window)->shortcuts1()->segment(0);
    // The cloud button comes on only with the first argument true and the last false. The three
    // calls take it through off, on and off again.
    actions->onLogin(true, 0, QString(), true);
    QVERIFY(!cloud->isEnabled());
    actions->onLogin(true, 0, QString(), false);
    QVERIFY(cloud->isEnabled());
    actions->onLogin(false, 0, QString(), false);
    QVERIFY(!cloud->isEnabled());

    // Without a controller the calls below must do nothing and not crash. Reading the challenge
    // index then gives 0 even after level 3 was set, and the window's view stays at the session.
    MacToolbarFunctions none(nullptr, nullptr);
    QVERIFY(!none.controller());
    none.setChallengeLevel(3);
    none.tabClicked(ToolbarUI::GamesTab);
    none.setIsSelected(ToolbarUI::GamesTab, true);
    none.tabEnable(ToolbarUI::GamesTab, false);
    none.userlistAddItem(QStringLiteral("x"), 0, -1);
    none.userlistSetText(QStringLiteral("y"), 0);
    none.userlistSetIndex(0);
    none.userlistDeleteItem(0);
    none.userlistClear();
    none.setEnabled(0, false);
    none.userPulldownSetEnabled(false);
    none.challengePulldownSetEnabled(false);
    none.onViewmodeChange(&window->viewmode);
    QCOMPARE(none.getChallengePulldownIdx(), 0);
    QCOMPARE(window->viewmode.widget(), Viewmode::SessionView);
}

void TestToolbar::inspectorPane()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    ToolbarActions *actions = window->toolbarActions;
    QWidget *pane = window->findChild<QWidget *>(QStringLiteral("InspectorHandle"));
    QVERIFY(pane);
    QCOMPARE(pane, actions->paneHolder.data());
    QGridLayout *layout = window->getUi()->horizontalLayout;
    // The pane sits in the column to the right of the graphs, so showing it narrows them.
    QCOMPARE(layout->itemAtPosition(0, 1)->widget(), pane);
    QVERIFY(pane->findChild<QWidget *>(QStringLiteral("containerForInspectorHandle")));
    QVERIFY(pane->findChild<MyTabWidget *>(QStringLiteral("InspectorTab")));
    QVERIFY(!pane->isVisible());
    QCOMPARE(window->controller.inspector(), actions->inspector);

    QAction *menu = window->MenuOptionToAction(Document::MenuInspector);
    // Reads the setting through a QSettings object of its own, made anew for each call, so the
    // checks do not depend on what PreferencesModel reports.
    const auto stored = [] {
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merivo"),
                       QStringLiteral("kyrona"));
        return file.value(PrefStrings::INSPECTOR_AT_STARTUP);
    };
    actions->onInspectorClicked();
    QVERIFY(pane->isVisible());
    QCOMPARE(menu->text(), QStringLiteral("Hide Inspector"));
    QCOMPARE(stored().toBool(), true);
    const QImage image = window->grab().toImage();
    const QPoint inPane = pane->mapTo(window, QPoint(2, 3));
    QCOMPARE(image.pixelColor(inPane), QColor(0xEB, 0xEB, 0xEB));
    // The tabs stay in the middle of the window, not of the graphs.
    QWidget *tabs = bar(window)->tab()->view();
    QVERIFY(std::abs(tabs->mapTo(window, QPoint(0, 0)).x() + tabs->width() / 2 - 490) <= 1);
    image.save(screenshot(QStringLiteral("toolbar-inspector.png")));

    actions->onInspectorClicked();
    QVERIFY(!pane->isVisible());
    QCOMPARE(menu->text(), QStringLiteral("Show Inspector"));
    QCOMPARE(stored().toBool(), false);

    // Forbidden, a click changes nothing; allowed again, the wanted pane
    // comes back.
    actions->onInspectorClicked();
    // Whether the pane is wanted and whether it may be shown are kept apart. Forbidding hides it
    // but keeps the wish, so the menu still says "Hide Inspector", isInspectorShown() stays true
    // and the click in between toggles nothing.
    actions->setInspectorCanBeShownState(false);
    QVERIFY(!pane->isVisible());
    actions->onInspectorClicked();
    QCOMPARE(menu->text(), QStringLiteral("Hide Inspector"));
    QVERIFY(actions->isInspectorShown());
    actions->setInspectorCanBeShownState(true);
    QVERIFY(pane->isVisible());

    // A tab titled "Hide" hides the pane and goes back to the previous tab.
    MyTabWidget *pages = actions->tabWidget;
    // The indexes come from addTab() because the widget may already have pages. It also takes
    // ownership of the new pages.
    const int user = pages->addTab(new QWidget, QStringLiteral("User"));
    const int session = pages->addTab(new QWidget, QStringLiteral("Session"));
    const int hide = pages->addTab(new QWidget, QStringLiteral("Hide"));
    pages->setCurrentIndex(session);
    // The title decides, not the position. The switch is undone while it is being handled, so the
    // current page is already the session one when this returns.
    pages->setCurrentIndex(hide);
    QCOMPARE(pages->currentIndex(), session);
    QVERIFY(!pane->isVisible());
    QCOMPARE(actions->previousTab, session);
    // Previous-tab tracking continues while the pane is hidden, so this page becomes the one to
    // return to.
    pages->setCurrentIndex(user);
    QCOMPARE(actions->previousTab, user);
}

void TestToolbar::screenshots()
{
    Document *window = openTwoUsers();
    QVERIFY(window);
    QImage image = window->grab().toImage();
    QVERIFY(image.save(screenshot(QStringLiteral("toolbar-idle.png"))));
    window->viewmode.setRecording(Viewmode::RecordingSessionView);
    // Setting the mode alone changes nothing on screen; this call applies it to the tabs and
    // pop-ups before the second picture is taken.
    window->toolbarActions->toolbarUI->onViewmodeStateChanged();
    image = window->grab().toImage();
    QVERIFY(image.save(screenshot(QStringLiteral("toolbar-recording.png"))));
    // While recording only the session tab takes the mouse.
    MatrixWithStates *matrix = bar(window)->tab()->matrix();
    moveMouse(matrix, matrix->cellRect(ToolbarUI::ProgressTab).center());
    QVERIFY(!matrix->buttonInfoFromButtonId(ToolbarUI::ProgressTab).options.hover);
}

// Supplies main() with an application object and runs the slots. The .moc include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
