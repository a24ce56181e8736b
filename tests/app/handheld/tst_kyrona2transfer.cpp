// The handheld transfer dialog in a real document window offscreen, driven
// as a user would against the virtual handheld: its screens and their
// geometry, the transfer with its detail table and coherence bars, the
// messages that end it, the advanced sheet and the wipe, and the handheld's
// flash afterwards.
#include "document.h"
#include "documentcontroller.h"
#include "documentui.h"
#include "handheldwindowfixture.h"
#include "highdpi.h"
#include "kyccore.h"
#include "kymenuaction.h"
#include "kyrona2advanced.h"
#include "kyrona2transfer.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "usermodel.h"
#include "virtualsensorfixture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using HandheldTest::sessionOnDay;

namespace {

QString screenshot(const QString &name)
{
    // Saving an image does not create missing folders, so the folder is made first; mkpath() also
    // succeeds when it is already there.
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

template <typename T>
T *child(QWidget *dialog, const char *name)
{
    // The search goes through all descendants and gives null when either the object name or the
    // type does not match. Most callers use the result unchecked, so renaming a widget in the
    // dialog breaks the cases here.
    return dialog->findChild<T *>(QLatin1String(name));
}

QString infoText(QWidget *dialog)
{
    return child<QLabel>(dialog, "infoLabel")->text();
}

QPushButton *button(QWidget *dialog, QDialogButtonBox::ButtonRole role)
{
    // Buttons are found by role, not by text. Null means that the box holds no button of that
    // role, which several cases use to show that Cancel was taken away and not merely disabled.
    for (QAbstractButton *b : child<QDialogButtonBox>(dialog, "buttonBox")->buttons())
        if (child<QDialogButtonBox>(dialog, "buttonBox")->buttonRole(b) == role)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

void clickOk(QWidget *dialog)
{
    // A real press and release, which a disabled button ignores, unlike a call to a slot. The box
    // must hold an accept button at this point.
    QTest::mouseClick(button(dialog, QDialogButtonBox::AcceptRole), Qt::LeftButton);
}

// The dialog's first screen: the handheld read and the user list filled.
bool waitForFirstScreen(Kyrona2Transfer *dialog)
{
    // Being idle would not by itself show that the user list has been filled, so both are asked
    // for. The 30 s are a ceiling, not a delay.
    return KyTest::waitUntil(
        [&] { return !dialog->isBusy() && child<QComboBox>(dialog, "userCombo")->count() > 0; },
        30000);
}

// Each row's colour class in a grabbed bar: 'l', 'm', 'h' or '.' for the
// background, by the colour of its top row.
QString classes(const QImage &image, int y, const QColor &low, const QColor &medium,
                const QColor &high, int from, int to)
{
    // Pixels are compared exactly, so one that is off by a single step in one channel reads as
    // '.'. The column `to` is not included, and the result has to - from characters.
    QString out;
    for (int x = from; x < to; ++x) {
        const QRgb p = image.pixel(x, y);
        out += p == low.rgb() ? 'l' : p == medium.rgb() ? 'm' : p == high.rgb() ? 'h' : '.';
    }
    return out;
}

// The bars' colours, top row first.
const int lows[12][3] = {{253, 97, 82}, {255, 96, 84}, {255, 97, 86}, {254, 93, 83},
                         {244, 94, 77}, {239, 88, 81}, {226, 84, 74}, {210, 77, 70},
                         {194, 76, 62}, {192, 71, 63}, {191, 72, 64}, {197, 75, 64}};
// Row 0 of the three tables is also what transferWithDetailTable() looks for in the grabbed table,
// so a change of colour has to be made there too.
const int mediums[12][3] = {{77, 165, 255}, {80, 163, 255}, {80, 164, 252}, {75, 163, 252},
                            {74, 158, 248}, {75, 153, 238}, {69, 145, 223}, {66, 134, 207},
                            {63, 127, 199}, {55, 124, 189}, {62, 122, 194}, {63, 127, 198}};
const int highs[12][3] = {{50, 170, 81}, {52, 169, 78}, {51, 169, 81}, {48, 168, 78},
                          {47, 165, 79}, {46, 159, 71}, {43, 150, 72}, {43, 139, 65},
                          {40, 131, 64}, {34, 129, 61}, {38, 128, 56}, {41, 132, 62}};
// Sixty short sessions, one a day, all low, all medium or all high in turn:
// a conversion long enough to be met part way.
std::string sixtyShortSessions()
{
    // sessionOnDay() turns days 1 to 60 into dates from day 1 of month 1 to day 4 of month 3. No
    // two sessions share a date, which is why the cases can expect every converted one to be added
    // and none to be a duplicate.
    std::vector<KyTest::StoredSession> sessions;
    for (int i = 0; i < 60; ++i)
        sessions.push_back(sessionOnDay(i + 1, std::vector<int>(40, i % 3)));
    return KyTest::handheldDump(sessions);
}
} // namespace

// Qt Test runs init() before and cleanup() after each case and each of its data rows, so every run
// has a database and a window of its own. Most cases plug a virtual handheld, open the dialog,
// wait for its first screen and then press its buttons, checking the dialog, the database file and
// the handheld's flash.
class TstKyrona2Transfer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstScreenAndSheet();
    void newHandheld_data();
    void newHandheld();
    void transferWithDetailTable();
    void closingTheTableMidway();
    void syncUncheckedClosesUnread();
    void escapeOnTheFirstScreen();
    void messagesThatEndIt_data();
    void messagesThatEndIt();
    void unpluggedMidway();
    void cancelAStalledDump_data();
    void cancelAStalledDump();
    void cancelWhileConverting();
    void wipe_data();
    void wipe();
    void menuRunsTheDialog();
    void windowClosedWithDialogOpen();

    void coherenceBar_data();
    void coherenceBar();
    void coherenceBarAtDoubleScale();

private:
    Kyrona2Transfer *openDialog();

    std::unique_ptr<DocumentFixture> m_fixture;
    // Guarded, because the window can be deleted under the test, as windowClosedWithDialogOpen()
    // does on purpose.
    QPointer<Document> m_window;
    // Kept so that cases can query the file itself instead of trusting what the window reports.
    QString m_path;
};

void TstKyrona2Transfer::init()
{
    m_fixture = std::make_unique<DocumentFixture>();
    // The fixture's responder answers dialogs; the one under test has to be left to the cases,
    // which drive it themselves. The advanced sheet still goes to the responder through
    // answerWith().
    m_fixture->responder.leaveAlone(QStringLiteral("Kyrona2Transfer"));
    // Ada is the current user and Bo the second entry. Neither carries a handheld id, so a plugged
    // handheld starts out without an assigned user.
    m_path = HandheldTest::databaseWithUsers(
        *m_fixture, {{QStringLiteral("Ada"), QStringLiteral("Lovelace"), QString(), true},
                     {QStringLiteral("Bo"), QStringLiteral("Brook"), QString()}});
    QVERIFY(!m_path.isEmpty());
    m_window = m_fixture->open(m_path);
    QVERIFY(m_window);
    // Every case starts from the setting's default.
    m_fixture->app.preferences()->set(PrefStrings::DELETE_HANDHELD_SESSIONS_FLAG, true);
}

void TstKyrona2Transfer::cleanup()
{
    // SensorManager is a singleton that outlives the case, and wipe() shortens its interval to 5
    // ms. It is put back here, not at the end of wipe(), because a failed check returns from the
    // case early.
    SensorManager::getInstance()->setWipeRetryInterval(std::chrono::milliseconds(4000));
    m_fixture.reset();
}

Kyrona2Transfer *TstKyrona2Transfer::openDialog()
{
    auto *dialog = new Kyrona2Transfer(m_window);
    // The cases hold the dialog in a unique_ptr and read it after it has finished. Deleting itself
    // on close would leave them with a dangling pointer and a second delete.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // open() returns at once, where exec() would block, so the case can go on pressing buttons
    // while the event loop runs inside its waits.
    dialog->open();
    return dialog;
}

void TstKyrona2Transfer::firstScreenAndSheet()
{
    // Declared before the dialog so that it is destroyed after it: the dialog never outlives the
    // handheld it talks to.
    KyTest::VirtualHandheldPlug plug;
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    QCOMPARE(dialog->size(), QSize(625, 210));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Transfer Kyrona2 Sessions"));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(child<QWidget>(dialog.get(), "bottom")->geometry(), QRect(0, 160, 625, 50));
    QCOMPARE(child<QGroupBox>(dialog.get(), "groupBox")->geometry(), QRect(18, 50, 589, 107));
    QCOMPARE(child<QComboBox>(dialog.get(), "userCombo")->geometry(), QRect(80, 14, 180, 25));
    QCOMPARE(child<QLabel>(dialog.get(), "userLabel")->text(), QStringLiteral("Set User:"));
    QCOMPARE(child<QComboBox>(dialog.get(), "userCombo")->currentText(),
             QStringLiteral("Ada Lovelace"));
    QVERIFY(child<QCheckBox>(dialog.get(), "syncCheckBox")->isChecked());
    QVERIFY(child<QCheckBox>(dialog.get(), "deleteCheckBox")->isChecked());
    QVERIFY(!child<QLabel>(dialog.get(), "inUseLabel")->isVisible());
    QVERIFY(child<QWidget>(dialog.get(), "buttonBox")->isEnabled());
    QVERIFY(button(dialog.get(), QDialogButtonBox::AcceptRole)->isDefault());
    QImage first = dialog->grab().toImage();
    QVERIFY(first.save(screenshot(QStringLiteral("handheld-first-screen.png"))));

    // The advanced sheet of a handheld that no user carries.
    QSize sheetSize;
    QString sheetUser;
    QString sheetId;
    Qt::WindowModality modality = Qt::NonModal;
    // The answer is registered before the click because the sheet is answered during it. The
    // values are copied out and compared afterwards: a failed QVERIFY in here returns only from
    // the lambda, but then leaves sheetSize invalid and so fails the case below.
    m_fixture->responder.answerWith([&](QDialog *sheet) {
        auto *advanced = qobject_cast<Kyrona2Advanced *>(sheet);
        QVERIFY(advanced);
        sheetSize = advanced->size();
        sheetUser = advanced->userLabel()->text();
        sheetId = advanced->idLabel()->text();
        modality = advanced->windowModality();
        advanced->grab().save(screenshot(QStringLiteral("handheld-advanced-sheet.png")));
        advanced->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(child<QPushButton>(dialog.get(), "advancedButton"), Qt::LeftButton);
    QCOMPARE(sheetSize, QSize(607, 210));
    QCOMPARE(sheetUser, QStringLiteral("Current Kyrona2 Device User: No Assigned User"));
    QCOMPARE(sheetId, QStringLiteral("Kyrona2 ID: ") + HandheldTest::defaultIdText());
    QCOMPARE(modality, Qt::WindowModal);
    QVERIFY(!dialog->wipeFlag());
    // Back on the first screen, the wipe left unchecked.
    QCOMPARE(dialog->size(), QSize(625, 210));
    QVERIFY(child<QGroupBox>(dialog.get(), "groupBox")->isVisible());

    // Choosing another user binds the handheld to that user and makes it current.
    child<QComboBox>(dialog.get(), "userCombo")->setCurrentIndex(1);
    // Index 1 is Bo, the second user from init(). Setting the index in code emits
    // currentIndexChanged but not activated, so the binding checked here cannot depend on the
    // latter.
    UserModel &users = m_window->controller.userModel();
    QCOMPARE(users.getFirstAndLastNameOrEmail(users.currentIdx()), QStringLiteral("Bo Brook"));
    QCOMPARE(dialog->controller().assignedUser(), QStringLiteral("Bo Brook"));
    QCOMPARE(users.ptrUserAt(users.currentIdx())->syncId(), HandheldTest::defaultIdText());
}

void TstKyrona2Transfer::newHandheld_data()
{
    QTest::addColumn<bool>("refusesId");
    QTest::newRow("takes its id") << false;
    QTest::newRow("refuses its id") << true;
}

void TstKyrona2Transfer::newHandheld()
{
    QFETCH(bool, refusesId);
    CCoreSpace::VirtualHandheld::Config config;
    // A handheld without an id gets one written by the dialog's first read. Refusing feature 'w'
    // makes that write fail, which is the second data row.
    config.noId = true;
    if (refusesId)
        config.refuseFeatures = {'w'};
    KyTest::VirtualHandheldPlug plug(config);
    UserModel &users = m_window->controller.userModel();
    // Remembered so that the refused row can show that the user was not bound to an id the
    // handheld never took.
    const QString before = users.ptrUserAt(users.currentIdx())->syncId();
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    // Taken from the handheld, not from the dialog, so the comparison shows that the id stored
    // with the user is the one the device really holds.
    const QString written = HandheldTest::idText(plug.handheld->deviceId());
    if (!refusesId) {
        QVERIFY(!SensorManager::isNewDevice(written));
        QCOMPARE(users.ptrUserAt(users.currentIdx())->syncId(), written);
        QCOMPARE(child<QComboBox>(dialog.get(), "userCombo")->currentText(),
                 QStringLiteral("Ada Lovelace"));
        QCOMPARE(dialog->height(), 210);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        return;
    }
    QCOMPARE(users.ptrUserAt(users.currentIdx())->syncId(), before);
    QCOMPARE(infoText(dialog.get()),
             QStringLiteral("The handheld did not take its new id (Sensor Error: 111 Error "
                            "writing to Kyrona2 handheld)"));
    // The height tells the screens apart: 210 for the first screen, 110 for a message alone, 160
    // during and after a transfer, 370 with the detail table open.
    QCOMPARE(dialog->height(), 110);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    clickOk(dialog.get());
    QVERIFY(KyTest::waitForCount(finished, 1, 5000));
}

void TstKyrona2Transfer::transferWithDetailTable()
{
    // Three of twelve sessions are in the database already.
    std::vector<KyTest::StoredSession> sessions;
    // One session a day, so the twelve have different dates and only the three stored beforehand
    // can come out as duplicates.
    for (int i = 0; i < 12; ++i)
        sessions.push_back(sessionOnDay(i + 1, {2, 1, 0, 1, 2, 2}));
    // The table's duration follows the live intervals, not the samples: 30000 + 31500 = 61,500 ms
    // reads 01:01 further down. The hour is 1800 x 2000 = 3,600,000 ms and reads 60:00, as minutes
    // do not roll over into hours.
    sessions[4] = sessionOnDay(5, {2, 2, 2, 2}, {}, {30000, 31500});            // 61,500 ms
    sessions[5] = sessionOnDay(6, {0, 0, 0}, {}, std::vector<int>(1800, 2000)); // an hour
    // One sample at each level gives three equal shares of 33, and low takes the percent left over
    // so that they add up to 100.
    sessions[6] = sessionOnDay(7, {2, 1, 0});                                   // 34/33/33
    {
        // The first three sessions are stored by a controller without the dialog. The block ends
        // before the second handheld is plugged in, so that only one is present when the dialog
        // looks for it.
        CCoreSpace::VirtualHandheld::Config config;
        config.storedText = KyTest::handheldDump({sessions[0], sessions[1], sessions[2]});
        KyTest::VirtualHandheldPlug plug(config);
        Kyrona2TransferController controller(m_window);
        QVERIFY(HandheldTest::readDump(controller, false));
        int count = 0;
        QCOMPARE(int(controller.parseSessions(&count)), 1);
        // Reading without the delete flag and converting all three is enough here; their rows in
        // the database are what makes the dialog's run report duplicates.
        QCOMPARE(HandheldTest::convertAll(controller, count), 3);
        controller.closeDevice();
    }
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(sessions);
    KyTest::VirtualHandheldPlug plug(config);
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    clickOk(dialog.get());
    // Checked without a wait: the screen has to change within the click itself, before the event
    // loop runs again.
    QCOMPARE(infoText(dialog.get()), QStringLiteral("Transferring..."));
    QCOMPARE(dialog->height(), 160);
    QVERIFY(child<QLabel>(dialog.get(), "inUseLabel")->isVisible());
    // While the handheld is read only Cancel can be pressed.
    QVERIFY(!button(dialog.get(), QDialogButtonBox::AcceptRole)->isEnabled());
    QVERIFY(button(dialog.get(), QDialogButtonBox::RejectRole)->isVisible());
    QVERIFY(button(dialog.get(), QDialogButtonBox::RejectRole)->isEnabled());

    // Both conditions are needed: the count shows that the last record was converted, and not
    // being busy shows that the dialog has finished with the handheld as well.
    QVERIFY(KyTest::waitUntil(
        [&] { return !dialog->isBusy() && dialog->controller().processed() == 12; }, 60000));
    QCOMPARE(infoText(dialog.get()), QStringLiteral("12 Sessions Processed (3 Duplicates)"));
    QCOMPARE(child<QProgressBar>(dialog.get(), "progressBar")->value(), 100);
    QCOMPARE(dialog->height(), 160);
    // Duplicates count as processed but not as added: 12 - 3 = 9. With the three stored earlier
    // the file again holds 12 sessions.
    QCOMPARE(dialog->controller().added(), 9);
    QVERIFY(!button(dialog.get(), QDialogButtonBox::RejectRole));
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT count(*) FROM Session")),
             QStringLiteral("12"));
    // Every record is in the database: the handheld's copy went.
    QCOMPARE(plug.handheld->recordedLength(), 0u);

    auto *triangle = child<QCheckBox>(dialog.get(), "triangle");
    QVERIFY(triangle->isVisible());
    // Aimed near the top left corner, because a QCheckBox takes a press only where its style puts
    // the indicator and label, and the middle of the widget may lie outside that.
    QTest::mouseClick(triangle, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(triangle->isChecked());
    QCOMPARE(dialog->height(), 370);
    auto *table = child<QTableWidget>(dialog.get(), "table");
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->geometry(), QRect(18, 90, 589, 200));
    // The table is for reading only; its items can still be examined while it is disabled.
    QVERIFY(!table->isEnabled());
    QCOMPARE(table->rowCount(), 12);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"Date", "Time", "Duration", "Coherence", "Status"}));
    QStringList statuses;
    for (int r = 0; r < 12; ++r)
        statuses << table->item(r, 4)->text();
    QCOMPARE(statuses.count(QStringLiteral("Duplicate")), 3);
    // Rows follow the order of the dump, so the sessions stored beforehand fill the first three.
    QCOMPARE(statuses.mid(0, 3), QStringList({"Duplicate", "Duplicate", "Duplicate"}));
    QCOMPARE(statuses.count(QStringLiteral("Added")), 9);
    QCOMPARE(table->item(4, 2)->text(), QStringLiteral("01:01"));
    QCOMPARE(table->item(5, 2)->text(), QStringLiteral("60:00"));
    // The expected date is worked out from the session's own start time in the local zone, so the
    // check does not depend on the zone the test runs in.
    QCOMPARE(table->item(6, 0)->text(),
             QDateTime::fromSecsSinceEpoch(sessions[6].startTime()).date().toString(Qt::TextDate));
    // A brush made from an image reports black as its colour, so this tells the Coherence cell's
    // bar from a flat fill. The next two checks show the row tint: odd rows are pale blue, even
    // rows white.
    QCOMPARE(table->item(1, 3)->background().color(), QColor(Qt::black)); // a texture brush
    QCOMPARE(table->item(1, 0)->background().color(), QColor(239, 246, 254));
    QCOMPARE(table->item(2, 0)->background().color(), QColor(Qt::white));

    // The bar of row 6: 34 low, a gap, 33 medium, a gap, the rest high,
    // centred in an image as large as the row's Time cell, which the
    // Coherence cell paints as its background.
    const QImage shot = dialog->grab().toImage();
    QVERIFY(shot.save(screenshot(QStringLiteral("handheld-result-table.png"))));
    // These are the colours of the bar's top row, the only row sampled here; coherenceBar() checks
    // all twelve.
    const QColor low(253, 97, 82);
    const QColor medium(77, 165, 255);
    const QColor high(50, 170, 81);
    const QImage texture = table->item(6, 3)->background().textureImage();
    const QRect timeCell = table->visualItemRect(table->item(6, 1));
    QCOMPARE(texture.size(), timeCell.size());
    // The bar is 12 high and 100 wide. In a texture 18 high it starts at row (18 - 12) / 2 = 3,
    // with the same integer division for both directions.
    const int barTop = (texture.height() - 12) / 2;
    const int barLeft = (texture.width() - 100) / 2;
    // The gaps are taken from the share to their right, and both end up shortening the last one:
    // 34 + 1 + 33 + 1 + 31 = 100, so a high share of 33 shows only 31 columns.
    const QString bar = QString(34, 'l') + '.' + QString(33, 'm') + '.' + QString(31, 'h');
    QCOMPARE(classes(texture, barTop, low, medium, high, barLeft, barLeft + 100), bar);
    // On screen, in the cell's top bar row.
    const QRect cell = table->visualItemRect(table->item(6, 3));
    // The viewport is grabbed, not the table, because visualItemRect() gives viewport coordinates;
    // the header would shift them. right() is the last column inside the cell, hence the + 1 for
    // the end that classes() leaves out.
    const QImage viewport = table->viewport()->grab().toImage();
    const QString drawn =
        classes(viewport, cell.top() + barTop, low, medium, high, cell.left(), cell.right() + 1);
    // Only the part from the first gap onward is asked for, so the check holds even if the low
    // part is not drawn in full.
    QVERIFY2(drawn.contains(QLatin1Char('.') + QString(33, 'm') + '.' + QString(31, 'h')),
             qPrintable(drawn));

    QTest::mouseClick(triangle, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(dialog->height(), 160);
    QVERIFY(!table->isVisible());

    // The second OK leaves the result screen. The message changes within the click, and the dialog
    // finishes a little later, with code 0 although OK was pressed.
    clickOk(dialog.get());
    QCOMPARE(infoText(dialog.get()), QStringLiteral("Erasing Session Data from Handheld"));
    QCOMPARE(dialog->height(), 110);
    QVERIFY(KyTest::waitForCount(finished, 1, 5000));
    QCOMPARE(finished.first().first().toInt(), 0);
}

