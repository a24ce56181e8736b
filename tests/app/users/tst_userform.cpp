/*
 * Drives a user profile dialog against a fake cloud service and a database filled by a fixture. A
 * test opens the fixture with stored people, asks it for a form by person index (-1 for a new
 * user) and mode, types and clicks, then compares the page, state, message, service requests and
 * table rows. Pages follow from the connection test: a good answer leads to the cloud questions,
 * while an abandoned or failed one leads to local editing. Table-driven tests name a scenario that
 * is played first and checked by shared code after it. The people, the prompt setting and the fake
 * service's accounts have to be in place before the form that depends on them.
 */
#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "formatting.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "userformfixture.h"
#include "usermodel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QtTest>

using Behaviour = KyTest::FakeCloud::Behaviour;
using Person = UserFormFixture::Person;

namespace {

// The first person in the lists given to open(), so index 0 in form() and idOf(). The unset
// members leave a local user without a birth date, which the birth date test and the "Update
// local" page rely on.
const Person kAda{QStringLiteral("Ada"), QStringLiteral("Lovelace"),
                  QStringLiteral("ada@example.org")};
// Index 1 when stored after kAda. The true makes this a cloud user, whose page opens with the
// e-mail disabled and whose changes go to the service. The birth date is packed as year * 10000 +
// month * 100 + day: 1906 * 10000 + 12 * 100 + 9 = 19061209, which the form shows as QDate(1906,
// 12, 9).
const Person kGrace{QStringLiteral("Grace"),
                    QStringLiteral("Hopper"),
                    QStringLiteral("grace@example.org"),
                    true,
                    19061209,
                    UserClass::Female};

// The labels and fields the form shows, top to bottom.
QList<QWidget *> visibleRows(const UserForm *form, bool labels)
{
    // A reference to the form's widget pointers. Read it afresh after a page change, or keep the
    // reference and not the pointers, because widgets come and go with the pages.
    const UserForm::Form &f = form->form();
    QList<QWidget *> rows;
    // Both dob and dobEdit are listed as fields. They share one row and take turns being visible,
    // so the visible fields still pair up one to one with the visible labels.
    const QList<QWidget *> all =
        labels ? QList<QWidget *>{f.emailLabel, f.firstNameLabel, f.lastNameLabel,
                                  f.dobLabel,   f.genderLabel,    f.passwordLabel}
               : QList<QWidget *>{f.email,   f.firstName, f.lastName, f.dob,
                                  f.dobEdit, f.gender,    f.password};
    // A pointer is null while the page has not built that widget, so it is tested before
    // isVisible(). A widget of a hidden form also counts as not visible, so the form must be
    // showing when this is called.
    for (QWidget *widget : all) {
        if (widget && widget->isVisible())
            rows.append(widget);
    }
    // The list above has a fixed order, but pages place the e-mail first or last. Sorting by y
    // gives the order on screen, so the comparison with the expected labels also checks the order.
    // Shown rows lie at different heights, so ties do not matter.
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return rows;
}

// Gives an empty string while the form has no title label, so a comparison fails with readable
// text instead of reading through a null pointer.
QString title(const UserForm *form)
{
    return form->form().title ? form->form().title->text() : QString();
}

void saveShot(UserForm *form, const QString &name)
{
    // mkpath() also succeeds when the directory is already there. KY_SCREENSHOT_DIR has to be a
    // string literal macro, since it is joined to "/" at compile time.
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    // QVERIFY returns from this helper alone. A failed save marks the running test as failed, but
    // the caller goes on with its next line.
    QVERIFY(form->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/") + name));
}

// Sets the "AlwaysPromptNubeta" setting the form reads for new users.
void setPrompt(UserFormFixture &fixture, bool prompt)
{
    // Takes effect for forms made afterwards, so call it before fixture.form().
    fixture.app().preferences()->set(PrefStrings::ALWAYS_PROMPT_NUBETA, prompt);
}

// A new user in Automatic mode with the prompt on: the intro question, and
// on "Yes" the e-mail page.
UserForm *toEmailPage(UserFormFixture &fixture)
{
    // The prompt has to be on before the form is made. With it off, a new user in Automatic mode
    // goes straight to NewLocal and there is no question to answer.
    setPrompt(fixture, true);
    fixture.controller()->addingNewUser(1);
    UserForm *form = fixture.form(-1, UserForm::Automatic);
    // QVERIFY cannot be used here, because it expands to a plain return and this function returns
    // a pointer. A wrong page gives nullptr instead, and the caller checks that before using the
    // form.
    if (form->state() != UserForm::Intro || form->page() != UserForm::FormPage)
        return nullptr;
    // "Yes" is already chosen when the question opens, so pressing the main button is enough. The
    // form's state stays Intro on the e-mail page; it changes once the address has been looked up.
    UserFormFixture::click(form->form().mainButton);
    return form->page() == UserForm::EmailPage ? form : nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot with the suffix
// _data first to fill the table for its namesake. The class has no members: each test builds its
// own fixture, so rows and tests do not depend on what an earlier one stored.
class TestUserForm : public QObject
{
    Q_OBJECT
private slots:
    void geometry_data();
    void geometry();
    void slowConnectionPage();
    void birthDateLine();
    void noProfileLabelsWithoutProfileRows();
    void transitions_data();
    void transitions();
    void messages_data();
    void messages();
    void validEmail_data();
    void validEmail();
    void unchangedUpdateDoesNothing();
    void restoredValuesSaveAfterRefusal();
    void sameNamesOtherEmail();
    void passwordLength_data();
    void passwordLength();
    void cloudUserEmailSwitchesToUpdate();
    void replyOutsideWaitIgnored();
    void resultLogLine();
    void slowTestThenCancel_data();
    void slowTestThenCancel();
    void loginResultEndsTest();
    void cancelStoresCurrentUser();
    void lateServiceReportConnectsOnce();
    void messageIsPlainText();
    void queries();
    void failedInsertAddsNoUser();
    void passwordStaysInMemory();
    void screenshots();
};

void TestUserForm::geometry_data()
{
    // The row's page name is matched as a plain string in geometry(). A name without a branch
    // there leaves the form null and fails at the check after the chain.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QSize>("size");
    // The y of the first label, or -1 for a page without rows. The -1 is not used in a comparison,
    // because the loop over the labels then runs zero times.
    QTest::addColumn<int>("firstLabelY");
    QTest::addColumn<QStringList>("labels");

    // The asterisk marks a required field, and its place differs by page. A local profile shows
    // the e-mail last and without an asterisk; the cloud pages put it first.
    const QStringList local{"First Name:*",
                            "Last Name:", "Date of Birth:", "Gender:", "e-mail Address:"};
    QTest::newRow("Intro") << "Intro" << QSize(480, 220) << -1 << QStringList();
    QTest::newRow("NewLocal") << "NewLocal" << QSize(477, 325) << 90 << local;
    QTest::newRow("Update local") << "Update local" << QSize(477, 325) << 60 << local;
    // The first row starts at 90 here and at 60 for a local user, which leaves room for the
    // two-line subtitle about editing at the web address. With five rows the last label is at 90 +
    // 38 * 4 = 242.
    QTest::newRow("Update cloud") << "Update cloud" << QSize(477, 325) << 90
                                  << QStringList{"e-mail Address:", "First Name:*",
                                                 "Last Name:", "Date of Birth:", "Gender:"};
    QTest::newRow("EmailPage") << "EmailPage" << QSize(477, 140) << 60
                               << QStringList{"e-mail Address:"};
    QTest::newRow("CreateAccount") << "CreateAccount" << QSize(477, 360) << 60
                                   << QStringList{"e-mail Address:*", "First Name:*", "Last Name:",
                                                  "Date of Birth:",   "Gender:",      "Password:*"};
    QTest::newRow("CloudSetUp") << "CloudSetUp" << QSize(477, 240) << 90
                                << QStringList{"e-mail Address:*", "Password:*"};
    QTest::newRow("LinkToDevice") << "LinkToDevice" << QSize(477, 240) << 90
                                  << QStringList{"e-mail Address:*", "Password:*"};
    QTest::newRow("LogIn") << "LogIn" << QSize(477, 240) << 90
                           << QStringList{"e-mail Address:", "Password:"};
    QTest::newRow("DonePage") << "DonePage" << QSize(477, 120) << -1 << QStringList();
}

void TestUserForm::geometry()
{
    QFETCH(QString, page);
    QFETCH(QSize, size);
    QFETCH(int, firstLabelY);
    QFETCH(QStringList, labels);

    UserFormFixture fixture(Behaviour::Reachable);
    QVERIFY(fixture.open({kAda, kGrace}));
    // The service knows this address and its password. Typing it on the e-mail page leads to
    // LinkToDevice, while an address it does not know leads to CreateAccount.
    fixture.cloud()->accounts.append({QStringLiteral("known@example.org"),
                                      QStringLiteral("secret1"), KyTest::FakeCloud::newCloudId()});
    UserForm *form = nullptr;
    if (page == "Intro") {
        setPrompt(fixture, true);
        form = fixture.form(-1, UserForm::Automatic);
    } else if (page == "NewLocal") {
        form = fixture.form(-1, UserForm::LocalProfile);
    } else if (page == "Update local") {
        form = fixture.form(0, UserForm::Automatic);
    } else if (page == "Update cloud") {
        // Index 1 is the stored cloud user. The same mode with index 0 gives the local layout, so
        // the layout follows the kind of user and not the mode.
        form = fixture.form(1, UserForm::Automatic);
    } else if (page == "EmailPage") {
        form = toEmailPage(fixture);
    } else if (page == "CreateAccount" || page == "LinkToDevice") {
        form = toEmailPage(fixture);
        QVERIFY(form);
        // The two pages share the path up to the e-mail lookup, and the address alone decides
        // which one follows.
        UserFormFixture::type(form->form().email, page == "CreateAccount"
                                                      ? QStringLiteral("new@example.org")
                                                      : QStringLiteral("known@example.org"));
        UserFormFixture::click(form->form().mainButton);
    } else if (page == "CloudSetUp") {
        form = fixture.form(0, UserForm::AddCloudAccount);
        // Nothing is typed, because the page opens with the stored user's address in the field.
        // The service has no account for it, so the form goes on to CloudSetUp and not to
        // LinkToProfile.
        UserFormFixture::click(form->form().mainButton);
    } else if (page == "LogIn") {
        setPrompt(fixture, true);
        form = fixture.form(-1, UserForm::CloudLogIn);
    } else if (page == "DonePage") {
        form = fixture.form(-1, UserForm::LocalProfile);
        UserFormFixture::type(form->form().firstName, QStringLiteral("Edsger"));
        UserFormFixture::click(form->form().mainButton);
    }
    // Catches both a failed toEmailPage() and an unknown page name before the pointer is used.
    QVERIFY(form);
    QCOMPARE(form->size(), size);

    // Header and button box, on every page.
    QCOMPARE(form->form().icon->pos(), QPoint(23, 17));
    QCOMPARE(form->form().title->pos(), QPoint(90, 17));
    QDialogButtonBox *box = form->form().buttonBox;
    QCOMPARE(box->x(), 23);
    // QRect::bottom() is y + height - 1, so adding 1 gives the first pixel below the box. It ends
    // 6 pixels above the page's lower edge: on a page 325 high that is 319.
    QCOMPARE(box->geometry().bottom() + 1, size.height() - 6);
    // The width is fixed at 477 - 46 = 431. The intro page is 480 wide, yet its box is measured
    // from 477 like the others.
    QCOMPARE(box->width(), 477 - 2 * 23);
    // A subtitle may be missing or hidden, depending on the page. When it is shown it starts 10
    // pixels below the title, so a title of two lines pushes it down.
    if (form->form().subtitle && form->form().subtitle->isVisible())
        QCOMPARE(form->form().subtitle->y(), form->form().title->geometry().bottom() + 1 + 10);

    if (page == "Intro") {
        QGroupBox *group = form->form().introGroup;
        QVERIFY(group && group->isVisible());
        QCOMPARE(group->geometry(), QRect(90, 100, 366, 63));
        QCOMPARE(form->form().yesRadio->pos(), QPoint(10, 10));
        QCOMPARE(form->form().noRadio->pos(), QPoint(10, 33));
        QVERIFY(form->form().yesRadio->isChecked());
        QVERIFY(form->form().yesRadio->isEnabled());
    }

    const QList<QWidget *> shownLabels = visibleRows(form, true);
    const QList<QWidget *> shownFields = visibleRows(form, false);
    QStringList texts;
    // visibleRows() returns plain widgets, and the cast is not tested because with true it was
    // given label pointers.
    for (QWidget *label : shownLabels)
        texts.append(qobject_cast<QLabel *>(label)->text());
    QCOMPARE(texts, labels);
    // Guards the loop below, which indexes both lists with the same number. A label without its
    // field, or the birth date line and its editor showing together, fails here.
    QCOMPARE(shownFields.size(), labels.size());
    for (int i = 0; i < shownLabels.size(); ++i) {
        QCOMPARE(shownLabels.at(i)->x(), 90);
        QCOMPARE(shownLabels.at(i)->width(), 102);
        // Rows are 38 pixels apart and fields are 23 high. On CreateAccount the sixth row is at 60
        // + 38 * 5 = 250, so its field ends at 273, well above the button box.
        QCOMPARE(shownLabels.at(i)->y(), firstLabelY + 38 * i);
        QCOMPARE(shownFields.at(i)->geometry(), QRect(195, firstLabelY + 38 * i, 259, 23));
    }
    if (page == "Update cloud") {
        // A cloud user's address cannot be changed in the form, and the subtitle tells where it
        // can be.
        QVERIFY(!form->form().email->isEnabled());
        QCOMPARE(form->form().subtitle->text(),
                 QStringLiteral("Nubeta users can edit email and\npassword at ") +
                     Nubo::kCloudWebAddress);
    }
    if (page == "LogIn")
        QVERIFY(!form->form().email->isReadOnly());
    // On these pages the address has already been looked up and the page was chosen from the
    // answer. Editing it now would let the account differ from the one looked up, so the field is
    // read-only. LogIn has no lookup before it and stays editable.
    if (page == "CreateAccount" || page == "CloudSetUp" || page == "LinkToDevice")
        QVERIFY(form->form().email->isReadOnly());
}

void TestUserForm::slowConnectionPage()
{
    UserFormFixture fixture(Behaviour::Slow);
    QVERIFY(fixture.open({kAda}));
    // Set before the form is made so that its connection test runs with these values. The checks
    // below bracket the first value, 3000: nothing after 1500 ms, and the notice within a further
    // 6000.
    UserForm::setIntervals(3000, 1);
    // The false hands the form back while the connection test is still running. Without it the
    // connecting page could not be examined.
    UserForm *form = fixture.form(-1, UserForm::LocalProfile, false);
    QCOMPARE(form->size(), QSize(480, 80));
    QCOMPARE(title(form), QStringLiteral("Connecting to Nubeta server..."));
    QVERIFY(!form->form().buttonBox);
    // One status request goes out, even though the mode is a local profile: the test of the
    // service comes before the mode's own page.
    QCOMPARE(fixture.cloud()->requests(), QStringList{"service/status"});

    // The real limit: nothing happens well before it, the notice once it passed.
    QTest::qWait(1500);
    QVERIFY(!form->form().subtitle);
    // Waits for the condition instead of a fixed time, so a slow machine does not fail the test.
    // The 6000 ms leave 4500 ms more than the limit needs.
    QVERIFY(KyTest::waitUntil([&] { return form->form().subtitle != nullptr; }, 6000));
    QCOMPARE(form->size(), QSize(477, 100));
    QCOMPARE(form->form().subtitle->text(),
             QStringLiteral("This is taking a long time. Press cancel to enter a local user."));
    QCOMPARE(form->form().subtitle->pos(),
             QPoint(90, form->form().title->geometry().bottom() + 1 + 10));
    // The button box is built with the notice, and Cancel is its one usable choice. The main
    // button exists but is hidden because there is nothing to confirm yet.
    QVERIFY(!form->form().mainButton->isVisible());
    QVERIFY(form->form().cancelButton->isVisible());
    QCOMPARE(form->form().buttonBox->geometry().bottom() + 1, 100 - 6);
    QVERIFY(fixture.cloud()->getSlowNetwork());
    // Passing the limit does not end the test. The page stays until the user cancels or the
    // service answers.
    QCOMPARE(form->page(), UserForm::ConnectingPage);
    saveShot(form, QStringLiteral("userform-connecting-slow.png"));
}

void TestUserForm::birthDateLine()
{
    UserFormFixture fixture(Behaviour::Unavailable);
    QVERIFY(fixture.open({kAda, kGrace}));

    // No birth date: the order hint, swapped for the editor while focused.
    UserForm *form = fixture.form(0, UserForm::Automatic);
    QCOMPARE(form->state(), UserForm::Update);
    form->activateWindow();
    // Focus events reach widgets in an active window, and the swap between line and editor depends
    // on them. Without this wait, the focus checks below could fail depending on the window
    // system.
    QVERIFY(QTest::qWaitForWindowActive(form));
    MyDOB *line = form->form().dob;
    QDateEdit *editor = form->form().dobEdit;
    QCOMPARE(line->text(), dateFormatString());
    QVERIFY(line->isVisible());
    QVERIFY(!editor->isVisible());
    // QDate(1900, 1, 1) stands for "no date entered". The editor has to hold some date, so leaving
    // it at this one brings the order hint back.
    QCOMPARE(editor->date(), QDate(1900, 1, 1));
    // Line and editor occupy the same rectangle, so swapping them does not move the row.
    QCOMPARE(editor->geometry(), line->geometry());
    QVERIFY(!editor->calendarPopup());
    QCOMPARE(editor->displayFormat(), qtDateFormat());

    // Focusing the line shows the editor and passes the focus on to it, so the user can type a
    // date at once. The swap is awaited and not checked directly.
    line->setFocus();
    QVERIFY(KyTest::waitUntil([&] { return editor->isVisible(); }));
    QVERIFY(!line->isVisible());
    QVERIFY(line->editorShown());
    QVERIFY(editor->hasFocus());
    form->form().firstName->setFocus();
    QVERIFY(KyTest::waitUntil([&] { return line->isVisible(); }));
    QVERIFY(!editor->isVisible());
    QVERIFY(!line->editorShown());

    // A date entered keeps the editor when the focus moves on.
    line->setFocus();
    QVERIFY(KyTest::waitUntil([&] { return editor->isVisible(); }));
    editor->setDate(QDate(1985, 3, 14));
    form->form().lastName->setFocus();
    // There is no event to wait for when the correct outcome is that nothing changes. The short
    // pause gives a wrong swap back to the hint the time to happen before the checks.
    QTest::qWait(10);
    QVERIFY(editor->isVisible());
    QVERIFY(!line->isVisible());

    // A stored date shows the editor from the start.
    form = fixture.form(1, UserForm::Automatic);
    QVERIFY(form->form().dobEdit->isVisible());
    QVERIFY(!form->form().dob->isVisible());
    QCOMPARE(form->form().dobEdit->date(), QDate(1906, 12, 9));
    QCOMPARE(form->form().gender->currentText(), QStringLiteral("Female"));
}

void TestUserForm::noProfileLabelsWithoutProfileRows()
{
    UserFormFixture fixture(Behaviour::Reachable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = fixture.form(-1, UserForm::LocalProfile);
    QVERIFY(form->form().firstNameLabel->isVisible());
    UserFormFixture::type(form->form().firstName, QStringLiteral("Edsger"));
    UserFormFixture::click(form->form().mainButton);
    // The done page is reached in the same form object, so the profile rows that were visible a
    // moment ago must now be gone or hidden.
    QCOMPARE(form->page(), UserForm::DonePage);
    const UserForm::Form &f = form->form();
    // The labels have different static types in the form's structure, so they are cast to QWidget
    // * for one common list. A label that was deleted shows as null and passes just as a hidden
    // one does.
    for (QWidget *label :
         {static_cast<QWidget *>(f.firstNameLabel), static_cast<QWidget *>(f.lastNameLabel),
          static_cast<QWidget *>(f.dobLabel), static_cast<QWidget *>(f.genderLabel),
          static_cast<QWidget *>(f.emailLabel)})
        QVERIFY(!label || !label->isVisible());
    QVERIFY(visibleRows(form, true).isEmpty());
}

void TestUserForm::transitions_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("titleText");
    // 0 is the result after Okay and "Not Now", 1 the result after Cancel and Escape. This is the
    // reverse of QDialog::Accepted and QDialog::Rejected, so callers must not compare it with
    // those names.
    QTest::addColumn<int>("result"); // -1 while the form is open

    // Titles are compared with their line breaks, including a trailing one. Changing where the
    // form breaks a title means changing it here too.
    const QString intro = "Would you like to set up a Nubeta \naccount for this user?";
    const QString newLocal =
        "To create your user profile, please fill in the required*\ninformation:";
    const QString update = "Update your user profile.";
    const QString email = "Log in or create a Nubeta Account";
    const QString link = "Link to your Nubeta account.\n";
    // The two numbers are the state and the page. By the checks in transitions(), the states
    // include 2 CloudSetUp, 3 LinkToProfile, 4 LinkToDevice, 5 CreateAccount and 7 LogIn, and the
    // pages 0 form, 2 e-mail and 3 done. Inserting a value into either enum shifts these numbers.
    QTest::newRow("good connection: form page") << "good" << 0 << 0 << intro << -1;
    QTest::newRow("good connection: e-mail page stays") << "good email" << 5 << 2 << email << -1;
    QTest::newRow("abandoned: NewLocal") << "abandon new" << 1 << 0 << newLocal << -1;
    QTest::newRow("abandoned: Update") << "abandon existing" << 6 << 0 << update << -1;
    QTest::newRow("unavailable from the start: NewLocal")
        << "unavailable" << 1 << 0 << newLocal << -1;
    QTest::newRow("prompt off: NewLocal without the question")
        << "prompt off" << 1 << 0 << newLocal << -1;
    QTest::newRow("Intro yes") << "intro yes" << 0 << 2 << email << -1;
    QTest::newRow("Intro no") << "intro no" << 1 << 0 << newLocal << -1;
    QTest::newRow("Intro no, existing user") << "intro no existing" << 6 << 0 << update << -1;
    QTest::newRow("e-mail of a cloud user") << "email cloud user" << 6 << 0 << update << -1;
    QTest::newRow("account exists, user") << "exists user" << 3 << 0 << link << -1;
    QTest::newRow("account exists, new") << "exists new" << 4 << 0 << link << -1;
    QTest::newRow("no account, user")
        << "absent user" << 2 << 0 << "Would you like to set up Nubeta?" << -1;
    QTest::newRow("no account, new") << "absent new" << 5 << 0 << "Create new Nubeta account.\n"
                                     << -1;
    QTest::newRow("NewLocal saved")
        << "newlocal saved" << 1 << 3 << "Your user profile has been successfully created" << -1;
    QTest::newRow("Update saved, local")
        << "update saved" << 6 << 3 << "Your user profile has been successfully updated" << -1;
    QTest::newRow("CloudSetUp registered")
        << "cloudsetup ok" << 2 << 3
        << "Your Nubeta account has been successfully\ncreated and linked with your desktop user "
           "profile."
        << -1;
    QTest::newRow("CreateAccount registered")
        << "create ok" << 5 << 3
        << "Your user profile has been successfully created and\nlinked with your Nubeta account."
        << -1;
    QTest::newRow("Update cloud user, reply")
        << "update cloud ok" << 6 << 3
        << "Your Nubeta and local accounts have been\nsuccessfully updated." << -1;
    // The title is the same as for a successful registration, so the title cannot tell the two
    // apart. The kind of the user id, checked in the scenario, does.
    QTest::newRow("CreateAccount, service gone")
        << "create unavailable" << 5 << 3
        << "Your user profile has been successfully created and\nlinked with your Nubeta account."
        << -1;
    QTest::newRow("LinkToProfile linked")
        << "link profile" << 3 << 3
        << "Your Nubeta account has been successfully\nlinked with your desktop user profile."
        << -1;
    QTest::newRow("LinkToDevice linked")
        << "link device" << 4 << 3
        << "Your Nubeta account has been successfully\nlinked with this device." << -1;
    QTest::newRow("LinkToProfile, log-in of a known account")
        << "link known" << 3 << 3
        << "Your Nubeta account has been successfully\nlinked with your desktop user profile."
        << -1;
    // An empty title means the row leaves the title unchecked.
    QTest::newRow("LogIn") << "login" << 7 << 3 << "" << -1;
    QTest::newRow("refusal stays") << "refusal" << 1 << 0 << newLocal << -1;
    QTest::newRow("reply failure stays") << "reply failure" << 4 << 0 << link << -1;
    QTest::newRow("done Okay") << "done okay" << 1 << 3
                               << "Your user profile has been successfully created" << 0;
    QTest::newRow("Not Now") << "not now" << 2 << 0 << "Would you like to set up Nubeta?" << 0;
    QTest::newRow("Cancel") << "cancel" << 1 << 0 << newLocal << 1;
    QTest::newRow("Escape") << "escape" << 6 << 0 << update << 1;
}

void TestUserForm::transitions()
{
    QFETCH(QString, scenario);
    QFETCH(int, state);
    QFETCH(int, page);
    QFETCH(QString, titleText);
    QFETCH(int, result);

    Behaviour behaviour = Behaviour::Reachable;
    if (scenario.startsWith("abandon"))
        behaviour = Behaviour::Slow;
    if (scenario == "unavailable")
        behaviour = Behaviour::Unavailable;
    UserFormFixture fixture(behaviour);
    QVERIFY(fixture.open({kAda, kGrace}));
    KyTest::FakeCloud *cloud = fixture.cloud();
    const UserId account = KyTest::FakeCloud::newCloudId();
    // A complete account, with token, names, birth date and sex, because logging in to it creates
    // or updates a stored user. The rows that link compare the resulting user id with the id kept
    // in account.
    cloud->accounts.append({QStringLiteral("known@example.org"), QStringLiteral("secret1"), account,
                            QStringLiteral("tok-known"), QStringLiteral("Kim"),
                            QStringLiteral("Known"), 19800101, UserClass::Male});
    auto click = [](QAbstractButton *button) { UserFormFixture::click(button); };
    auto type = [](QWidget *field, const QString &text) { UserFormFixture::type(field, text); };

    UserForm *form = nullptr;
    if (scenario == "good") {
        setPrompt(fixture, true);
        form = fixture.form(-1, UserForm::Automatic);
    } else if (scenario == "good email") {
        setPrompt(fixture, true);
        form = fixture.form(-1, UserForm::AddCloudAccount);
    } else if (scenario == "abandon new" || scenario == "abandon existing") {
        form = fixture.form(scenario == "abandon new" ? -1 : 0, UserForm::LocalProfile, false);
        // The button does not exist until the slow notice is built, so the pointer is tested
        // before its visibility.
        QVERIFY(KyTest::waitUntil(
            [&] { return form->form().cancelButton && form->form().cancelButton->isVisible(); }));
        click(form->form().cancelButton);
        QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::FormPage; }));
        // Abandoning the test is not an answer. The status stays unknown and is not turned into
        // "unavailable", so a report that comes later can still count.
        QCOMPARE(cloud->serverStatus(), int(Nubo::ServerUnknown));
    } else if (scenario == "unavailable") {
        setPrompt(fixture, true);
        form = fixture.form(-1, UserForm::Automatic);
        // The service is already known to be unavailable, so the form skips the test and sends no
        // request.
        QVERIFY(cloud->requests().isEmpty());
    } else if (scenario == "prompt off") {
        setPrompt(fixture, false);
        form = fixture.form(-1, UserForm::Automatic);
        // With the prompt off, the form changes its own mode from Automatic to LocalProfile. The
        // connection test has still been made and its result kept.
        QCOMPARE(form->mode(), UserForm::LocalProfile);
        QVERIFY(form->connectionGood());
    } else if (scenario == "intro yes") {
        form = toEmailPage(fixture);
    } else if (scenario == "intro no" || scenario == "intro no existing") {
        setPrompt(fixture, true);
        cloud->setStatus(Nubo::ServerAvailable);
        form = fixture.form(scenario == "intro no" ? -1 : 0, UserForm::Automatic);
        QCOMPARE(form->state(), UserForm::Intro);
        QTest::mouseClick(form->form().noRadio, Qt::LeftButton);
        click(form->form().mainButton);
    } else if (scenario == "email cloud user") {
        form = toEmailPage(fixture);
        type(form->form().email, kGrace.email);
        click(form->form().mainButton);
        // The address belongs to a cloud user already in the database, so the form switches from
        // adding a new user to editing the stored one.
        QCOMPARE(form->userId(), fixture.idOf(1));
        QVERIFY(!fixture.controller()->addingNewUser(-1));
    } else if (scenario == "exists user" || scenario == "absent user") {
        form = fixture.form(0, UserForm::AddCloudAccount);
        // The same start as CloudSetUp and LinkToProfile have for a stored user; whether the
        // service knows the typed address picks one of them.
        type(form->form().email, scenario == "exists user" ? QStringLiteral("known@example.org")
                                                           : QStringLiteral("ada2@example.org"));
        click(form->form().mainButton);
    } else if (scenario == "exists new" || scenario == "absent new" || scenario == "create ok" ||
               scenario == "create unavailable" || scenario == "link device" ||
               scenario == "reply failure") {
        form = toEmailPage(fixture);
        const bool known =
            scenario == "exists new" || scenario == "link device" || scenario == "reply failure";
        type(form->form().email,
             known ? QStringLiteral("known@example.org") : QStringLiteral("new@example.org"));
        click(form->form().mainButton);
        if (scenario == "create ok" || scenario == "create unavailable") {
            QCOMPARE(form->state(), UserForm::CreateAccount);
            type(form->form().firstName, QStringLiteral("Nora"));
            // The address was entered on the page before and is carried over, so a name and a
            // password are enough to register.
            type(form->form().password, QStringLiteral("pw-create-1"));
            // The service goes away after the lookup and before the registration. The save must
            // still succeed, and the user stays under a local id instead of receiving one from the
            // service.
            if (scenario == "create unavailable")
                cloud->setStatus(Nubo::ServerUnavailable);
            click(form->form().mainButton);
            QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }));
            if (scenario == "create ok")
                QCOMPARE(form->userId().kind(), UserId::CloudUser);
            else
                QCOMPARE(form->userId().kind(), UserId::LocalUser);
        } else if (scenario == "link device" || scenario == "reply failure") {
            QCOMPARE(form->state(), UserForm::LinkToDevice);
            type(form->form().password, scenario == "link device" ? QStringLiteral("secret1")
                                                                  : QStringLiteral("wrong-pw"));
            click(form->form().mainButton);
            if (scenario == "link device") {
                QCOMPARE(form->userId(), account);
                // Two people were stored at indexes 0 and 1, so the linked account is added as a
                // third user at index 2.
                QCOMPARE(fixture.controller()->userModel().Uuid2Idx(account), 2);
            } else {
                QCOMPARE(UserFormFixture::message(form),
                         QStringLiteral("Login Failed\n\"Invalid Email or Password\""));
                // A refused log-in leaves the address and password as typed, so the user can
                // correct one character and try again.
                QCOMPARE(form->form().email->text(), QStringLiteral("known@example.org"));
                QCOMPARE(form->form().password->text(), QStringLiteral("wrong-pw"));
            }
        }
    } else if (scenario == "newlocal saved" || scenario == "done okay" || scenario == "refusal" ||
               scenario == "cancel") {
        form = fixture.form(-1, UserForm::LocalProfile);
        if (scenario == "refusal") {
            type(form->form().firstName, QString());
            click(form->form().mainButton);
            QCOMPARE(UserFormFixture::message(form),
                     QStringLiteral("Name or Email required,\nuser not added."));
        } else if (scenario == "cancel") {
            click(form->form().cancelButton);
        } else {
            type(form->form().firstName, QStringLiteral("Edsger"));
            click(form->form().mainButton);
            if (scenario == "done okay") {
                QVERIFY(!form->form().cancelButton->isVisible());
                QCOMPARE(form->form().mainButton->text(), QStringLiteral("&Okay"));
                click(form->form().mainButton);
            }
        }
    } else if (scenario == "update saved" || scenario == "escape") {
        form = fixture.form(0, UserForm::Automatic);
        if (scenario == "escape") {
            QTest::keyClick(form, Qt::Key_Escape);
            UserFormFixture::settle();
        } else {
            type(form->form().lastName, QStringLiteral("King"));
            click(form->form().mainButton);
        }
    } else if (scenario == "cloudsetup ok" || scenario == "not now") {
        form = fixture.form(0, UserForm::AddCloudAccount);
        type(form->form().email, QStringLiteral("ada2@example.org"));
        click(form->form().mainButton);
        QCOMPARE(form->state(), UserForm::CloudSetUp);
        // CloudSetUp offers "Not Now" on the secondary button in place of Cancel. Choosing it ends
        // with result 0, since the existing profile needs no change.
        QVERIFY(!form->form().cancelButton->isVisible());
        QVERIFY(form->form().secondaryButton->isVisible());
        if (scenario == "not now") {
            click(form->form().secondaryButton);
        } else {
            type(form->form().password, QStringLiteral("pw-setup-1"));
            click(form->form().mainButton);
            QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }));
            QCOMPARE(form->userId().kind(), UserId::CloudUser);
            QCOMPARE(cloud->requests().count("user/write"), 1);
        }
    } else if (scenario == "update cloud ok") {
        form = fixture.form(1, UserForm::Automatic);
        type(form->form().lastName, QStringLiteral("Murray"));
        click(form->form().mainButton);
        QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }));
        QCOMPARE(cloud->requests().count("user/update"), 1);
    } else if (scenario == "link profile" || scenario == "link known") {
        // Gives the account the id of the cloud user already stored at index 1. Logging in for the
        // user at index 0 must then end on that existing id and not on a new one.
        if (scenario == "link known")
            cloud->accounts.first().id = fixture.idOf(1);
        form = fixture.form(0, UserForm::AddCloudAccount);
        type(form->form().email, QStringLiteral("known@example.org"));
        click(form->form().mainButton);
        QCOMPARE(form->state(), UserForm::LinkToProfile);
        type(form->form().password, QStringLiteral("secret1"));
        click(form->form().mainButton);
        QCOMPARE(form->userId(), scenario == "link known" ? fixture.idOf(1) : account);
    } else if (scenario == "login") {
        setPrompt(fixture, true);
        form = fixture.form(-1, UserForm::CloudLogIn);
        QCOMPARE(form->state(), UserForm::LogIn);
        type(form->form().email, QStringLiteral("known@example.org"));
        type(form->form().password, QStringLiteral("secret1"));
        click(form->form().mainButton);
        QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }));
        QVERIFY(cloud->requests().contains("user/login"));
    }

    QVERIFY(form);
    QCOMPARE(int(form->state()), state);
    QCOMPARE(int(form->page()), page);
    // The title row for LogIn is empty, so it is skipped here; its state and page are still
    // compared above.
    if (!titleText.isEmpty())
        QCOMPARE(title(form), titleText);
    if (result < 0) {
        QVERIFY(form->isVisible());
    } else {
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), result);
    }
    // After a save the new or changed user becomes the current one in the model. The check covers
    // forms still open on the done page, where the saved id can be read.
    if (page == UserForm::DonePage && result < 0) {
        // The saved user is the list's current user.
        UserModel &users = fixture.controller()->userModel();
        QCOMPARE(users.userIdx2userId(users.currentIdx()), form->userId());
    }
    // A message box that no scenario announced would be counted here, so a hidden error dialog
    // fails the row even when the page looks right.
    QCOMPARE(fixture.responder().unexpectedCount(), 0);
}

