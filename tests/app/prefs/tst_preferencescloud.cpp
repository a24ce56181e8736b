// The preferences dialog's Advanced page against the scripted cloud
// service: log-in and log-out, the forgot-password link, the proxy server
// dialog and the XML export.

#include "prefsfixture.h"

#include "clicklabel.h"
#include "document.h"
#include "documentcontroller.h"
#include "enginescope.h"
#include "exportclass.h"
#include "highdpi.h"
#include "messagecapture.h"
#include "preferences.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "ui_proxyserver.h"
#include "usermodel.h"
#include "webfixture.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace PrefsUi;

namespace {

QString status(QWidget &dialog)
{
    // A missing label ends the run inside named(), so no null check is needed here.
    return named<QLabel>(dialog, "nubetaStatusLabel")->text();
}

// The dialog's own child that shows the lock.
QLabel *lockLabel(QWidget &dialog)
{
    // Labels inside the pages are skipped, because only direct children are searched. A hidden
    // lock is found as well, so a caller has to check both the pointer and its visibility.
    for (QLabel *label : dialog.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (!label->pixmap(Qt::ReturnByValue).isNull())
            return label;
    return nullptr;
}

// Collects the addresses the program hands to the system's browser.
class BrowserCapture : public QObject
{
    Q_OBJECT
public:
    // Only https is captured. Qt calls the slot by its name, so "open" has to remain a slot that
    // takes one QUrl.
    BrowserCapture() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~BrowserCapture() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// What the test does in the proxy server dialog before it closes it.
using ProxyChoice = std::function<void(Ui::ProxyServer &)>;

// Opens the proxy server dialog through its button and lets `choose` act in
// it; `accept` closes it with OK, else with Cancel.
void runProxyDialog(PrefsFixture &fixture, QWidget &dialog, const ProxyChoice &choose, bool accept)
{
    // The answer is registered before the click, because the click is what brings up the dialog.
    // The lambda copies its captures and so doesn't depend on this function's arguments.
    fixture.documents.responder.answerWith([choose, accept](QDialog *proxy) {
        // This form is only a set of pointers: setupUi is not called on it, so deleting it leaves
        // the dialog's widgets alone. A member that isn't looked up below holds no usable value,
        // so a new control used by a test must be added here first.
        auto *form = new Ui::ProxyServer;
        // The dialog's own form object holds the controls; look them up.
        form->buttonBox = proxy->findChild<QDialogButtonBox *>("buttonBox");
        form->noProxy = proxy->findChild<QRadioButton *>("noProxy");
        form->autoDetect = proxy->findChild<QRadioButton *>("autoDetect");
        form->manual = proxy->findChild<QRadioButton *>("manual");
        form->manualBox = proxy->findChild<QGroupBox *>("manualBox");
        form->proxyType = proxy->findChild<QComboBox *>("proxyType");
        form->address = proxy->findChild<QLineEdit *>("address");
        form->port = proxy->findChild<QLineEdit *>("port");
        form->passwordBox = proxy->findChild<QGroupBox *>("passwordBox");
        form->user = proxy->findChild<QLineEdit *>("user");
        form->password = proxy->findChild<QLineEdit *>("password");
        choose(*form);
        delete form;
        // The dialog's slots are called directly, without a click on its button box.
        if (accept)
            proxy->accept();
        else
            proxy->reject();
    });
    named<QPushButton>(dialog, "proxyButton")->click();
}

// Puts a proxy in place as if it had been stored earlier: the application's own Proxy is filled in
// and applied, then the preferences are synced. Tests call it before they build the dialog, so
// that the dialog starts from these values and a later comparison of the settings file sees only
// what the dialog wrote.
void storeProxy(PrefsFixture &fixture, int type, const QString &address, int port,
                const QString &user, const QString &password)
{
    Proxy &proxy = fixture.documents.app.proxy;
    proxy.type = type;
    proxy.address = address;
    proxy.port = port;
    proxy.user = user;
    proxy.password = password;
    proxy.apply();
    fixture.prefs().sync();
}

} // namespace

// The cases share no state: each builds its own PrefsFixture with an empty store. A dialog held as
// a local variable is declared after the fixture, so it is destroyed before the window and the
// preferences it uses.
class TestPreferencesCloud : public QObject
{
    Q_OBJECT

private slots:
    void logInWithRightPassword();
    void failedLogInsShowTheReason();
    void reasonShownAsPlainText();
    void localUserCannotLogIn();
    void readOnlyAccountShowsLock_data();
    void readOnlyAccountShowsLock();
    void logInResultAfterRecordReplaced_data();
    void logInResultAfterRecordReplaced();
    void logOutEndsTheAccount();
    void linkOpensThePageOnce_data();
    void linkOpensThePageOnce();

    void proxyOpensAsStored();
    void proxyChoices_data();
    void proxyChoices();
    void proxyCancelAndReopenStartFromStored();
    void secretsStayOutOfFilesAndLog();

    void exportOpensXmlExport();
    void exportDisabledWithoutWindow();
    void exportClosesWithItsWindow();
};

void TestPreferencesCloud::logInWithRightPassword()
{
    PrefsFixture fixture;
    Document *document = fixture.openCloudUser();
    QVERIFY(document);
    KyTest::FakeCloud *cloud = fixture.cloud(document);
    // The account carries the same id as the user in the database. With another id the log-in
    // fails as a mismatch, as failedLogInsShowTheReason shows.
    cloud->accounts.append(
        {PrefsFixture::kEmail, PrefsFixture::kPassword, fixture.cloudId, QStringLiteral("tok-9")});
    Preferences dialog(document, &fixture.prefs());
    QCOMPARE(status(dialog), QStringLiteral("Status: Not Connected"));

    named<QLineEdit>(dialog, "passwordEdit")->setText(PrefsFixture::kPassword);
    named<QPushButton>(dialog, "loginButton")->click();
    // The click itself records the call, so it can be checked at once; the answer comes later and
    // has to be waited for.
    QCOMPARE(cloud->calls().last().password, PrefsFixture::kPassword);
    QVERIFY(KyTest::waitUntil(
        [&] { return status(dialog) == QLatin1String("Nubeta Status: Connected."); }));
    // The dialog is never shown here, so isVisible() would be false for every control. isHidden()
    // tells whether the control itself was hidden.
    QVERIFY(!logOutButton(dialog)->isHidden());
    QVERIFY(named<QPushButton>(dialog, "loginButton")->isHidden());
    QCOMPARE(fixture.currentUser(document)->getCloudToken(nullptr), QStringLiteral("tok-9"));
    // The token has to end up in two places: on the user record and in the stored map, keyed by
    // the user's id.
    const QVariantMap tokens = fixture.prefs().get(PrefStrings::USER_TOKEN_MAP).toMap();
    QVERIFY(tokens.contains(fixture.cloudId.toString()));
    QVERIFY(lockLabel(dialog) && lockLabel(dialog)->isHidden());
}

void TestPreferencesCloud::failedLogInsShowTheReason()
{
    PrefsFixture fixture;
    Document *document = fixture.openCloudUser();
    KyTest::FakeCloud *cloud = fixture.cloud(document);
    // No token is given, since neither attempt below is meant to succeed.
    cloud->accounts.append({PrefsFixture::kEmail, PrefsFixture::kPassword, fixture.cloudId});
    Preferences dialog(document, &fixture.prefs());
    auto *password = named<QLineEdit>(dialog, "passwordEdit");

    password->setText(QStringLiteral("wrong"));
    named<QPushButton>(dialog, "loginButton")->click();
    const QString first = QStringLiteral("Login failed. Invalid Email or Password");
    QVERIFY(KyTest::waitUntil([&] { return status(dialog) == first; }));
    // A failed log-in empties the field, which is why the right password is typed afresh for the
    // second attempt.
    QVERIFY(password->text().isEmpty());

    // The service now knows the address under another account.
    cloud->accounts.first().id = KyTest::FakeCloud::newCloudId();
    password->setText(PrefsFixture::kPassword);
    named<QPushButton>(dialog, "loginButton")->click();
    const QString second = QStringLiteral("Login failed. Mismatch UserUuid/EMail");
    QVERIFY(KyTest::waitUntil([&] { return status(dialog) == second; }));
    // Neither failure may leave a token on the record, and the button must stay available for
    // another try.
    QVERIFY(fixture.currentUser(document)->getCloudToken(nullptr).isEmpty());
    QVERIFY(!named<QPushButton>(dialog, "loginButton")->isHidden());
}

void TestPreferencesCloud::reasonShownAsPlainText()
{
    PrefsFixture fixture;
    Document *document = fixture.openCloudUser();
    Preferences dialog(document, &fixture.prefs());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The answer is emitted straight from the cloud object, so the reason can hold markup without
    // an account or a click.
    emit fixture.cloud(document)->loginResult(false, Nubo::ReqUserLogin, QStringLiteral("<b>x</b>"),
                                              false);
    auto *label = named<QLabel>(dialog, "nubetaStatusLabel");
    QCOMPARE(label->text(), QStringLiteral("Login failed. <b>x</b>"));
    // The text alone proves little: text() returns the same string when a label renders it as
    // bold. Only the plain text format makes the tags appear as typed.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestPreferencesCloud::localUserCannotLogIn()
{
    PrefsFixture fixture;
    Document *document = fixture.openLocalUser();
    Preferences dialog(document, &fixture.prefs());
    const QString before = status(dialog);
    KyTest::MessageCapture log;
    auto *login = named<QPushButton>(dialog, "loginButton");
    // The button is offered disabled; should it be reached anyway, the log-in
    // is refused with a log line and nothing goes to the cloud.
    QVERIFY(!login->isEnabled());
    // click() does nothing on a disabled button, so the count stays 0. Once the button is enabled
    // by hand, the second click reaches the handler and the count becomes 1.
    login->click();
    QCOMPARE(log.count(QStringLiteral("Can't Login for No User!")), 0);
    login->setEnabled(true);
    login->click();
    QCOMPARE(log.count(QStringLiteral("Can't Login for No User!")), 1);
    QCOMPARE(status(dialog), before);
    QVERIFY(fixture.cloud(document)->calls().isEmpty());
}

void TestPreferencesCloud::readOnlyAccountShowsLock_data()
{
    QTest::addColumn<int>("percentage");
    QTest::newRow("100 %") << 100;
    QTest::newRow("150 %") << 150;
}

void TestPreferencesCloud::readOnlyAccountShowsLock()
{
    QFETCH(int, percentage);
    PrefsFixture fixture;
    Document *document = fixture.openCloudUser(QStringLiteral("tok-r"), true);
    // Made before the dialog, so the dialog is both built and destroyed while this scale is in
    // force.
    EngineScope scale(percentage);
    Preferences dialog(document, &fixture.prefs());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.gotoAdvanced();
    emit fixture.cloud(document)->loginResult(true, Nubo::ReqUserLogin, QString(), true);

    QLabel *lock = lockLabel(dialog);
    QVERIFY(lock && lock->isVisible());
    auto *label = named<QLabel>(dialog, "nubetaStatusLabel");
    // The lock is a child of the dialog while the status label may sit deeper, so the label's
    // corner is converted to dialog coordinates before the two are compared.
    const QPoint at = label->mapTo(&dialog, QPoint(0, 0));
    // The lock stands left of the label by 20 pixels at 100 % and by 20 * 150 / 100 = 30 at 150 %,
    // with the same top edge.
    QCOMPARE(lock->pos(), QPoint(at.x() - 20 * percentage / 100, at.y()));
    // It lies above the pages, where it can be seen.
    const QImage image = dialog.grab().toImage();
    // Lightness runs from 0 to 255. A centre pixel under 200 is taken as the lock's own dark
    // paint; a page drawn over it would leave a light one.
    const QPoint middle = lock->geometry().center();
    QVERIFY(QColor(image.pixel(middle)).lightness() < 200);
}

void TestPreferencesCloud::logInResultAfterRecordReplaced_data()
{
    QTest::addColumn<bool>("readOnlyAfter");
    // Both rows start from a read-only user. In this one the right to write comes with the new
    // record, so a lock still showing would mean that the old state was used.
    QTest::newRow("now writable") << false;
    QTest::newRow("still read-only") << true;
}

// A newer record of the user arrives while the dialog is open: the list
// frees the old one, and the log-in's answer reads the new one.
void TestPreferencesCloud::logInResultAfterRecordReplaced()
{
    QFETCH(bool, readOnlyAfter);
    PrefsFixture fixture;
    Document *document = fixture.openCloudUser(QStringLiteral("tok-r"), true);
    Preferences dialog(document, &fixture.prefs());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.gotoAdvanced();

    UserModel &users = document->getDocumentController()->userModel();
    QVERIFY(users.updateUser(*fixture.currentUser(document), UserId(), true));
    // currentUser() is called again on purpose: the pointer passed to updateUser() belongs to the
    // record that was just replaced. The token and its read-only flag are then set on the new
    // record before the answer arrives.
    users.setCloudToken(QStringLiteral("tok-r"), fixture.currentUser(document), readOnlyAfter);
    emit fixture.cloud(document)->loginResult(true, Nubo::ReqUserLogin, QString(), readOnlyAfter);

    QCOMPARE(status(dialog), QStringLiteral("Nubeta Status: Connected."));
    QLabel *lock = lockLabel(dialog);
    QVERIFY(lock);
    // isVisible() can be used here because the dialog is shown and the Advanced page was opened.
    QCOMPARE(lock->isVisible(), readOnlyAfter);
}

void TestPreferencesCloud::logOutEndsTheAccount()
{
    PrefsFixture fixture;
    Document *document = fixture.openCloudUser(QStringLiteral("tok-5"));
    KyTest::FakeCloud *cloud = fixture.cloud(document);
    Preferences dialog(document, &fixture.prefs());
    // A user opened with a token counts as logged in from the start: the map already holds the id,
    // and the password field is disabled.
    QVERIFY(fixture.prefs()
                .get(PrefStrings::USER_TOKEN_MAP)
                .toMap()
                .contains(fixture.cloudId.toString()));
    auto *password = named<QLineEdit>(dialog, "passwordEdit");
    QVERIFY(!password->isEnabled());

    // The status text and the password field change during the click. The log-in button returns
    // only with the cloud's answer, hence the wait further down.
    logOutButton(dialog)->click();
    QCOMPARE(status(dialog), QStringLiteral("Nubeta Status: Logged out."));
    QVERIFY(password->isEnabled());
    QCOMPARE(cloud->calls().last().user, fixture.cloudId);
    QVERIFY(
        KyTest::waitUntil([&] { return !named<QPushButton>(dialog, "loginButton")->isHidden(); }));
    // The log-out's answer keeps the text it set.
    QCOMPARE(status(dialog), QStringLiteral("Nubeta Status: Logged out."));
    QVERIFY(logOutButton(dialog)->isHidden());
    // Logging out has to undo both places that a log-in fills, the record's token and the entry in
    // the stored map.
    QVERIFY(fixture.currentUser(document)->getCloudToken(nullptr).isEmpty());
    QVERIFY(!fixture.prefs()
                 .get(PrefStrings::USER_TOKEN_MAP)
                 .toMap()
                 .contains(fixture.cloudId.toString()));
}

void TestPreferencesCloud::linkOpensThePageOnce_data()
{
    QTest::addColumn<bool>("cloudUser");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("page");
    const QString standard = QStringLiteral("https://www.nubeta.com/forgot-password");
    QTest::newRow("cloud user") << true << QString() << standard;
    // Turning off text interaction for a local user doesn't disable the click: the same page is
    // expected.
    QTest::newRow("local user, links off") << false << QString() << standard;
    // The site configured for the web window's pages.
    QTest::newRow("configured site") << true << "web.example.org"
                                     << "https://web.example.org/forgot-password";
}

void TestPreferencesCloud::linkOpensThePageOnce()
{
    QFETCH(bool, cloudUser);
    QFETCH(QString, site);
    QFETCH(QString, page);
    // Declared before the fixture, so the configured site is in place before a window or dialog is
    // built and stays until they are gone. It stays null when the row names no site, and the
    // standard address is then expected.
    std::unique_ptr<KyTest::WebDataFolder> data;
    if (!site.isEmpty()) {
        data = std::make_unique<KyTest::WebDataFolder>();
        QVERIFY(data->setSite(QStringLiteral("Cloud/WebHost"), site));
    }
    PrefsFixture fixture;
    Document *document = cloudUser ? fixture.openCloudUser() : fixture.openLocalUser();
    Preferences dialog(document, &fixture.prefs());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.gotoAdvanced();
    ClickLabel *link = nullptr;
    // The search goes through the base class and picks out the ClickLabel with dynamic_cast. If
    // there were several, the last would be used.
    for (KyLabel *label : dialog.findChildren<KyLabel *>())
        if (auto *found = dynamic_cast<ClickLabel *>(label))
            link = found;
    QVERIFY(link);
    QCOMPARE(link->textInteractionFlags() == Qt::NoTextInteraction, !cloudUser);

    // Installed before the click, so the address lands in the list and no real browser starts.
    BrowserCapture browser;
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Comparing the whole list checks the address and the number of openings together: a second
    // opening would make it two entries long.
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(page)});
    // After the click the link is drawn in the palette's colour for visited links.
    QCOMPARE(link->palette().color(QPalette::Active, QPalette::WindowText),
             link->palette().color(QPalette::Active, QPalette::LinkVisited));
}

void TestPreferencesCloud::proxyOpensAsStored()
{
    PrefsFixture fixture;
    storeProxy(fixture, Proxy::ManualHttp, QStringLiteral("proxy.example"), 3128,
               QStringLiteral("alice"), QStringLiteral("proxySecret1"));
    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());
    Ui::ProxyServer *form = nullptr;
    // The call returns the dialog and hands out its form through the pointer, and the test takes
    // ownership of both. The form is declared last and so is freed first.
    std::unique_ptr<QDialog> proxy(dialog.proxyDialog(&form));
    std::unique_ptr<Ui::ProxyServer> owned(form);