void TstKyrona2Transfer::closingTheTableMidway()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = sixtyShortSessions();
    KyTest::VirtualHandheldPlug plug(config);
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    // Cleared before OK, since the transfer takes the choice from the first screen; the stored
    // text and the preference are checked against it at the end.
    child<QCheckBox>(dialog.get(), "deleteCheckBox")->click();
    clickOk(dialog.get());
    auto *triangle = child<QCheckBox>(dialog.get(), "triangle");
    // Waits for the first record so that the table is opened while conversion is running and not
    // before it.
    QVERIFY(KyTest::waitUntil([&] { return dialog->controller().processed() > 0; }, 60000));
    triangle->click();
    QCOMPARE(dialog->height(), 370);
    QVERIFY(KyTest::waitUntil([&] { return dialog->controller().processed() > 5; }, 10000));
    triangle->click();
    // Guards the case itself: had all 60 been converted by now, closing and reopening the table
    // would no longer happen midway.
    QVERIFY(dialog->controller().processed() < 60);
    QCOMPARE(dialog->height(), 160);
    QVERIFY(!child<QTableWidget>(dialog.get(), "table")->isVisible());
    triangle->click();
    QVERIFY(KyTest::waitUntil([&] { return dialog->controller().processed() == 60; }, 60000));
    QVERIFY(KyTest::waitUntil([&] { return !dialog->isBusy(); }, 5000));
    auto *table = child<QTableWidget>(dialog.get(), "table");
    QCOMPARE(dialog->height(), 370);
    // Includes the rows converted while the table was hidden, which must not be missing when it is
    // shown again.
    for (int r = 0; r < 60; ++r)
        QCOMPARE(table->item(r, 4)->text(), QStringLiteral("Added"));
    // The delete box was cleared: the handheld keeps its sessions.
    QCOMPARE(plug.handheld->storedText(), config.storedText);
    // Destroyed here and not at the end of the scope, so that the preference is read after the
    // dialog has gone.
    delete dialog.release();
    QCOMPARE(m_fixture->app.preferences()->get(PrefStrings::DELETE_HANDHELD_SESSIONS_FLAG).toBool(),
             false);
}