void TestUserForm::messages_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("text");

    QTest::newRow("invalid e-mail on the e-mail page") << "email page"
                                                       << "Invalid email.";
    // The same mistake has two wordings: the e-mail page gives the short text, while this one
    // repeats the address in quotes.
    QTest::newRow("invalid e-mail in a cloud state") << "login invalid"
                                                     << "Invalid email address\n\"nodot@example\"";
    QTest::newRow("NewLocal without name or e-mail") << "newlocal empty"
                                                     << "Name or Email required,\nuser not added.";
    QTest::newRow("Update without name or e-mail") << "update empty"
                                                   << "Name or email required";
    // Three cases lie close together. Same names and same address give this text; the same address
    // under another name gives "Email already exists"; the same names with another address are
    // accepted, as sameNamesOtherEmail() shows.
    QTest::newRow("new user equal to a stored one") << "duplicate"
                                                    << "User already exists\nuser not added.";
    QTest::newRow("e-mail of another user, NewLocal")
        << "email taken local"
        << "Email already exists,\nDuplicate not allowed.";
    QTest::newRow("e-mail of another user, Update")
        << "email taken update"
        << "Email already exists,\nDuplicate not allowed.";
    // The second line depends on the state: a registration says that the user was not added, while
    // NewLocal and Update say that duplicates are not allowed.
    QTest::newRow("e-mail of another user, CreateAccount")
        << "email taken create"
        << "Email already exists,\nuser not added.";
    QTest::newRow("no password") << "no password"
                                 << "Email and Password\nRequired for Nubeta";
    QTest::newRow("short password") << "short password"
                                    << "Password must be\nat least 6 characters";
    QTest::newRow("update failed") << "update failed"
                                   << "Error Updating user";
    QTest::newRow("waiting") << "waiting"
                             << "...contacting server...";
    QTest::newRow("registration refused")
        << "registration refused"
        << "New User Registration Failed\n\"Email Already Registered\"";
    QTest::newRow("update refused") << "update refused"
                                    << "Update User Failed\n\"Request Not Allowed\"";
    QTest::newRow("log-in refused") << "login refused"
                                    << "Login Failed\n\"Invalid Email or Password\"";
    QTest::newRow("network down") << "network down"
                                  << "Nubeta Error\n\"Network Down\"";
}

