/*
 * Drives the Challenge dialog inside a fixture window and checks its layout, the radio button it
 * opens with, and what each way of closing leaves behind. Because exec() blocks, the closing tests
 * first hand the fixture's responder a callback that clicks in the shown dialog, then compare what
 * exec() returns. The same outcome is looked up in the user object and in the stored user column,
 * while a signal spy counts the updates sent by the user model.
 */
#include "challenge.h"
#include "panesfixture.h"
#include "userclass.h"

#include <QSignalSpy>
#include <QtTest>

class TestChallenge : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the
    // slot of the same name without it.
    void form();
    void opensWithLevel_data();
    void opensWithLevel();
    void okStoresLevel_data();
    void okStoresLevel();
    void cancelAndEscape_data();
    void cancelAndEscape();
};

void TestChallenge::form()
{
    PanesFixture f;
    // A failed QVERIFY returns at once, so the uses of f.window below never meet a null pointer.
    QVERIFY(f.window);
    Challenge dialog(f.window->getDocumentController()->clientTable(), f.users(), 3, f.window);
    QCOMPARE(dialog.objectName(), QStringLiteral("ChallengeClass"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Challenge Level"));
    QCOMPARE(dialog.size(), QSize(240, 230));
    // Equal minimum and maximum sizes keep the user from resizing the dialog.
    QCOMPARE(dialog.minimumSize(), QSize(240, 230));
    QCOMPARE(dialog.maximumSize(), QSize(240, 230));
    QCOMPARE(dialog.baseSize(), QSize(240, 230));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QVERIFY(dialog.isModal());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.ui.label_4->text(), QStringLiteral("Default setting for current user"));
    QCOMPARE(dialog.ui.label_4->geometry(), QRect(20, 10, 201, 17));
    QCOMPARE(dialog.ui.cancelOkBox->geometry(), QRect(20, 170, 164, 32));
    QCOMPARE(dialog.ui.cancelOkBox->standardButtons(),
             QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(dialog.ui.widget->geometry(), QRect(50, 30, 111, 111));
    QCOMPARE(dialog.ui.verticalLayout->spacing(), 6);
    QCOMPARE(dialog.ui.verticalLayout->contentsMargins(), QMargins(11, 11, 11, 11));
    const QList<QRadioButton *> order = {dialog.ui.radioButton, dialog.ui.radioButton_2,
                                         dialog.ui.radioButton_3, dialog.ui.radioButton_4};
    const QStringList labels = {"4-Highest", "3-High", "2-Medium", "1-Low"};
    // The layout runs from the highest level down while the button numbers go up: radioButton is
    // level 4 at index 0, radioButton_4 is level 1 at index 3.
    for (int i = 0; i < order.size(); ++i) {
        QCOMPARE(order.at(i)->text(), labels.at(i));
        QCOMPARE(dialog.ui.verticalLayout->indexOf(order.at(i)), i);
        QCOMPARE(order.at(i)->font().pixelSize(), 13);
        QCOMPARE(order.at(i)->palette().color(QPalette::WindowText), QColor(0x33, 0x33, 0x33));
    }
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(saveScreenshot(dialog.grab().toImage(), QStringLiteral("challenge-dialog.png")));
}

void TestChallenge::opensWithLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("checked");
    QTest::newRow("1") << 1 << "1-Low";
    QTest::newRow("2") << 2 << "2-Medium";
    QTest::newRow("3") << 3 << "3-High";
    QTest::newRow("4") << 4 << "4-Highest";
    // Levels outside 1 to 4 must open with no button checked; an empty string stands for that.
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("5") << 5 << QString();
}

void TestChallenge::opensWithLevel()
{
    QFETCH(int, level);
    QFETCH(QString, checked);
    PanesFixture f;
    QVERIFY(f.window);
    Challenge dialog(nullptr, f.users(), level, f.window);
    // Gathering every checked button makes the test fail for a second checked button as well as
    // for a wrong one.
    QStringList on;
    for (QRadioButton *button : dialog.findChildren<QRadioButton *>())
        if (button->isChecked())
            on << button->text();
    QCOMPARE(on, checked.isEmpty() ? QStringList() : QStringList({checked}));
}

void TestChallenge::okStoresLevel_data()
{
    QTest::addColumn<int>("opened");
    QTest::addColumn<QString>("choice"); // empty: Ok without a change
    QTest::addColumn<int>("result");
    QTest::newRow("3 kept") << 3 << QString() << 3;
    QTest::newRow("3 to 1-Low") << 3 << "1-Low" << 1;
    QTest::newRow("1 to 4-Highest") << 1 << "4-Highest" << 4;
    // Ok with no button checked stores the level the dialog was opened with, here 0.
    QTest::newRow("none chosen keeps 0") << 0 << QString() << 0;
}

void TestChallenge::okStoresLevel()
{
    QFETCH(int, opened);
    QFETCH(QString, choice);
    QFETCH(int, result);
    PanesFixture f;
    QVERIFY(f.window);
    // A time far in the past, so that the later check on updated() can only pass if Ok renewed it.
    f.user()->setUpdated(1000);
    QSignalSpy stored(f.users(), &UserModel::updateUserSignal);
    Challenge dialog(nullptr, f.users(), opened, f.window);
    // Has to be set before exec(), which does not return until the dialog closes. Capturing by
    // reference works because dialog and choice outlive that call.
    f.responder.answerWith([&](QDialog *shown) {
        QCOMPARE(shown, static_cast<QDialog *>(&dialog));
        // An empty choice matches no button text, so such rows go straight to Ok.
        for (QRadioButton *button : shown->findChildren<QRadioButton *>())
            if (button->text() == choice)
                button->click();
        dialog.ui.cancelOkBox->button(QDialogButtonBox::Ok)->click();
    });
    // Taken before the dialog runs. Times are whole seconds, so an update within the same second
    // is equal, hence >= below.
    const time_t before = std::time(nullptr);
    // After Ok, exec() returns the chosen level rather than QDialog::Accepted: opening at 3 and
    // picking 1-Low gives 1.
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(dialog.level, result);
    QCOMPARE(f.user()->defaultChallenge(), result);
    QVERIFY(f.user()->updated() >= before);
    // One update is sent even when the level did not change, as in the row "3 kept".
    QCOMPARE(stored.count(), 1);
    QCOMPARE(f.storedUserColumn(QStringLiteral("DefaultChallengeLevel")), QString::number(result));
}

void TestChallenge::cancelAndEscape_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<int>("result");
    QTest::newRow("Cancel") << false << -1;
    // Escape yields 0, the value of QDialog::Rejected. Ok on a dialog opened at 0 returns 0 too,
    // so the return value alone does not tell the two apart.
    QTest::newRow("Escape") << true << 0;
}