void TstKyrona2Transfer::syncUncheckedClosesUnread()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump({sessionOnDay(1, {1, 2})});
    KyTest::VirtualHandheldPlug plug(config);
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // The delete box stays checked as init() left it. With nothing transferred the handheld still
    // has to keep its session, even though the closing message speaks of erasing.
    child<QCheckBox>(dialog.get(), "syncCheckBox")->click();
    clickOk(dialog.get());
    QVERIFY(KyTest::waitUntil(
        [&] {
            return infoText(dialog.get()) == QLatin1String("Erasing Session Data from Handheld");
        },
        2000));
    QVERIFY(KyTest::waitForCount(finished, 1, 5000));
    // Stronger than an empty Session table: the handheld was not even asked for its dump.
    QVERIFY(plug.handheld->dumpRequests().empty());
    QCOMPARE(plug.handheld->storedText(), config.storedText);
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT count(*) FROM Session")),
             QStringLiteral("0"));
}

void TstKyrona2Transfer::escapeOnTheFirstScreen()
{
    KyTest::VirtualHandheldPlug plug;
    {
        std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
        QVERIFY(waitForFirstScreen(dialog.get()));
        child<QCheckBox>(dialog.get(), "deleteCheckBox")->click();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QCOMPARE(infoText(dialog.get()), QStringLiteral("Cancelled, closing Kyrona2"));
        QCOMPARE(dialog->height(), 110);
        QVERIFY(KyTest::waitForCount(finished, 1, 5000));
        // The closing message has to stay for at least 100 ms and not vanish with the key press.
        QVERIFY(clock.elapsed() >= 100);
    }
    // The delete box's state survives the Cancel into the next dialog.
    std::unique_ptr<Kyrona2Transfer> again(openDialog());
    // Looked at before the first screen is ready: the box must have its stored state as soon as
    // the dialog opens, not only after the handheld was read.
    QVERIFY(!child<QCheckBox>(again.get(), "deleteCheckBox")->isChecked());
    QVERIFY(waitForFirstScreen(again.get()));
    QTest::keyClick(again.get(), Qt::Key_Escape);
}