void TestUserForm::messages()
{
    QFETCH(QString, scenario);
    QFETCH(QString, text);

    Behaviour behaviour = Behaviour::Reachable;
    if (scenario == "network down")
        behaviour = Behaviour::DownAfterTest;
    UserFormFixture fixture(behaviour);
    QStringList statements;
    // The trigger makes the database refuse an UPDATE on the User table, so the save fails after
    // the form's own checks have passed. Reading and inserting users still work, which lets the
    // fixture store its people.
    if (scenario == "update failed")
        statements << "CREATE TRIGGER refuse BEFORE UPDATE ON User BEGIN SELECT RAISE(ABORT, "
                      "'refused'); END";
    QVERIFY(fixture.open({kAda, kGrace}, statements));
    KyTest::FakeCloud *cloud = fixture.cloud();
    cloud->accounts.append({QStringLiteral("known@example.org"), QStringLiteral("secret1"),
                            KyTest::FakeCloud::newCloudId()});
    auto click = [](QAbstractButton *button) { UserFormFixture::click(button); };
    auto type = [](QWidget *field, const QString &value) { UserFormFixture::type(field, value); };

    UserForm *form = nullptr;
    // What was typed last, to check it is kept.
    QLineEdit *kept = nullptr;
    QString keptText;
    // Remembers the field and the text for the check at the end that the form did not clear the
    // input. The pointer is read after the scenario, so call this on the page where the scenario
    // stops, not on one that is replaced.
    auto typeKept = [&](QLineEdit *field, const QString &value) {
        type(field, value);
        kept = field;
        keptText = value;
    };
    // Needs an address that the service does not know. It may belong to a local user, since that
    // conflict is reported when the user is saved and not at the lookup.
    auto toCreateAccount = [&](const QString &email) {
        form = toEmailPage(fixture);
        QVERIFY(form);
        type(form->form().email, email);
        click(form->form().mainButton);
        QCOMPARE(form->state(), UserForm::CreateAccount);
    };

    if (scenario == "email page") {
        form = toEmailPage(fixture);
        typeKept(form->form().email, QStringLiteral("a b@x.org"));
        click(form->form().mainButton);
        QCOMPARE(form->page(), UserForm::EmailPage);
        // The blank in the address is found before anything is sent, so the service is not asked
        // about it.
        QVERIFY(!cloud->requests().contains("user/exists"));
    } else if (scenario == "login invalid") {
        setPrompt(fixture, true);
        form = fixture.form(-1, UserForm::CloudLogIn);
        typeKept(form->form().email, QStringLiteral("nodot@example"));
        type(form->form().password, QStringLiteral("secret1"));
        click(form->form().mainButton);
    } else if (scenario == "newlocal empty") {
        form = fixture.form(-1, UserForm::LocalProfile);
        // type() replaces the contents, so an empty string clears the field.
        typeKept(form->form().firstName, QString());
        click(form->form().mainButton);
    } else if (scenario == "update empty") {
        form = fixture.form(0, UserForm::Automatic);
        type(form->form().firstName, QString());
        type(form->form().lastName, QString());
        typeKept(form->form().email, QString());
        click(form->form().mainButton);
    } else if (scenario == "duplicate") {
        form = fixture.form(-1, UserForm::LocalProfile);
        type(form->form().firstName, kAda.first);
        type(form->form().lastName, kAda.last);
        // Upper case on purpose: the address counts as the stored one regardless of case, so the
        // new user is a duplicate.
        typeKept(form->form().email, kAda.email.toUpper());
        click(form->form().mainButton);
    } else if (scenario == "email taken local") {
        form = fixture.form(-1, UserForm::LocalProfile);
        type(form->form().firstName, QStringLiteral("Other"));
        typeKept(form->form().email, kAda.email);
        click(form->form().mainButton);
    } else if (scenario == "email taken update") {
        form = fixture.form(0, UserForm::Automatic);
        typeKept(form->form().email, kGrace.email);
        click(form->form().mainButton);
    } else if (scenario == "email taken create") {
        toCreateAccount(kAda.email);
        typeKept(form->form().password, QStringLiteral("secret1"));
        click(form->form().mainButton);
    } else if (scenario == "no password") {
        toCreateAccount(QStringLiteral("new@example.org"));
        typeKept(form->form().firstName, QStringLiteral("Nora"));
        click(form->form().mainButton);
    } else if (scenario == "short password") {
        toCreateAccount(QStringLiteral("new@example.org"));
        typeKept(form->form().password, QStringLiteral("12345"));
        click(form->form().mainButton);
    } else if (scenario == "update failed") {
        form = fixture.form(0, UserForm::Automatic);
        typeKept(form->form().lastName, QStringLiteral("Byron"));
        // The failed save also opens a message box. Its answer is queued before the click, because
        // a modal box holds up the click until it is closed.
        fixture.responder().answer(QMessageBox::Ok);
        click(form->form().mainButton);
    } else if (scenario == "waiting") {
        fixture.controller()->addingNewUser(1);
        form = toEmailPage(fixture);
        QVERIFY(form);
        // As after a connection test that took long.
        cloud->setSlowNetwork(true);
        // Keeps replies back so that the form can be examined while it waits. On a network marked
        // as slow the form also shows the notice with the way out to a local user.
        cloud->holdReplies = true;
        type(form->form().email, QStringLiteral("new@example.org"));
        click(form->form().mainButton);
        QVERIFY(form->awaitingReply());
        // The main button is disabled during the wait, so a second press cannot send the request
        // twice. The reply enables it again, as checked after the release.
        QVERIFY(!form->form().mainButton->isEnabled());
        QVERIFY(form->form().waitNotice && form->form().waitNotice->isVisible());
        QCOMPARE(form->form().waitNotice->text(),
                 QStringLiteral("Please wait\nor press cancel to enter local user"));
        QCOMPARE(form->form().waitNotice->pos(), QPoint(23, form->height() - 40));
        // Delivers the reply to the lookup. The form then moves to CreateAccount, takes the notice
        // away and accepts input again.
        cloud->releaseHeld();
        UserFormFixture::settle();
        QCOMPARE(form->state(), UserForm::CreateAccount);
        QVERIFY(form->form().mainButton->isEnabled());
        QVERIFY(!form->form().waitNotice->isVisible());
        type(form->form().firstName, QStringLiteral("Nora"));
        typeKept(form->form().password, QStringLiteral("secret1"));
        click(form->form().mainButton);
        // The registration has been sent and its reply has not been handled, so the scenario stops
        // here on purpose: the waiting text that the shared check expects is showing at this
        // moment.
        QCOMPARE(cloud->requests().count("user/write"), 1);
        QVERIFY(!form->form().mainButton->isEnabled());
    } else if (scenario == "registration refused") {
        // The fake service answers with this text, and the form shows it in quotes under its own
        // heading. The state stays CreateAccount, so the user can try again.
        cloud->registrationRefusal = QStringLiteral("Email Already Registered");
        toCreateAccount(QStringLiteral("new@example.org"));
        typeKept(form->form().password, QStringLiteral("secret1"));
        click(form->form().mainButton);
        QCOMPARE(form->state(), UserForm::CreateAccount);
    } else if (scenario == "update refused") {
        cloud->updateRefusal = QStringLiteral("Request Not Allowed");
        form = fixture.form(1, UserForm::Automatic);
        typeKept(form->form().lastName, QStringLiteral("Murray"));
        click(form->form().mainButton);
    } else if (scenario == "login refused") {
        form = toEmailPage(fixture);
        type(form->form().email, QStringLiteral("known@example.org"));
        click(form->form().mainButton);
        typeKept(form->form().password, QStringLiteral("not-it"));
        click(form->form().mainButton);
    } else if (scenario == "network down") {
        form = toEmailPage(fixture);
        typeKept(form->form().email, QStringLiteral("new@example.org"));
        click(form->form().mainButton);
        // The lookup failed, so the form does not know which page should follow. It stays on the
        // e-mail page with the address still there.
        QCOMPARE(form->page(), UserForm::EmailPage);
    }

    QVERIFY(form);
    QCOMPARE(UserFormFixture::message(form), text);
    QVERIFY(form->isVisible());
    QCOMPARE(form->page() == UserForm::DonePage, false);
    // The message group sits bottom left of the page as it is now.
    const QRect group = form->form().messageGroup->geometry();
    // The group ends 6 pixels above the lower edge, level with the button box: on the e-mail page,
    // 140 high, it runs from 80 to 134. Its position is taken from the present height because
    // pages differ in size.
    QCOMPARE(group, QRect(23, form->height() - 60, 168, 54));
    QCOMPARE(form->form().messageLabel->pos(), QPoint(7, 5));
    if (kept)
        QCOMPARE(kept->text(), keptText);
}