    QVERIFY(form->manual->isChecked());
    QVERIFY(!form->noProxy->isChecked());
    QVERIFY(form->manualBox->isEnabled());
    QCOMPARE(form->proxyType->currentText(), QStringLiteral("HTTP"));
    QCOMPARE(form->address->text(), QStringLiteral("proxy.example"));
    QCOMPARE(form->port->text(), QStringLiteral("3128"));
    QCOMPARE(form->user->text(), QStringLiteral("alice"));
    QCOMPARE(form->password->text(), QStringLiteral("proxySecret1"));
    QCOMPARE(form->password->echoMode(), QLineEdit::Password);
    // This title belongs to a proxy stored with a password. With a user but an empty password it
    // reads "Set Login and Password", as the reopening test expects.
    QCOMPARE(form->passwordBox->title(), QStringLiteral("Change/Clear Login, Password"));
    QVERIFY(form->passwordBox->isEnabled());
    QVERIFY(!(proxy->windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(proxy->size(), QSize(400, 340));
}

void TestPreferencesCloud::proxyChoices_data()
{
    QTest::addColumn<int>("storedType");
    QTest::addColumn<QString>("storedAddress");
    QTest::addColumn<QString>("choice"); // "socks5", "auto", "badport", "autoAgain"
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("changes");

    // Starts with no address, hence port 0. Choosing the second proxy type gives type 3 with the
    // address, port and user typed in, and the cloud is told once.
    QTest::newRow("Socks5") << 0 << QString() << "socks5" << 3 << "socks.example" << 1080 << "bob"
                            << 1;
    // Starts as type 2 with proxy.example and port 8080. Changing to auto-detect stores type 1 and
    // clears the address and port, which counts as one change.
    QTest::newRow("auto-detect") << 2 << "proxy.example"
                                 << "auto" << 1 << "" << 0 << "" << 1;
    // The text "abc" is stored as port 0. The rest of the choice is kept, so this still counts as
    // a change.
    QTest::newRow("port not a number")
        << 0 << QString() << "badport" << 2 << "web.example" << 0 << "" << 1;
    // The stored type is already 1, so choosing auto-detect again changes nothing. The cloud isn't
    // told, and old.example with port 8080 stays stored although auto-detect has no use for them.
    QTest::newRow("auto-detect again, other hidden fields")
        << 1 << "old.example"
        << "auto" << 1 << "old.example" << 8080 << "" << 0;
}

void TestPreferencesCloud::proxyChoices()
{
    QFETCH(int, storedType);
    QFETCH(QString, storedAddress);
    QFETCH(QString, choice);
    PrefsFixture fixture;
    // A row without an address gets port 0 and the others get 8080, which is where the 8080 in the
    // last row's expected port comes from.
    storeProxy(fixture, storedType, storedAddress, storedAddress.isEmpty() ? 0 : 8080, QString(),
               QString());
    Document *document = fixture.openLocalUser();
    // Taken after the proxy is stored and the window is open, so a later difference can only come
    // from the dialogs.
    const QByteArray before = fixture.settingsFile();
    Preferences dialog(document, &fixture.prefs());

    runProxyDialog(
        fixture, dialog,
        [choice](Ui::ProxyServer &form) {
            if (choice.startsWith(QLatin1String("auto"))) {
                form.autoDetect->click();
                // Inside the lambda a failed QVERIFY marks the test as failed but returns only
                // from the lambda; the dialog is still closed and the test function goes on.
                QVERIFY(!form.manualBox->isEnabled());
                return;
            }
            form.manual->click();
            QVERIFY(form.manualBox->isEnabled());
            if (choice == QLatin1String("socks5")) {
                // Index 1 is the Socks5 entry. The bad port case leaves the index alone and so
                // keeps the stored type's entry.
                form.proxyType->setCurrentIndex(1);
                form.address->setText(QStringLiteral("socks.example"));
                form.port->setText(QStringLiteral("1080"));
                // A checkable group box disables its contents while unchecked, so it is ticked
                // before the user name goes in.
                form.passwordBox->setChecked(true);
                form.user->setText(QStringLiteral("bob"));
            } else {
                form.address->setText(QStringLiteral("web.example"));
                form.port->setText(QStringLiteral("abc"));
            }
        },
        true);
    // The proxy dialog was the only one to appear; even the port "abc" brings up no message.
    QCOMPARE(fixture.documents.responder.unexpectedCount(), 0);
    // Nothing is stored before the preferences are.
    QCOMPARE(fixture.settingsFile(), before);
    press(dialog, QDialogButtonBox::Ok);

    QFETCH(int, changes);
    QCOMPARE(fixture.cloud(document)->proxyChanges, changes);
    // Read back from the preferences, not from the dialog, so the row's values are checked against
    // what was really stored. The application's live proxy must then agree on the type.
    const Proxy stored(&fixture.prefs());
    QTEST(stored.type, "type");
    QTEST(stored.address, "address");
    QTEST(stored.port, "port");
    QTEST(stored.user, "user");
    QCOMPARE(fixture.documents.app.proxy.type, stored.type);
}

void TestPreferencesCloud::proxyCancelAndReopenStartFromStored()
{
    PrefsFixture fixture;
    storeProxy(fixture, Proxy::ManualSocks5, QStringLiteral("proxy.example"), 3128,
               QStringLiteral("alice"), QString());
    Document *document = fixture.openLocalUser();
    Preferences dialog(document, &fixture.prefs());

    // A choice cancelled, then one accepted but not stored: each opening
    // shows the stored proxy again.
    runProxyDialog(
        fixture, dialog, [](Ui::ProxyServer &form) { form.noProxy->click(); }, false);
    QStringList seen;
    // Notes what the dialog shows, then picks auto-detect. If that choice survived into the next
    // opening, the second entry would begin with 0 instead of 1.
    const auto look = [&seen](Ui::ProxyServer &form) {
        seen << QStringLiteral("%1 %2 %3 %4")
                    .arg(form.manual->isChecked())
                    .arg(form.proxyType->currentText(), form.address->text(),
                         form.passwordBox->title());
        form.autoDetect->click();
    };
    runProxyDialog(fixture, dialog, look, true);
    runProxyDialog(fixture, dialog, look, false);
    // The leading 1 is the checked state of the manual button. The title asks to set a login
    // because the proxy was stored with an empty password.
    const QString stored = QStringLiteral("1 Socks5 proxy.example Set Login and Password");
    QCOMPARE(seen, (QStringList{stored, stored}));

    // The last opening was cancelled: its copy is the stored proxy.
    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(fixture.cloud(document)->proxyChanges, 0);
    QCOMPARE(Proxy(&fixture.prefs()).type, int(Proxy::ManualSocks5));
}

void TestPreferencesCloud::secretsStayOutOfFilesAndLog()
{
    const QString proxySecret = QStringLiteral("proxySecret1");
    // Capturing starts before the fixture exists, so messages from its setup are searched too.
    KyTest::MessageCapture log;
    PrefsFixture fixture;
    Document *document = fixture.openCloudUser();
    KyTest::FakeCloud *cloud = fixture.cloud(document);
    cloud->accounts.append(
        {PrefsFixture::kEmail, PrefsFixture::kPassword, fixture.cloudId, QStringLiteral("tok-7")});
    Preferences dialog(document, &fixture.prefs());
    named<QLineEdit>(dialog, "passwordEdit")->setText(PrefsFixture::kPassword);
    named<QPushButton>(dialog, "loginButton")->click();
    // The log-in has to finish before the files are searched, so that everything it writes is
    // included.
    QVERIFY(KyTest::waitUntil([&] { return !logOutButton(dialog)->isHidden(); }));

    runProxyDialog(
        fixture, dialog,
        [proxySecret](Ui::ProxyServer &form) {
            form.manual->click();
            form.address->setText(QStringLiteral("proxy.example"));
            form.port->setText(QStringLiteral("3128"));
            form.passwordBox->setChecked(true);
            form.user->setText(QStringLiteral("alice"));
            form.password->setText(proxySecret);
        },
        true);
    press(dialog, QDialogButtonBox::Ok);
    // The password can be read back, so the searches below look for a secret that was really
    // stored.
    QCOMPARE(Proxy(&fixture.prefs()).password, proxySecret);

    const QByteArray settings = fixture.settingsFile();
    // Finding the address proves that the right file was read after the proxy was written. Without
    // this, an empty file would pass the checks for absence.
    QVERIFY(settings.contains("proxy.example"));
    QVERIFY(!settings.contains(proxySecret.toUtf8()));
    QVERIFY(!settings.contains(PrefsFixture::kPassword.toUtf8()));
    const QByteArray database = KyTest::fileContents(document->getDocumentController()->path());
    QVERIFY(!database.isEmpty());
    QVERIFY(!database.contains(proxySecret.toUtf8()));
    QVERIFY(!database.contains(PrefsFixture::kPassword.toUtf8()));
    // A log without lines would make the two zero counts below meaningless.
    QVERIFY(log.lines().size() > 0);
    QCOMPARE(log.count(proxySecret), 0);
    QCOMPARE(log.count(PrefsFixture::kPassword), 0);
}

void TestPreferencesCloud::exportOpensXmlExport()
{
    PrefsFixture fixture;
    Document *document = fixture.openLocalUser();
    const QByteArray before = fixture.settingsFile();
    // openFor() makes a dialog that deletes itself, so it is held by a QPointer, which turns null
    // when that happens.
    QPointer<Preferences> dialog = Preferences::openFor(document, &fixture.prefs());
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    // An edit left pending: the export must close the dialog without storing it, which the
    // settings comparison checks at the end.
    named<QLineEdit>(*dialog, "name")->setText(QStringLiteral("Not stored"));
    named<QPushButton>(*dialog, "exportToV2")->click();

    QCOMPARE(finished.count(), 1);
    // Result 0 is QDialog::Rejected, so the dialog closed as if cancelled.
    QCOMPARE(finished.first().first().toInt(), 0);
    QPointer<ExportClass> exporter;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<ExportClass *>(window))
            exporter = found;
    QVERIFY(exporter);
    QVERIFY(exporter->isVisible());
    QCOMPARE(exporter->mode(), 16);
    QCOMPARE(exporter->database(), document->getDocumentController()->database());
    QCOMPARE(exporter->windowTitle(), document->getDocumentController()->path());

    // The dialog has finished but is deleted later by the event loop, so the check retries instead
    // of testing once.
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(fixture.settingsFile(), before);
    // It goes by itself once closed.
    QVERIFY(exporter->isVisible());
    exporter->close();
    QTRY_VERIFY(exporter.isNull());
}

void TestPreferencesCloud::exportDisabledWithoutWindow()
{
    PrefsFixture fixture;
    Preferences dialog(nullptr, &fixture.prefs());
    // Without a document there is no database to export, so the button is disabled.
    QVERIFY(!named<QPushButton>(dialog, "exportToV2")->isEnabled());
}

// The export opened from the dialog reads the window's database, users and
// cloud client: it goes with the window, never after it.
void TestPreferencesCloud::exportClosesWithItsWindow()
{
    PrefsFixture fixture;
    // All three windows are held by QPointer, since closing the document is expected to destroy
    // each of them.
    QPointer<Document> document = fixture.openLocalUser();
    QPointer<Preferences> dialog = Preferences::openFor(document, &fixture.prefs());
    named<QPushButton>(*dialog, "exportToV2")->click();
    QPointer<ExportClass> exporter = document->getDocumentController()->exportWindow();
    QVERIFY(exporter);
    QVERIFY(exporter->isVisible());
    QCOMPARE(exporter->mode(), 16);

    document->close();
    QTRY_VERIFY(document.isNull());
    // Only the document is waited for. Once it is gone the export and the dialog must already be
    // gone too, so these checks don't retry: a window that outlived the document, even briefly,
    // would fail here.
    QVERIFY(exporter.isNull());
    QVERIFY(dialog.isNull());
}

// The moc output is included after this because the classes with Q_OBJECT are defined in this
// source file and not in a header.
QTEST_MAIN(TestPreferencesCloud)
#include "tst_preferencescloud.moc"