void TstKyrona2Transfer::messagesThatEndIt_data()
{
    // The device column selects what is plugged in by plain text comparison. "none" matches no
    // branch of the test, so neither a sensor nor a handheld is created.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing plugged in") << "none"
                                        << "No Device Detected";
    QTest::newRow("the pulse sensor") << "sensor"
                                      << "Wrong device: USB Sensor, not Kyrona2 Handheld";
    QTest::newRow("no sessions") << "empty"
                                 << "No Sessions on handheld";
}

void TstKyrona2Transfer::messagesThatEndIt()
{
    QFETCH(QString, device);
    QFETCH(QString, text);
    std::unique_ptr<KyTest::VirtualSensorPlug> sensor;
    std::unique_ptr<KyTest::VirtualHandheldPlug> handheld;
    HandheldTest::CutShortSteps steps;
    // Declared after the steps and before the dialog, so destruction runs the right way round: the
    // dialog goes first, then the core's own steps are restored, then the object they replaced is
    // freed.
    HandheldTest::ScopedSteps scoped(&steps);
    if (device == QLatin1String("sensor")) {
        sensor = std::make_unique<KyTest::VirtualSensorPlug>(KyTest::VirtualSensorPlug::DirectOnly);
        // Makes CutShortSteps answer 0 for the start of the device, which leads the dialog to
        // report the wrong device.
        steps.sensorAnswers = true;
    } else if (device == QLatin1String("empty")) {
        // An empty handheld still passes the first screen, and its message comes only after OK.
        // The other two rows end in their message without a click.
        CCoreSpace::VirtualHandheld::Config config;
        config.storedText = KyTest::handheldDump({});
        handheld = std::make_unique<KyTest::VirtualHandheldPlug>(config);
    }
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    if (device == QLatin1String("empty")) {
        QVERIFY(waitForFirstScreen(dialog.get()));
        clickOk(dialog.get());
    }
    QVERIFY2(KyTest::waitUntil([&] { return infoText(dialog.get()) == text; }, 30000),
             qPrintable(infoText(dialog.get())));
    QVERIFY(KyTest::waitUntil([&] { return !dialog->isBusy(); }, 30000));
    QCOMPARE(dialog->height(), 110);
    QVERIFY(child<QLabel>(dialog.get(), "infoLabel")->isVisible());
    QVERIFY(!child<QGroupBox>(dialog.get(), "groupBox")->isVisible());
    // Cancel may be gone or just disabled, depending on how far the dialog got; either way OK is
    // the only way on.
    QVERIFY(!button(dialog.get(), QDialogButtonBox::RejectRole) ||
            !button(dialog.get(), QDialogButtonBox::RejectRole)->isEnabled());
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    clickOk(dialog.get());
    QCOMPARE(infoText(dialog.get()), QStringLiteral("Closing"));
    QVERIFY(KyTest::waitForCount(finished, 1, 5000));
}