void TestUserForm::validEmail_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "ada@example.org" << true;
    QTest::newRow("blank") << "ada @example.org" << false;
    QTest::newRow("tab") << "ada\t@example.org" << false;
    QTest::newRow("no full stop") << "ada@example" << false;
    QTest::newRow("no at sign") << "ada.example.org" << false;
    // An empty address is not valid, and its message ends with a pair of empty quotes.
    QTest::newRow("empty") << "" << false;
}

void TestUserForm::validEmail()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    UserFormFixture fixture(Behaviour::Unavailable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = fixture.form(-1, UserForm::LocalProfile);
    // The call has a side effect: for a bad address it also puts the message on the form. A valid
    // address leaves the message empty, which the next comparison checks.
    QCOMPARE(form->validEmail(address), valid);
    QCOMPARE(UserFormFixture::message(form),
             valid ? QString() : "Invalid email address\n\"" + address + "\"");
}

void TestUserForm::unchangedUpdateDoesNothing()
{
    UserFormFixture fixture(Behaviour::Reachable);
    QVERIFY(fixture.open({kAda, kGrace}));
    // DateUpdated is read along with the name, because a save that writes the same values again
    // would leave the names equal and still move the date.
    const QString before =
        fixture.query("SELECT DateUpdated, LastName FROM User ORDER BY UserUuid");
    // A cloud user is used so that a needless save would also show up as a request to the service.
    UserForm *form = fixture.form(1, UserForm::Automatic);
    QCOMPARE(form->form().mainButton->text(), QStringLiteral("&Update Account"));
    const int requests = fixture.cloud()->calls().size();
    UserFormFixture::click(form->form().mainButton);
    // The press leaves the page as it was, without a message and without the done page.
    QCOMPARE(form->page(), UserForm::FormPage);
    QCOMPARE(UserFormFixture::message(form), QString());
    QVERIFY(!form->awaitingReply());
    QCOMPARE(fixture.cloud()->calls().size(), requests);
    QCOMPARE(fixture.query("SELECT DateUpdated, LastName FROM User ORDER BY UserUuid"), before);
}