void TestChallenge::cancelAndEscape()
{
    QFETCH(bool, escape);
    QFETCH(int, result);
    PanesFixture f;
    QVERIFY(f.window);
    f.user()->setDefaultChallenge(2);
    f.user()->setUpdated(1000);
    // Read after the setters, and the spy is made after them too, so that only the dialog's own
    // effects are compared and counted.
    const QString storedBefore = f.storedUserColumn(QStringLiteral("DefaultChallengeLevel"));
    QSignalSpy stored(f.users(), &UserModel::updateUserSignal);
    Challenge dialog(nullptr, f.users(), 2, f.window);
    f.responder.answerWith([&](QDialog *shown) {
        // Picks 4-Highest first, so that leaving the dialog has a real change to discard.
        dialog.ui.radioButton->click();
        if (escape)
            QTest::keyClick(shown, Qt::Key_Escape);
        else
            dialog.ui.cancelOkBox->button(QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(f.user()->defaultChallenge(), 2);
    // The time must stay at 1000: a discarded dialog does not count as an update of the user.
    QCOMPARE(f.user()->updated(), time_t(1000));
    QCOMPARE(stored.count(), 0);
    QCOMPARE(f.storedUserColumn(QStringLiteral("DefaultChallengeLevel")), storedBefore);
}

QTEST_MAIN(TestChallenge)
#include "tst_challenge.moc"