void TstKyrona2Transfer::unpluggedMidway()
{
    std::vector<KyTest::StoredSession> sessions;
    // Twenty sessions of 200 samples make a dump long enough to be interrupted on its way.
    for (int i = 0; i < 20; ++i)
        sessions.push_back(sessionOnDay(i + 1, std::vector<int>(200, 1)));
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(sessions);
    KyTest::VirtualHandheldPlug plug(config);
    // A reference of its own keeps the handheld alive after RemoveAll(), so its flash can still be
    // examined.
    std::shared_ptr<CCoreSpace::VirtualHandheld> handheld = plug.handheld;
    // Unplugged, the dump stops arriving; the device core's stall follows.
    bool unplugged = false;
    HandheldTest::CutShortSteps steps;
    // Captured by reference: the polls pass through to the real core until the flag is set below.
    steps.stallWhen = [&] { return unplugged; };
    HandheldTest::ScopedSteps scoped(&steps);
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    clickOk(dialog.get());
    // Data has to be arriving before the handheld is removed; otherwise this would test a handheld
    // missing from the start.
    QVERIFY(
        KyTest::waitUntil([&] { return dialog->controller().device().syncPercent() > 0; }, 30000));
    CCoreSpace::VirtualDevices::RemoveAll();
    unplugged = true;
    QVERIFY(KyTest::waitUntil([&] { return !dialog->isBusy(); }, 30000));
    const int status = dialog->controller().device().syncStatus();
    // 1 is the status of a successful read, so the error text below must come from a real failure.
    QVERIFY(status != 1);
    QCOMPARE(infoText(dialog.get()), QStringLiteral("Kyrona2 Not Plugged In, Exiting: ") +
                                         KyCCore::devErrString(Merivo::ErrorType(status)));
    // A broken transfer must leave the flash alone. That is checked by what the handheld was sent,
    // by its content, and by the closes: neither 2 nor 3, the format close, may be among them.
    QCOMPARE(KyTest::featureSets(*handheld, 'E'), 0);
    QCOMPARE(handheld->storedText(), config.storedText);
    QVERIFY(!steps.closes.contains(2) && !steps.closes.contains(3));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    clickOk(dialog.get());
    QVERIFY(KyTest::waitForCount(finished, 1, 5000));
}