void TestUserForm::restoredValuesSaveAfterRefusal()
{
    UserFormFixture fixture(Behaviour::Unavailable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = fixture.form(0, UserForm::Automatic);
    const UserForm::Form &f = form->form();
    UserFormFixture::type(f.firstName, QString());
    UserFormFixture::type(f.lastName, QString());
    UserFormFixture::type(f.email, QString());
    UserFormFixture::click(f.mainButton);
    // The refused press comes between emptying the fields and restoring them. The same values
    // typed back must then be saved and lead to the done page, unlike the press on an untouched
    // form in unchangedUpdateDoesNothing().
    QCOMPARE(UserFormFixture::message(form), QStringLiteral("Name or email required"));
    UserFormFixture::type(f.firstName, kAda.first);
    UserFormFixture::type(f.lastName, kAda.last);
    UserFormFixture::type(f.email, kAda.email);
    UserFormFixture::click(f.mainButton);
    QCOMPARE(form->page(), UserForm::DonePage);
    QCOMPARE(fixture.query("SELECT FirstName, LastName, Email FROM User"),
             QStringLiteral("Ada|Lovelace|ada@example.org"));
}

void TestUserForm::sameNamesOtherEmail()
{
    UserFormFixture fixture(Behaviour::Unavailable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = fixture.form(-1, UserForm::LocalProfile);
    UserFormFixture::type(form->form().firstName, kAda.first);
    UserFormFixture::type(form->form().lastName, kAda.last);
    UserFormFixture::type(form->form().email, QStringLiteral("countess@example.org"));
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->page(), UserForm::DonePage);
    // The count includes the stored person, so 2 means that the second one with the same names was
    // really added.
    QCOMPARE(fixture.query("SELECT count(*) FROM User WHERE FirstName = 'Ada'"),
             QStringLiteral("2"));
}

void TestUserForm::passwordLength_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    // Five and six characters are the two sides of the limit: at least 6 are needed.
    QTest::newRow("five") << "abcde" << false;
    QTest::newRow("six") << "abcdef" << true;
}