void TstKyrona2Transfer::cancelAStalledDump_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window close") << "close";
}

void TstKyrona2Transfer::cancelAStalledDump()
{
    QFETCH(QString, how);
    std::vector<KyTest::StoredSession> sessions;
    for (int i = 0; i < 20; ++i)
        sessions.push_back(sessionOnDay(i + 1, std::vector<int>(200, 1)));
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(sessions);
    // Half of the flash arrives, then nothing more and no error.
    config.stallFromChunk = uint32_t(config.storedText.size() / 55 / 2);
    KyTest::VirtualHandheldPlug plug(config);
    const uint32_t recorded = plug.handheld->recordedLength();
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    clickOk(dialog.get());
    // The dump must have been requested, some of it received and the dialog still be busy, or the
    // cancel would not meet a transfer in progress.
    QVERIFY(KyTest::waitUntil([&] { return !plug.handheld->dumpRequests().empty(); }, 30000));
    QVERIFY(
        KyTest::waitUntil([&] { return dialog->controller().device().syncPercent() > 0; }, 30000));
    QVERIFY(dialog->isBusy());

    QElapsedTimer clock;
    clock.start();
    // All three ways out have to end alike. close() returns false because the dialog turns down
    // the close and stays open to show the outcome.
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(button(dialog.get(), QDialogButtonBox::RejectRole), Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else
        QVERIFY(!dialog->close());
    // At once: neither the device core's 2,000 polls of 500 ms nor its close,
    // which waits about 2 s for a handheld that has stopped answering.
    QVERIFY(KyTest::waitUntil(
        [&] {
            return !dialog->isBusy() &&
                   infoText(dialog.get()) ==
                       QLatin1String("Transfer cancelled. The sessions stay on the handheld.");
        },
        5000));
    // The wait above allows 5 s while the limit is 1 s, so a slow answer fails with its measured
    // time instead of a bare timeout.
    const qint64 answered = clock.elapsed();
    qInfo("answered in %lld ms", answered);
    QVERIFY2(answered < 1000, qPrintable(QString::number(answered)));
    QVERIFY(!button(dialog.get(), QDialogButtonBox::RejectRole));
    // The close ends on its own; after it the handheld is asked for nothing
    // more.
    QVERIFY(SensorManager::getInstance()->closingAbandonedTransfer());
    QVERIFY(KyTest::waitUntil(
        [] { return !SensorManager::getInstance()->closingAbandonedTransfer(); }, 30000));
    const size_t requests = plug.handheld->dumpRequests().size();
    // Longer than two poll intervals of 500 ms, so a poll that was still scheduled would show up
    // as a further request.
    QTest::qWait(1200);
    QCOMPARE(plug.handheld->dumpRequests().size(), requests);
    QCOMPARE(plug.handheld->storedText(), config.storedText);
    QCOMPARE(plug.handheld->recordedLength(), recorded);
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT count(*) FROM Session")),
             QStringLiteral("0"));
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("PRAGMA integrity_check")),
             QStringLiteral("ok"));

    QSignalSpy finished(dialog.get(), &QDialog::finished);
    clickOk(dialog.get());
    QCOMPARE(infoText(dialog.get()), QStringLiteral("Closing"));
    QVERIFY(KyTest::waitForCount(finished, 1, 5000));
    // Compared again after the dialog has finished, because its delete box was left checked and
    // closing must not act on it.
    QCOMPARE(plug.handheld->storedText(), config.storedText);
}

void TstKyrona2Transfer::cancelWhileConverting()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = sixtyShortSessions();
    KyTest::VirtualHandheldPlug plug(config);
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    // The delete box stays checked: the cancel keeps the handheld's copies all
    // the same.
    QVERIFY(child<QCheckBox>(dialog.get(), "deleteCheckBox")->isChecked());
    clickOk(dialog.get());
    QVERIFY(KyTest::waitUntil([&] { return dialog->controller().processed() > 0; }, 60000));
    auto *triangle = child<QCheckBox>(dialog.get(), "triangle");
    // The table is opened during conversion so that the rows of unconverted sessions can be
    // checked after the cancel.
    QTest::mouseClick(triangle, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(KyTest::waitUntil([&] { return dialog->controller().processed() > 5; }, 10000));
    QTest::mouseClick(button(dialog.get(), QDialogButtonBox::RejectRole), Qt::LeftButton);
    QVERIFY(KyTest::waitUntil(
        [] { return !SensorManager::getInstance()->closingAbandonedTransfer(); }, 30000));
    // Read only once the close has ended. A value below 60 shows that the cancel really cut the
    // conversion short.
    const int processed = dialog->controller().processed();
    QVERIFY(processed < 60);
    QCOMPARE(infoText(dialog.get()),
             QStringLiteral("Transfer cancelled. The sessions stay on the handheld."));
    QVERIFY(!dialog->isBusy());
    // Lets the event loop run, so that a conversion step still queued would move the count and be
    // noticed.
    QTest::qWait(50);
    QCOMPARE(dialog->controller().processed(), processed);
    // The database began empty and the sixty sessions are all different, so the stored rows must
    // equal the processed count exactly.
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT count(*) FROM Session")),
             QString::number(processed));
    QCOMPARE(plug.handheld->storedText(), config.storedText);

    // Each record converted keeps its row; the others read that they did
    // not transfer, with nothing in their other columns.
    auto *table = child<QTableWidget>(dialog.get(), "table");
    QVERIFY(table && table->isVisible());
    for (int r = 0; r < 60; ++r) {
        if (r < processed) {
            QCOMPARE(table->item(r, 4)->text(), QStringLiteral("Added"));
            continue;
        }
        // The text stands in the first column alone; columns 1 to 4 have no item at all, not an
        // empty one.
        QCOMPARE(table->item(r, 0)->text(), QStringLiteral("Session did not transfer"));
        for (int c = 1; c < 5; ++c)
            QVERIFY2(!table->item(r, c), qPrintable(QStringLiteral("%1, %2").arg(r).arg(c)));
    }

    QSignalSpy finished(dialog.get(), &QDialog::finished);
    clickOk(dialog.get());
    QVERIFY(KyTest::waitForCount(finished, 1, 5000));
    QCOMPARE(plug.handheld->storedText(), config.storedText);
}

void TstKyrona2Transfer::wipe_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("erased") << false;
    QTest::newRow("refused") << true;
}

void TstKyrona2Transfer::wipe()
{
    QFETCH(bool, refused);
    // Set before the wipe starts. At the usual 4 s between attempts the refused row would run past
    // its 30 s wait after a handful of retries; cleanup() restores the interval.
    SensorManager::getInstance()->setWipeRetryInterval(std::chrono::milliseconds(5));
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump({sessionOnDay(1, {1, 2}), sessionOnDay(2, {2})});
    KyTest::VirtualHandheldPlug plug(config);
    HandheldTest::CutShortSteps steps;
    steps.refuseFormat = refused;
    HandheldTest::ScopedSteps scoped(&steps);
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    QVERIFY(waitForFirstScreen(dialog.get()));
    // Ticks the wipe box and accepts the sheet while the click on the advanced button is being
    // handled, so it must be registered first.
    m_fixture->responder.answerWith([](QDialog *sheet) {
        auto *advanced = qobject_cast<Kyrona2Advanced *>(sheet);
        advanced->wipeCheckBox()->setChecked(true);
        advanced->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(child<QPushButton>(dialog.get(), "advancedButton"), Qt::LeftButton);
    QVERIFY(dialog->wipeFlag());
    QVERIFY(child<QLabel>(dialog.get(), "warningLabel")->isVisible());
    QVERIFY(
        child<QLabel>(dialog.get(), "warningLabel")->text().startsWith("About to Wipe Device."));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    clickOk(dialog.get());
    QCOMPARE(infoText(dialog.get()), QStringLiteral("Wiping device"));
    if (!refused) {
        QVERIFY(KyTest::waitUntil(
            [&] { return infoText(dialog.get()) == QLatin1String("Finishing"); }, 30000));
        QVERIFY(KyTest::waitForCount(finished, 1, 5000));
        // A wipe has to clear the whole area, not just mark the recording as empty, so the length
        // alone would not be enough.
        QVERIFY(KyTest::erasedWholeArea(*plug.handheld));
        QCOMPARE(plug.handheld->recordedLength(), 0u);
        return;
    }
    QVERIFY(KyTest::waitUntil([&] { return !dialog->isBusy(); }, 30000));
    QCOMPARE(infoText(dialog.get()),
             QStringLiteral("Error wiping Kyrona2 (Sensor Error: 106 Failed to close session)"));
    // One first attempt plus the retries. CutShortSteps logs each close before refusing it, so its
    // list holds them all.
    QCOMPARE(steps.closes.count(3), SensorManager::kWipeRetries + 1);
    // After a failure the dialog must stay open with the error until OK is pressed.
    QCOMPARE(finished.size(), 0);
    QCOMPARE(plug.handheld->storedText(), config.storedText);
    clickOk(dialog.get());
    QVERIFY(KyTest::waitForCount(finished, 1, 5000));
}

// The window goes with the dialog open on its first screen: the dialog and
// its controller go with it, once each, while the window is whole.
void TstKyrona2Transfer::windowClosedWithDialogOpen()
{
    KyTest::VirtualHandheldPlug plug(CCoreSpace::VirtualHandheld::Config{});
    // A guarded plain pointer, not a unique_ptr, because the window owns the dialog here and
    // deletes it; a second owner would delete it twice.
    QPointer<Kyrona2Transfer> dialog = openDialog();
    QVERIFY(waitForFirstScreen(dialog));
    QVERIFY(m_window->getViewmode()->transferOpen);
    QPointer<Document> window = m_window;
    window->close();
    // Closing only starts the deletion, so the event loop is run until the window is gone. The
    // dialog must be gone by then too.
    QTRY_VERIFY(window.isNull());
    QVERIFY(dialog.isNull());
}

void TstKyrona2Transfer::menuRunsTheDialog()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump({sessionOnDay(3, {1, 2, 2})});
    KyTest::VirtualHandheldPlug plug(config);
    const int syncs = m_window->controller.cloud()->forceSyncRequests();
    bool transferred = false;
    bool flagged = false;
    // trigger() below does not return until the dialog has closed, so the steps run from a timer
    // that fires inside the dialog's event loop. Results go into plain flags, since a failed
    // QVERIFY here would return only from the lambda.
    QTimer::singleShot(0, [&] {
        auto *dialog = m_window->findChild<Kyrona2Transfer *>();
        if (!dialog || !waitForFirstScreen(dialog))
            return;
        flagged = m_window->getViewmode()->transferOpen;
        clickOk(dialog);
        transferred = KyTest::waitUntil([&] { return !dialog->isBusy(); }, 30000);
        // The second OK closes the result screen and so lets trigger() return.
        clickOk(dialog);
    });
    m_window->MenuOptionToAction(Document::MenuSyncKyrona2)->trigger();
    QVERIFY(transferred);
    QVERIFY(flagged);
    QVERIFY(!m_window->getViewmode()->transferOpen);
    QVERIFY(!m_window->findChild<Kyrona2Transfer *>());
    // Compared with the count taken before the menu was used: the whole run may ask the cloud for
    // exactly one sync.
    QCOMPARE(m_window->controller.cloud()->forceSyncRequests(), syncs + 1);
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT count(*) FROM Session")),
             QStringLiteral("1"));
}