void TestUserForm::passwordLength()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    UserFormFixture fixture(Behaviour::Reachable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = toEmailPage(fixture);
    QVERIFY(form);
    UserFormFixture::type(form->form().email, QStringLiteral("new@example.org"));
    UserFormFixture::click(form->form().mainButton);
    // No name is typed. The address from the page before is enough for a new user, so the password
    // alone decides whether this is accepted.
    UserFormFixture::type(form->form().password, password);
    UserFormFixture::click(form->form().mainButton);
    // A refusal shows at once, so the condition is true immediately for it. An accepted password
    // has to wait for the service's reply before the done page appears.
    QVERIFY(KyTest::waitUntil([&] { return !accepted || form->page() == UserForm::DonePage; }));
    QCOMPARE(form->page() == UserForm::DonePage, accepted);
    // A password that is too short must stop before both the request and the insert, which the
    // next line checks by the row count.
    QCOMPARE(fixture.cloud()->requests().count("user/write"), accepted ? 1 : 0);
    QCOMPARE(fixture.query("SELECT count(*) FROM User"), accepted ? "2" : "1");
}

void TestUserForm::cloudUserEmailSwitchesToUpdate()
{
    UserFormFixture fixture(Behaviour::Reachable);
    QVERIFY(fixture.open({kAda, kGrace}));
    UserForm *form = toEmailPage(fixture);
    QVERIFY(form);
    const int calls = fixture.cloud()->calls().size();
    // The stored address is in lower case, so a match here also shows that case is ignored.
    UserFormFixture::type(form->form().email, kGrace.email.toUpper());
    // The Return key in the field has to do the same as pressing the main button.
    QTest::keyClick(form->form().email, Qt::Key_Return);
    UserFormFixture::settle();
    QCOMPARE(form->state(), UserForm::Update);
    QCOMPARE(form->page(), UserForm::FormPage);
    // The address was found among the stored users, so the service is not asked. The form shows
    // that person's data with the e-mail disabled, as for a cloud user opened directly.
    QCOMPARE(fixture.cloud()->calls().size(), calls);
    QCOMPARE(form->form().firstName->text(), kGrace.first);
    QVERIFY(!form->form().email->isEnabled());
}

void TestUserForm::replyOutsideWaitIgnored()
{
    UserFormFixture fixture(Behaviour::Reachable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = toEmailPage(fixture);
    QVERIFY(form);
    QVERIFY(!form->awaitingReply());
    // The signals are sent directly, without a request before them. The form must act on a reply
    // only while it is waiting for one; otherwise a late answer could change the page under the
    // user.
    emit fixture.cloud()->userExistsResult(true, Nubo::ReqUserExists, kAda.email);
    emit fixture.cloud()->newUserResult(false, Nubo::ReqUserWrite, QStringLiteral("late"));
    UserFormFixture::settle();
    QCOMPARE(form->page(), UserForm::EmailPage);
    QCOMPARE(form->state(), UserForm::Intro);
    QCOMPARE(UserFormFixture::message(form), QString());
}

void TestUserForm::resultLogLine()
{
    UserFormFixture fixture(Behaviour::Unavailable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = fixture.form(0, UserForm::Automatic);
    // Started after the form is built, so the lines counted are those of the calls below.
    KyTest::MessageCapture log;
    form->nuboResult(false, Nubo::ReqUserLogin, QStringLiteral("Bad Login"), false);
    // The pieces appear as QDebug prints them: the boolean bare and the strings in quotes. The
    // count of 1 also rules out a second line for the same result.
    QCOMPARE(log.count(QStringLiteral(
                 "Sync response from client: Successful? false \"user/login\" \"Bad Login\"")),
             1);
    QCOMPARE(UserFormFixture::message(form), QStringLiteral("Login Failed\n\"Bad Login\""));
    log.clear();
    // A result whose text is the placeholder address is left out of the log.
    form->nuboResult(false, Nubo::ReqUserLogin, UserForm::kPlaceholderEmail, false);
    QCOMPARE(log.count(QStringLiteral("Sync response from client")), 0);
}

void TestUserForm::slowTestThenCancel_data()
{
    QTest::addColumn<int>("person");
    QTest::addColumn<int>("state");
    QTest::newRow("new user") << -1 << int(UserForm::NewLocal);
    // State differs by person: without an answer from the service, a new user gets NewLocal and a
    // stored one gets Update.
    QTest::newRow("existing user") << 0 << int(UserForm::Update);
}

void TestUserForm::slowTestThenCancel()
{
    QFETCH(int, person);
    QFETCH(int, state);
    UserFormFixture fixture(Behaviour::Slow);
    QVERIFY(fixture.open({kAda}));
    setPrompt(fixture, true);
    UserForm *form = fixture.form(person, UserForm::Automatic, false);
    QVERIFY(KyTest::waitUntil(
        [&] { return form->form().cancelButton && form->form().cancelButton->isVisible(); }));
    // An existing user's page is chosen at once; nothing of it is built yet.
    QCOMPARE(form->page(), person < 0 ? UserForm::ConnectingPage : UserForm::FormPage);
    // For the stored user page() already says FormPage while the connecting page is still on
    // screen, so page() alone does not prove that the fields exist. The wait below therefore tests
    // the field's pointer.
    QVERIFY(!form->form().firstName);
    // The first press abandons the connection test and leaves the form open. The same button,
    // pressed again on the form page, closes it with result 1.
    UserFormFixture::click(form->form().cancelButton);
    QVERIFY(KyTest::waitUntil([&] { return form->form().firstName; }));
    QCOMPARE(form->page(), UserForm::FormPage);
    QCOMPARE(int(form->state()), state);
    QVERIFY(form->isVisible());
    // Cancel now cancels the form, and the test is not abandoned again.
    UserFormFixture::click(form->form().cancelButton);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), 1);
}