// The high share is never passed; it is what low and medium leave of 100. The expected strings
// name each column of one bar row from x = 0 to the cell's width.
void TstKyrona2Transfer::coherenceBar_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("medium");
    QTest::addColumn<QString>("columns");
    QTest::newRow("34 33 33") << 100 << 34 << 33
                              << QString(34, 'l') + '.' + QString(33, 'm') + '.' + QString(31, 'h');
    // Both gaps are drawn even when low and medium are 0, so all high shows 98 columns. With all
    // low the gaps fall beyond the bar's end and all 100 columns stay low.
    QTest::newRow("all high") << 100 << 0 << 0 << QStringLiteral("..") + QString(98, 'h');
    QTest::newRow("all low") << 100 << 100 << 0 << QString(100, 'l');
    // A wide cell centres the bar and keeps one percent a pixel.
    QTest::newRow("wide cell") << 120 << 50 << 50
                               << QString(10, '.') + QString(50, 'l') + '.' + QString(49, 'm') +
                                      QString(10, '.');
    // A narrow cell scales the shares and shows what fits.
    // A narrow cell scales the shares but still centres a bar of full width,
    // so only its right half falls inside.
    QTest::newRow("narrow cell") << 50 << 50 << 50 << '.' + QString(24, 'm') + QString(25, '.');
}

void TstKyrona2Transfer::coherenceBar()
{
    QFETCH(int, width);
    QFETCH(int, low);
    QFETCH(int, medium);
    QFETCH(QString, columns);
    std::unique_ptr<Kyrona2Transfer> dialog(openDialog());
    const QColor odd(239, 246, 254);
    const int height = 18;
    // The narrow row worked through: the bar starts at (50 - 100) / 2 = -25 and each share scales
    // to 50 x 50 / 100 = 25. Low covers -25 to -1, out of sight; the gap falls on column 0, medium
    // on 1 to 24, and the rest is background.
    const QImage bar = dialog->coherenceBar(width, height, low, medium, odd);
    QCOMPARE(bar.size(), QSize(width, height));
    // With a height of 18 the bar fills rows 3 to 14. Rows 0, 2, 15 and 17 are then checked as
    // background, the two nearest ones catching a bar that is a row too high or too low.
    const int top = (height - 12) / 2;
    for (int b = 0; b < 12; ++b) {
        const QColor l(lows[b][0], lows[b][1], lows[b][2]);
        const QColor m(mediums[b][0], mediums[b][1], mediums[b][2]);
        const QColor h(highs[b][0], highs[b][1], highs[b][2]);
        QCOMPARE(classes(bar, top + b, l, m, h, 0, width), columns);
    }
    // Outside the bar's rows, the row's background.
    for (int y : {0, top - 1, top + 12, height - 1})
        for (int x = 0; x < width; ++x)
            QCOMPARE(bar.pixel(x, y), odd.rgb());
    // Ends the dialog that openDialog() left open before the unique_ptr destroys it.
    dialog->done(0);
}

void TstKyrona2Transfer::coherenceBarAtDoubleScale()
{
    HighDPIEngine engine(200);
    HighDPIEngine *previous = highDPIengine;
    // The global engine is replaced only while the dialog is constructed, which is when the layout
    // values are taken. It is put back at once, because the replacement lives on this function's
    // stack.
    highDPIengine = &engine;
    std::unique_ptr<Kyrona2Transfer> dialog(new Kyrona2Transfer(m_window));
    highDPIengine = previous;
    // Twice the values at normal scale: 12 becomes 24 and 625 becomes 1250.
    QCOMPARE(dialog->layoutValues().barHeight, 24);
    QCOMPARE(dialog->layoutValues().width, 1250);
    const QImage bar = dialog->coherenceBar(200, 30, 100, 0, Qt::white);
    // Each of the twelve colours fills two rows.
    const int top = (30 - 24) / 2;
    // The bar starts at row (30 - 24) / 2 = 3, and r / 2 gives rows 3 and 4 the first colour, 5
    // and 6 the second. Column 50 of 200 lies inside a bar that is all low, away from the gaps.
    for (int r = 0; r < 24; ++r)
        QCOMPARE(QColor(bar.pixel(50, top + r)),
                 QColor(lows[r / 2][0], lows[r / 2][1], lows[r / 2][2]));
    QCOMPARE(QColor(bar.pixel(50, top - 1)), QColor(Qt::white));
    QCOMPARE(QColor(bar.pixel(50, top + 24)), QColor(Qt::white));
    dialog->done(0);
}

// Supplies main() with a QApplication. The test class is declared in a source file, not in a
// header, so its generated meta-object code has to be included after it.
QTEST_MAIN(TstKyrona2Transfer)
#include "tst_kyrona2transfer.moc"