void TestUserForm::loginResultEndsTest()
{
    UserFormFixture fixture(Behaviour::Slow);
    QVERIFY(fixture.open({kAda}));
    setPrompt(fixture, true);
    UserForm *form = fixture.form(-1, UserForm::Automatic, false);
    // Lets the form start its test before the log-in result arrives.
    QTest::qWait(20);
    QCOMPARE(form->page(), UserForm::ConnectingPage);
    // The status is set before the signal, so the form finds the service available when it handles
    // the log-in result. It then goes on to the question just as after a good status answer.
    fixture.cloud()->setStatus(Nubo::ServerAvailable);
    emit fixture.cloud()->loginResult(true, Nubo::ReqUserLogin, fixture.idOf(0).toString(), false);
    UserFormFixture::settle();
    QCOMPARE(form->page(), UserForm::FormPage);
    QCOMPARE(form->state(), UserForm::Intro);
    QVERIFY(form->connectionGood());
    QCOMPARE(form->size(), QSize(480, 220));

    // A failed result during the test counts as no answer.
    form = fixture.form(-1, UserForm::Automatic, false);
    QTest::qWait(20);
    emit fixture.cloud()->loginResult(false, Nubo::ReqUserLogin, QStringLiteral("x"), false);
    UserFormFixture::settle();
    QCOMPARE(form->page(), UserForm::FormPage);
    // With a failed result the form falls back to local editing, although a new user with the
    // prompt on would otherwise see the question.
    QCOMPARE(form->state(), UserForm::NewLocal);
}

void TestUserForm::cancelStoresCurrentUser()
{
    UserFormFixture fixture(Behaviour::Unavailable);
    QVERIFY(fixture.open({kAda, kGrace}));
    // The settings text is written anew; the fields the form edits are not.
    const QString kRow = QStringLiteral(
        "SELECT UserUuid, FirstName, LastName, Email, DOB, Sex, DateUpdated, BRecent FROM User "
        "ORDER BY UserUuid");
    const QString before = fixture.query(kRow);
    UserModel &users = fixture.controller()->userModel();
    QList<UserId> updates;
    // Serves as the context of the connection and is declared after updates, so it is destroyed
    // first. The connection ends with it, and the lambda cannot write to a list that is gone.
    QObject guard;
    QObject::connect(&users, &UserModel::updateUserSignal, &guard,
                     [&](const UserClass *user) { updates.append(user->userId()); });
    // Read before the form runs, because the user that is signalled must be the one current at
    // that moment and not the one opened for editing.
    const UserId current = users.userIdx2userId(users.currentIdx());

    // Run modally, as the window does.
    auto *form = new UserForm(fixture.document(), fixture.idOf(1), UserForm::Automatic);
    // Has to be set up before exec(), which does not return until the form is closed. The form is
    // the timer's context, so the lambda does not run if the form is destroyed earlier.
    QTimer::singleShot(100, form, [form] {
        UserFormFixture::type(form->form().lastName, QStringLiteral("Changed"));
        QTest::mouseClick(form->form().cancelButton, Qt::LeftButton);
    });
    QCOMPARE(form->exec(), 1);
    delete form;
    QCOMPARE(updates.size(), 1);
    // The cancelled form stores the current user once, and the text typed into the last name
    // reaches no row, as the comparison with before shows.
    QCOMPARE(updates.first(), current);
    QCOMPARE(fixture.query(kRow), before);
}

void TestUserForm::lateServiceReportConnectsOnce()
{
    UserFormFixture fixture(Behaviour::Slow);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = fixture.form(-1, UserForm::LocalProfile, false);
    QVERIFY(KyTest::waitUntil(
        [&] { return form->form().cancelButton && form->form().cancelButton->isVisible(); }));
    UserFormFixture::click(form->form().cancelButton);
    QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::FormPage; }));
    UserFormFixture::type(form->form().firstName, QStringLiteral("Typed"));
    UserFormFixture::type(form->form().email, QStringLiteral("typed@example.org"));

    // The status answer arrives after the test was abandoned. It marks the connection as good but
    // must not rebuild the page, since that would lose what was typed.
    fixture.cloud()->answerStatus();
    UserFormFixture::settle();
    QVERIFY(form->connectionGood());
    QCOMPARE(form->state(), UserForm::NewLocal);
    QCOMPARE(form->form().firstName->text(), QStringLiteral("Typed"));
    QCOMPARE(form->form().email->text(), QStringLiteral("typed@example.org"));

    // One press saves one user; a second handler would reach the done page's
    // Okay and close the form.
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->page(), UserForm::DonePage);
    QVERIFY(form->isVisible());
    QCOMPARE(fixture.query("SELECT count(*) FROM User"), QStringLiteral("2"));
}

void TestUserForm::messageIsPlainText()
{
    UserFormFixture fixture(Behaviour::Reachable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = toEmailPage(fixture);
    QVERIFY(form);
    UserFormFixture::type(form->form().email, QStringLiteral("<b>x</b>@y.org"));
    fixture.cloud()->accounts.append({QStringLiteral("<b>x</b>@y.org"), QStringLiteral("secret1"),
                                      KyTest::FakeCloud::newCloudId()});
    fixture.cloud()->setStatus(Nubo::ServerAvailable);
    form->setMessage(QStringLiteral("Email already in use by\n<b>Bold</b> <img src=x>"));
    // Messages can carry text from the service or from user input. With Qt::PlainText the label
    // shows tags as characters and does not interpret them or load an image.
    QCOMPARE(form->form().messageLabel->textFormat(), Qt::PlainText);
    QCOMPARE(form->form().messageLabel->text(),
             QStringLiteral("Email already in use by\n<b>Bold</b> <img src=x>"));
    // An empty message deletes the group and its label and resets both pointers to null, so code
    // that reads them has to test for null first.
    form->setMessage(QString());
    QVERIFY(!form->form().messageGroup);
    QVERIFY(!form->form().messageLabel);
}

void TestUserForm::queries()
{
    UserFormFixture fixture(Behaviour::Reachable);
    const QString sessions = QStringLiteral(
        "INSERT INTO Session (SessionUuid, UserUuid) VALUES ('s1', '%1'), ('s2', '%1'), ('s3', "
        "'%2')");
    // The users are written first; their sessions need the ids.
    QVERIFY(fixture.open({kAda, kGrace}));
    const UserId ada = fixture.idOf(0);
    const UserId grace = fixture.idOf(1);
    {
        // The block ends the query before a form uses the same database.
        QSqlDatabase &db = *fixture.controller()->database();
        QSqlQuery insert(db);
        // %1 stands twice in the text and is filled both times, so the first person gets sessions
        // s1 and s2 and the second gets s3.
        QVERIFY(insert.exec(sessions.arg(ada.toString(), grace.toString())));
    }

    // NewLocal adds one row.
    UserForm *form = fixture.form(-1, UserForm::LocalProfile);
    UserFormFixture::type(form->form().firstName, QStringLiteral("Edsger"));
    UserFormFixture::type(form->form().email, QStringLiteral("ewd@example.org"));
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->page(), UserForm::DonePage);
    QCOMPARE(fixture.query("SELECT count(*) FROM User"), QStringLiteral("3"));
    const QString edsger = form->userId().toString();
    QCOMPARE(form->userId().kind(), UserId::LocalUser);
    // A missing birth date is stored as 0 and an unset gender as -1. The query helper joins
    // columns with a bar and rows with a line break.
    QCOMPARE(fixture.query("SELECT FirstName, Email, DOB, Sex FROM User WHERE UserUuid = '" +
                           edsger + "'"),
             QStringLiteral("Edsger|ewd@example.org|0|-1"));

    // CreateAccount: the row ends under the service's id, none under the local one.
    fixture.controller()->addingNewUser(1);
    form = toEmailPage(fixture);
    QVERIFY(form);
    UserFormFixture::type(form->form().email, QStringLiteral("nora@example.org"));
    UserFormFixture::click(form->form().mainButton);
    UserFormFixture::type(form->form().firstName, QStringLiteral("Nora"));
    UserFormFixture::type(form->form().password, QStringLiteral("secret1"));
    UserFormFixture::click(form->form().mainButton);
    QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }));
    const KyTest::FakeCloud::Call write = fixture.cloud()->calls().last();
    QCOMPARE(write.request, QStringLiteral("user/write"));
    // The request carries a local id, so the user was given one before the service answered. The
    // reply brings the account's id, and the row has to move to it: one row there, none under the
    // old id, and a total of 4, not 5.
    QCOMPARE(write.user.kind(), UserId::LocalUser);
    const QString cloudId = fixture.cloud()->accounts.last().id.toString();
    QCOMPARE(form->userId().toString(), cloudId);
    QCOMPARE(fixture.query("SELECT count(*) FROM User WHERE UserUuid = '" + cloudId + "'"),
             QStringLiteral("1"));
    QCOMPARE(
        fixture.query("SELECT count(*) FROM User WHERE UserUuid = '" + write.user.toString() + "'"),
        QStringLiteral("0"));
    QCOMPARE(fixture.query("SELECT count(*) FROM User"), QStringLiteral("4"));
    // Ends the adding of a new user before a stored one is opened.
    fixture.controller()->addingNewUser(0);

    // LinkToProfile moves the local user's sessions to the account's id.
    const UserId account = KyTest::FakeCloud::newCloudId();
    fixture.cloud()->accounts.append({QStringLiteral("ada.cloud@example.org"),
                                      QStringLiteral("secret2"), account,
                                      QStringLiteral("tok-ada")});
    form = fixture.form(0, UserForm::AddCloudAccount);
    UserFormFixture::type(form->form().email, QStringLiteral("ada.cloud@example.org"));
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->state(), UserForm::LinkToProfile);
    UserFormFixture::type(form->form().password, QStringLiteral("secret2"));
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->page(), UserForm::DonePage);
    // Both sessions of the linked user now belong to the account's id. The checks below make sure
    // that none stay behind and that the other person's session is not taken along.
    QCOMPARE(fixture.query("SELECT SessionUuid FROM Session WHERE UserUuid = '" +
                           account.toString() + "' ORDER BY SessionUuid"),
             QStringLiteral("s1\ns2"));
    QCOMPARE(
        fixture.query("SELECT count(*) FROM Session WHERE UserUuid = '" + ada.toString() + "'"),
        QStringLiteral("0"));
    QCOMPARE(fixture.query("SELECT SessionUuid FROM Session WHERE UserUuid = '" + grace.toString() +
                           "'"),
             QStringLiteral("s3"));
    QCOMPARE(fixture.query("SELECT Email FROM User WHERE UserUuid = '" + account.toString() + "'"),
             QStringLiteral("ada.cloud@example.org"));
    // The local row is gone after linking, so the profile is not listed twice under two ids.
    QCOMPARE(fixture.query("SELECT count(*) FROM User WHERE UserUuid = '" + ada.toString() + "'"),
             QStringLiteral("0"));
    QCOMPARE(fixture.responder().unexpectedCount(), 0);
}

void TestUserForm::failedInsertAddsNoUser()
{
    UserFormFixture fixture(Behaviour::Unavailable);
    QVERIFY(fixture.open({kAda}, {"CREATE TRIGGER refuse BEFORE INSERT ON User BEGIN SELECT "
                                  "RAISE(ABORT, 'refused'); END"}));
    UserModel &users = fixture.controller()->userModel();
    UserForm *form = fixture.form(-1, UserForm::LocalProfile);
    UserFormFixture::type(form->form().firstName, QStringLiteral("Edsger"));
    // Queued before the click for the box that reports the failed insert. The check for 0 pending
    // answers at the end proves that the box really appeared.
    fixture.responder().answer(QMessageBox::Ok);
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(UserFormFixture::message(form), QStringLiteral("Error Adding User"));
    QCOMPARE(form->page(), UserForm::FormPage);
    QCOMPARE(form->form().firstName->text(), QStringLiteral("Edsger"));
    // The model and the table must agree: a user whose insert failed may not remain in the list.
    // The typed name stays in the field so that the save can be tried again.
    QCOMPARE(users.size(), 1);
    QCOMPARE(fixture.query("SELECT count(*) FROM User"), QStringLiteral("1"));
    QCOMPARE(fixture.responder().pendingAnswers(), 0);
}

void TestUserForm::passwordStaysInMemory()
{
    // Capturing starts before the fixture is made, so lines written while it is set up and opened
    // are searched as well.
    KyTest::MessageCapture log;
    UserFormFixture fixture(Behaviour::Reachable);
    QVERIFY(fixture.open({kAda}));
    // Each way of entering a password uses its own text, so a failed check names the page that let
    // it through. The texts are unusual enough not to turn up in a file by chance.
    const QString created = QStringLiteral("Zq7-create-PW");
    const QString setUp = QStringLiteral("Zq7-setup-PW");
    const QString linked = QStringLiteral("Zq7-link-PW");
    const QString logIn = QStringLiteral("Zq7-login-PW");
    const UserId account = KyTest::FakeCloud::newCloudId();
    fixture.cloud()->accounts.append(
        {QStringLiteral("kim@example.org"), linked, account, QStringLiteral("tok-kim")});
    fixture.cloud()->accounts.append({QStringLiteral("lin@example.org"), logIn,
                                      KyTest::FakeCloud::newCloudId(), QStringLiteral("tok-lin")});

    // CreateAccount
    fixture.controller()->addingNewUser(1);
    UserForm *form = toEmailPage(fixture);
    QVERIFY(form);
    UserFormFixture::type(form->form().email, QStringLiteral("nora@example.org"));
    UserFormFixture::click(form->form().mainButton);
    UserFormFixture::type(form->form().password, created);
    UserFormFixture::click(form->form().mainButton);
    QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }));
    fixture.controller()->addingNewUser(0);

    // CloudSetUp
    form = fixture.form(0, UserForm::AddCloudAccount);
    UserFormFixture::type(form->form().email, QStringLiteral("ada.new@example.org"));
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->state(), UserForm::CloudSetUp);
    UserFormFixture::type(form->form().password, setUp);
    UserFormFixture::click(form->form().mainButton);
    QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }));

    // LinkToDevice
    form = toEmailPage(fixture);
    QVERIFY(form);
    UserFormFixture::type(form->form().email, QStringLiteral("kim@example.org"));
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->state(), UserForm::LinkToDevice);
    UserFormFixture::type(form->form().password, linked);
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->page(), UserForm::DonePage);

    // LogIn
    setPrompt(fixture, true);
    form = fixture.form(-1, UserForm::CloudLogIn);
    QCOMPARE(form->state(), UserForm::LogIn);
    UserFormFixture::type(form->form().email, QStringLiteral("lin@example.org"));
    UserFormFixture::type(form->form().password, logIn);
    UserFormFixture::click(form->form().mainButton);
    QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }));
    delete form;

    // First proves that each password did reach the service. Without that, finding none in the log
    // or the files could just mean that a page had sent nothing.
    QStringList handed;
    for (const KyTest::FakeCloud::Call &call : fixture.cloud()->calls())
        handed.append(call.password);
    for (const QString &password : {created, setUp, linked, logIn}) {
        QVERIFY2(handed.contains(password), qPrintable(password));
        for (const KyTest::MessageCapture::Line &line : log.lines())
            QVERIFY2(!line.text.contains(password), qPrintable(line.text));
    }
    // The masked text and the result lines must be present, so the log was really recording while
    // the passwords were in use.
    QVERIFY(log.count(QStringLiteral("********")) > 0);
    QVERIFY(log.count(QStringLiteral("Sync response from client: Successful?")) > 0);

    // Nothing of them in the file, its journal or the settings file.
    delete fixture.document();
    QVERIFY(KyTest::waitUntil([&] { return !fixture.document(); }));
    const QString settings = fixture.settingsPath();
    QStringList files{fixture.path(), settings};
    // Names of the extra files SQLite may keep beside a database. Which of them exist depends on
    // its journal mode, so missing ones are skipped.
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        if (QFile::exists(fixture.path() + suffix))
            files.append(fixture.path() + suffix);
    }
    QVERIFY(QFile::exists(settings));
    for (const QString &path : files) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        for (const QString &password : {created, setUp, linked, logIn}) {
            QVERIFY2(!bytes.contains(password.toUtf8()), qPrintable(path));
            // Looks for the hexadecimal form too, in the lower case that toHex() produces: "Zq7"
            // would appear as 5a7137.
            QVERIFY2(!bytes.contains(password.toUtf8().toHex()), qPrintable(path));
        }
    }
}

void TestUserForm::screenshots()
{
    {
        UserFormFixture fixture(Behaviour::Reachable);
        QVERIFY(fixture.open({kAda}));
        UserForm *form = toEmailPage(fixture);
        QVERIFY(form);
        // Back to the question for its picture.
        delete form;
        form = fixture.form(-1, UserForm::Automatic);
        QCOMPARE(form->state(), UserForm::Intro);
        saveShot(form, QStringLiteral("userform-intro.png"));

        form = toEmailPage(fixture);
        UserFormFixture::type(form->form().email, QStringLiteral("nora@example.org"));
        UserFormFixture::click(form->form().mainButton);
        UserFormFixture::type(form->form().firstName, QStringLiteral("Nora"));
        // Three characters are below the limit of 6, so the press gives a message and the page
        // stays at CreateAccount for the picture.
        UserFormFixture::type(form->form().password, QStringLiteral("abc"));
        UserFormFixture::click(form->form().mainButton);
        QCOMPARE(form->state(), UserForm::CreateAccount);
        QVERIFY(!UserFormFixture::message(form).isEmpty());
        saveShot(form, QStringLiteral("userform-createaccount-message.png"));
        // The message is drawn inside its group, bottom left.
        const QImage image = form->grab().toImage();
        const QRect group = form->form().messageGroup->geometry();
        int dark = 0;
        // Starts at the label's place inside the group, 7 across and 5 down. On this page, 360
        // high, the group is at (23, 300) and measures 168 by 54, so x runs from 30 to 189 and y
        // from 305 to 352. Pixel and widget coordinates agree at a device pixel ratio of 1.
        for (int y = group.top() + 5; y < group.bottom(); ++y)
            for (int x = group.left() + 7; x < group.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
        // Counts pixels darker than grey level 110, so text that is set but not painted, or
        // painted elsewhere, fails even though the label's text is right.
        QVERIFY(dark > 20);
    }
    UserFormFixture fixture(Behaviour::Unavailable);
    QVERIFY(fixture.open({kAda}));
    UserForm *form = fixture.form(-1, UserForm::LocalProfile);
    UserFormFixture::type(form->form().firstName, QStringLiteral("Edsger"));
    UserFormFixture::type(form->form().lastName, QStringLiteral("Dijkstra"));
    saveShot(form, QStringLiteral("userform-newlocal.png"));
    // The heart sits top left.
    const QImage image = form->grab().toImage();
    // The icon's corner is at (23, 17), as geometry() checks, so this samples the pixel at (36,
    // 29) within it. The bounds on red and green leave room for differences in shade between
    // platforms.
    const QColor heart = image.pixelColor(23 + 13, 17 + 12);
    QVERIFY2(heart.red() > 150 && heart.green() < 120, qPrintable(heart.name()));
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(form->page(), UserForm::DonePage);
    saveShot(form, QStringLiteral("userform-done.png"));
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestUserForm)
#include "tst_userform.moc"
