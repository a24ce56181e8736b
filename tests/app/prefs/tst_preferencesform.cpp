// The preferences form and the dialog's construction: the controls as the
// form builds them, the layout at two scales, the cloud box's start states,
// and images of every page.

#include "prefsfixture.h"

#include "clicklabel.h"
#include "document.h"
#include "enginescope.h"
#include "nubo.h"
#include "preferences.h"
#include "preferencesmodel.h"
#include "slotspy.h"
#include "ui_preferences.h"
#include "ui_proxyserver.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

using namespace PrefsUi;

namespace {

// The controls a test can see: the named children of `parent`, and the
// dialog's own unnamed ones (the Log Out button, the link label). The
// parts that Qt widgets build inside themselves are left out.
QList<QWidget *> controls(QWidget *parent)
{
    // isHidden() asks whether a control was hidden by name, not whether it is on screen, so
    // controls on a tab page that isn't current still count. A child that is a window has its own
    // coordinates and can't be compared with its siblings.
    QList<QWidget *> found;
    for (QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child->isHidden() ||
            child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        found.append(child);
    }
    return found;
}

// Containers whose children are their own business.
bool isQtComposite(QWidget *widget)
{
    return qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QDialogButtonBox *>(widget) ||
           qobject_cast<QComboBox *>(widget) || qobject_cast<QTabWidget *>(widget);
}

// Every placement fault below `parent`: a control outside its parent's
// rectangle, or two siblings that overlap.
void placementFaults(QWidget *parent, const QWidget *allowedA, const QWidget *allowedB,
                     QStringList *faults)
{
    // geometry() is relative to the parent, so the containment test uses the parent's own rect()
    // and siblings can be compared directly. Faults are collected rather than stopping at the
    // first, and the walk goes down into each child that isn't a Qt composite.
    const QList<QWidget *> children = controls(parent);
    const QString where =
        parent->objectName().isEmpty() ? QStringLiteral("(unnamed)") : parent->objectName();
    for (int i = 0; i < children.size(); ++i) {
        QWidget *child = children[i];
        const QString name = child->objectName().isEmpty()
                                 ? QString::fromLatin1(child->metaObject()->className())
                                 : child->objectName();
        if (!parent->rect().contains(child->geometry()))
            faults->append(QStringLiteral("%1 leaves %2").arg(name, where));
        // Starting at i + 1 looks at each pair once, so an overlap gives one line and not two.
        for (int j = i + 1; j < children.size(); ++j) {
            QWidget *other = children[j];
            const bool allowed = (child == allowedA && other == allowedB) ||
                                 (child == allowedB && other == allowedA);
            // Rectangles that merely touch don't intersect: with x 0 and width 10 the last column
            // is 9, so a neighbour at x 10 passes and one at x 9 is a fault.
            if (!allowed && child->geometry().intersects(other->geometry()))
                faults->append(QStringLiteral("%1 covers %2").arg(name, other->objectName()));
        }
        if (!isQtComposite(child))
            placementFaults(child, allowedA, allowedB, faults);
    }
}

// The cast asks for the C++ type, so it finds the label without an object name. The first match
// wins. Without one the result is null, which the caller has to check.
ClickLabel *linkLabel(Preferences &dialog)
{
    for (KyLabel *label : dialog.findChildren<KyLabel *>())
        if (auto *link = dynamic_cast<ClickLabel *>(label))
            return link;
    return nullptr;
}

// A failed QVERIFY in a helper records the failure but returns only from the helper, so the
// calling test goes on to its next page. KY_SCREENSHOT_DIR has to be a string literal, because it
// is joined to "/" at compile time.
void saveImage(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    QVERIFY(widget->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/") + name));
}

// Every named widget's rectangle in the dialog.
QHash<QString, QRect> rectangles(QWidget &dialog)
{
    // Each rectangle is relative to the widget's own parent, so two dialogs can be compared name
    // by name without following nested offsets. If a name occurs twice, the later widget replaces
    // the earlier one.
    QHash<QString, QRect> found;
    for (QWidget *widget : dialog.findChildren<QWidget *>())
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_"))
            found.insert(widget->objectName(), widget->geometry());
    return found;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table instead, and the
// test of the same name then runs once for each row.
class TestPreferencesForm : public QObject
{
    Q_OBJECT

private slots:
    void formStartsAsBuilt();
    void proxyFormStartsAsBuilt();
    void layoutKeepsControlsApart_data();
    void layoutKeepsControlsApart();
    void scaledOnceWithGroupFonts_data();
    void scaledOnceWithGroupFonts();
    void construction_data();
    void construction();
    void loadingRunsNoSlot();
    void openedForWindow_data();
    void openedForWindow();
    void pagesImaged();
};

// Sets the form up on a bare QDialog, without the Preferences class, so that no stored setting can
// change what is compared. A difference here comes from the form itself.
void TestPreferencesForm::formStartsAsBuilt()
{
    QDialog dialog;
    Ui::Preferences form;
    form.setupUi(&dialog);

    QCOMPARE(dialog.size(), QSize(400, 500));
    QCOMPARE(dialog.maximumSize(), QSize(400, 700));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Preferences"));

    QCOMPARE(form.tabWidget->currentWidget(), form.general);
    QCOMPARE(form.tabWidget->count(), 4);
    QCOMPARE(form.tabWidget->tabText(3), QStringLiteral("Advanced"));
    QVERIFY(!form.ExternalGamesBox->isChecked());
    QVERIFY(form.ExternalGamesBox->isCheckable());
    // isEnabled() also takes the parents into account, so this holds whether a control is disabled
    // itself or through a disabled box around it.
    for (QWidget *tcp :
         {static_cast<QWidget *>(form.tcpSettings), static_cast<QWidget *>(form.Port),
          static_cast<QWidget *>(form.sendPulseCheckbox)})
        QVERIFY(!tcp->isEnabled());
    for (QCheckBox *tone :
         {form.loSoundEnable, form.medSoundEnable, form.hiSoundEnable, form.pt100SoundEnable})
        QVERIFY(tone->isChecked());
    QVERIFY(!form.soundtrackEnable->isChecked());
    QCOMPARE(form.volume->value(), 0);
    QCOMPARE(form.soundtrackVolume->value(), 0);
    QCOMPARE(form.volume->maximum(), 99);
    QCOMPARE(form.sessionDuration->value(), 60);
    QCOMPARE(form.Port->value(), 20480);

    // These texts are placeholders. Once the dialog has loaded, a button carries the file name of
    // its sound instead.
    QCOMPARE(form.lowTonesButton->text(), QStringLiteral("loPath"));
    QCOMPARE(form.medTonesButton->text(), QStringLiteral("medPath"));
    QCOMPARE(form.hiTonesButton->text(), QStringLiteral("highPath"));
    QCOMPARE(form.pt100TonesButton->text(), QStringLiteral("pt100Path"));
    QCOMPARE(form.soundtrackButton->text(), QStringLiteral("pt100Path"));

    // The spin boxes keep to their ranges whatever is typed.
    form.Port->setValue(80);
    QCOMPARE(form.Port->value(), 1024);
    form.Port->setValue(70000);
    QCOMPARE(form.Port->value(), 65000);
    form.sessionDuration->setValue(-5);
    QCOMPARE(form.sessionDuration->value(), 0);
    form.sessionDuration->setValue(61);
    QCOMPARE(form.sessionDuration->value(), 60);

    QVERIFY(form.emailAddressEdit->isReadOnly());
    QCOMPARE(form.passwordEdit->echoMode(), QLineEdit::PasswordEchoOnEdit);
    QVERIFY(form.localLibrary->whatsThis().contains(QLatin1String("spotty")));
}

// Like the test above, this uses the form on a plain dialog. The exact rectangles pin the
// placement, so moving a control in the form means changing them here as well.
void TestPreferencesForm::proxyFormStartsAsBuilt()
{
    QDialog dialog;
    Ui::ProxyServer form;
    form.setupUi(&dialog);
    QCOMPARE(dialog.size(), QSize(400, 340));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Proxy Server"));
    QCOMPARE(form.port->geometry(), QRect(230, 90, 71, 21));
    QCOMPARE(form.buttonBox->geometry(), QRect(30, 300, 341, 32));
    QCOMPARE(form.proxyType->count(), 2);
    QCOMPARE(form.proxyType->itemText(1), QStringLiteral("Socks5"));
    QVERIFY(form.noProxy->isChecked());
    QVERIFY(form.passwordBox->isCheckable());
    QVERIFY(!form.passwordBox->isChecked());
    QVERIFY(!form.user->isEnabled());
    // Password masks the text while it is being typed too, unlike the PasswordEchoOnEdit mode of
    // the preferences form.
    QCOMPARE(form.password->echoMode(), QLineEdit::Password);
}

// The two users bring up different buttons: the logged-in cloud user gets Log Out, the local user
// Log In. Both layouts of the cloud box are measured this way.
void TestPreferencesForm::layoutKeepsControlsApart_data()
{
    QTest::addColumn<bool>("cloudUser");
    QTest::newRow("logged-in cloud user") << true;
    QTest::newRow("local user") << false;
}

void TestPreferencesForm::layoutKeepsControlsApart()
{
    QFETCH(bool, cloudUser);
    PrefsFixture fixture;
    Document *document =
        cloudUser ? fixture.openCloudUser(QStringLiteral("token-1")) : fixture.openLocalUser();
    QVERIFY(document);
    Preferences dialog(document, &fixture.prefs());
    dialog.show();
    // Layouts settle when the window is shown, so measuring before this wait could read rectangles
    // that aren't final.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto *tabs = named<QTabWidget>(dialog, "tabWidget");
    QStringList faults;
    if (tabs->geometry().intersects(named<QWidget>(dialog, "buttonBox")->geometry()))
        faults.append(QStringLiteral("the buttons cover the pages"));
    for (int page = 0; page < tabs->count(); ++page) {
        // A stacked page gets its rectangle when it is the current one, so each page is brought to
        // the front before it is measured.
        tabs->setCurrentIndex(page);
        placementFaults(tabs->widget(page), named<QPushButton>(dialog, "loginButton"),
                        logOutButton(dialog), &faults);
    }
    // All pages are walked before this check, so one failure message names each fault found.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    // Log In and Log Out share one place by design, which is why that pair is exempt from the
    // overlap test above.
    QCOMPARE(logOutButton(dialog)->geometry(),
             named<QPushButton>(dialog, "loginButton")->geometry());
}

// At 100 % the rectangles must come out unchanged. At 150 % they must be scaled exactly once;
// scaling twice would turn a width of 100 into 225 instead of 150.
void TestPreferencesForm::scaledOnceWithGroupFonts_data()
{
    QTest::addColumn<int>("percentage");
    QTest::newRow("100 %") << 100;
    QTest::newRow("150 %") << 150;
}

// Builds the dialog once before the scale is set and once after, then derives each expected
// rectangle from the first. No pixel positions are written down here, so moving a control in the
// form doesn't break the test.
void TestPreferencesForm::scaledOnceWithGroupFonts()
{
    QFETCH(int, percentage);
    PrefsFixture fixture;
    QHash<QString, QRect> plain;
    {
        // The inner block ends this dialog before the scale changes, so only its rectangles live
        // on.
        Preferences dialog(nullptr, &fixture.prefs());
        plain = rectangles(dialog);
    }
    // Has to stand before the second dialog, which takes its scale while it is being built.
    // Declared first, it is also destroyed after that dialog.
    EngineScope scale(percentage);
    Preferences dialog(nullptr, &fixture.prefs());
    const QHash<QString, QRect> scaled = rectangles(dialog);

    // The pages, their columns in a layout and the tab widget's own parts
    // are placed by Qt, not by the form.
    const QStringList placedByQt = {QStringLiteral("general"),
                                    QStringLiteral("print"),
                                    QStringLiteral("sound"),
                                    QStringLiteral("advanced"),
                                    QStringLiteral("OptionalLabel"),
                                    QStringLiteral("userLabel1"),
                                    QStringLiteral("userLabel2"),
                                    QStringLiteral("userLabel3"),
                                    QStringLiteral("userValue1"),
                                    QStringLiteral("userValue2"),
                                    QStringLiteral("userValue3"),
                                    QStringLiteral("Preferences"),
                                    QStringLiteral("ScrollLeftButton"),
                                    QStringLiteral("ScrollRightButton")};
    // Integer division drops the fraction: at 150 % a width of 71 gives 10650 / 100 = 106, and a
    // height of 21 gives 31, not 32. Code that rounds instead would differ from this by a pixel.
    const auto s = [percentage](int v) { return percentage == 100 ? v : v * percentage / 100; };
    int checked = 0;
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
        if (placedByQt.contains(it.key()))
            continue;
        const QRect r = it.value();
        QRect expected(s(r.x()), s(r.y()), s(r.width()), s(r.height()));
        // A maximum the form gives in pixels holds at every scale.
        const QWidget *widget = named<QWidget>(dialog, qPrintable(it.key()));
        // For a control 100 wide with a maximum of 120, the 150 % row expects 120, not 150. Only
        // the width is capped here; heights are expected to scale in full.
        expected.setWidth(qMin(expected.width(), widget->maximumWidth()));
        QVERIFY2(scaled.value(it.key()) == expected, qPrintable(it.key()));
        ++checked;
    }
    // Guards against an empty pass: if the lookup found no widgets, the loop above would compare
    // nothing and still succeed.
    QVERIFY(checked > 90);

    struct Group
    {
        const char *control;
        int size;
        bool bold;
    };
    // Pixel sizes at 100 %, a few controls for each font group. At 150 % the helper above makes 13
    // into 19, 12 into 18, 11 into 16 and 10 into 15.
    const Group groups[] = {
        {"MinutesLabel", 13, false},
        {"passwordEdit", 13, false},
        {"tabWidget", 13, false},
        {"exportToV2", 13, false},
        {"SoundFileLabel", 12, true},
        {"EnableLabel", 12, true},
        {"VolumeSoundtrackLabel", 11, false},
        {"userLabel2", 11, false},
        {"lowTonesButton", 10, false},
        {"soundtrackButton", 10, false},
        {"groupBox_2", 13, false},
        {"buttonBox", 13, false},
        {"ExternalGamesBox", 13, false},
    };
    for (const Group &group : groups) {
        QWidget *control = named<QWidget>(dialog, group.control);
        QVERIFY2(control, group.control);
        QCOMPARE(control->font().pixelSize(), s(group.size));
        QCOMPARE(control->font().bold(), group.bold);
        QCOMPARE(control->font().family(), QStringLiteral("ArialMT"));
    }
    // The Log Out button has no object name, so it can't stand in the table and is looked up by
    // its own helper.
    QCOMPARE(logOutButton(dialog)->font().pixelSize(), s(13));
}

// The enabled columns for single controls hold their own state, apart from the box around them.
// That is why a row can pair a disabled box with an enabled button, as the one with the service
// down does.
void TestPreferencesForm::construction_data()
{
    QTest::addColumn<int>("user"); // 0 none, 1 local, 2 cloud
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("boxEnabled");
    QTest::addColumn<bool>("logInShown");
    QTest::addColumn<bool>("logInEnabled");
    QTest::addColumn<bool>("logOutShown");
    QTest::addColumn<bool>("logOutEnabled");
    QTest::addColumn<bool>("passwordEnabled");
    QTest::addColumn<bool>("linksReact");

    QTest::newRow("no document") << 0 << QString() << false << "Nubeta Status: Not Nubeta Account"
                                 << false << true << false << false << false << false << false;
    QTest::newRow("cloud user logged in") << 2 << "token-1" << true << "Nubeta Status: Connected."
                                          << true << false << true << true << true << false << true;
    // A token still means logged in while the service is down: Log Out stays in view, and only the
    // box as a whole is disabled.
    QTest::newRow("logged in, service down")
        << 2 << "token-1" << false << "Service Currently Unavailable" << false << false << true
        << true << true << false << true;
    // A cloud user without a token is the one case where the password can be typed.
    QTest::newRow("cloud user logged out") << 2 << QString() << true << "Status: Not Connected"
                                           << true << true << true << false << true << true << true;
    QTest::newRow("local user") << 1 << QString() << true << "Nubeta Status: Not Nubeta Account"
                                << true << true << false << false << false << false << false;
}

void TestPreferencesForm::construction()
{
    QFETCH(int, user);
    QFETCH(QString, token);
    QFETCH(bool, available);
    // The service state goes in with the fixture, before the document and the dialog exist,
    // because the dialog reads it during construction.
    PrefsFixture fixture(available ? Nubo::ServerAvailable : Nubo::ServerUnavailable);
    Document *document = nullptr;
    if (user == 1)
        document = fixture.openLocalUser();
    else if (user == 2)
        document = fixture.openCloudUser(token);
    QVERIFY(user == 0 || document);

    Preferences dialog(document, &fixture.prefs());
    QTEST(named<QLabel>(dialog, "nubetaStatusLabel")->text(), "status");
    QTEST(named<QWidget>(dialog, "nubetaBox")->isEnabled(), "boxEnabled");
    auto *logIn = named<QPushButton>(dialog, "loginButton");
    // The dialog is never shown in this test, so isVisible() would be false for both buttons.
    // isHidden() tells whether the dialog hid one of them itself.
    QTEST(!logIn->isHidden(), "logInShown");
    // Each control's own state; a disabled box disables them all besides.
    const auto ownEnabled = [](QWidget *w) { return !w->testAttribute(Qt::WA_ForceDisabled); };
    QTEST(ownEnabled(logIn), "logInEnabled");
    QTEST(!logOutButton(dialog)->isHidden(), "logOutShown");
    QTEST(ownEnabled(logOutButton(dialog)), "logOutEnabled");
    QTEST(ownEnabled(named<QLineEdit>(dialog, "passwordEdit")), "passwordEnabled");
    QTEST(ownEnabled(named<QWidget>(dialog, "passwordLabel")), "passwordEnabled");
    ClickLabel *link = linkLabel(dialog);
    QVERIFY(link);
    QVERIFY(ownEnabled(link));
    // The form's own label stays hidden in each row; the link in use is the ClickLabel found
    // above.
    QVERIFY(named<QLabel>(dialog, "forgotPasswordLink")->isHidden());
    // The link label is enabled in each row, so whether it answers the mouse shows in its
    // interaction flags instead.
    QTEST(link->textInteractionFlags() != Qt::NoTextInteraction, "linksReact");

    auto *email = named<QLineEdit>(dialog, "emailAddressEdit");
    QVERIFY(email->isReadOnly());
    QVERIFY(!email->isEnabled());
    QCOMPARE(email->text(), user == 0 ? QString() : PrefsFixture::kEmail);
    QCOMPARE(named<QWidget>(dialog, "exportToV2")->isEnabled(), user != 0);
}

// The load has to come before the connections in the constructor. If a slot were connected first,
// setting a control from the store would run it as if the user had acted.
void TestPreferencesForm::loadingRunsNoSlot()
{
    PrefsFixture fixture;
    PreferencesModel &prefs = fixture.prefs();
    // Stored values that move controls away from the form's states, so that
    // every slot connected before the load would run.
    prefs.set(QStringLiteral("EnableTCP"), true);
    prefs.set(QStringLiteral("sendPulse"), true);
    prefs.set(QStringLiteral("updateCheck"), QStringLiteral("none"));
    prefs.set(QStringLiteral("enableMultipleDatabases"), true);
    prefs.set(QStringLiteral("AssessHidePulse"), true);
    prefs.set(QStringLiteral("AlwaysOpenZidezuz"), true);
    prefs.set(QStringLiteral("tonesVolume"), 70);

    // Declared outside the block so that the dialog outlives the spy, which watches the
    // construction only.
    std::unique_ptr<Preferences> dialog;
    {
        KyTest::SlotSpy spy("Preferences");
        dialog = std::make_unique<Preferences>(fixture.openLocalUser(), &prefs);
        // value(0) gives a default entry for an empty list, so the message expression is valid on
        // a pass as well, where first() would not be.
        QVERIFY2(spy.calls().isEmpty(), spy.calls().value(0).signature.constData());
    }
    // Shows that the stored values did reach the controls. Without this, a dialog that loaded
    // nothing would also pass the check for silent slots.
    QVERIFY(named<QGroupBox>(*dialog, "ExternalGamesBox")->isChecked());
    QVERIFY(named<QCheckBox>(*dialog, "sendPulseCheckbox")->isChecked());

    // The connection exists once the dialog is built.
    QSignalSpy pulse(dialog.get(), &Preferences::tcpLogPulseEnabled);
    named<QCheckBox>(*dialog, "sendPulseCheckbox")->setChecked(false);
    QCOMPARE(pulse.count(), 1);
    QCOMPARE(pulse.at(0).at(0).toBool(), false);
}

void TestPreferencesForm::openedForWindow_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("page");
    QTest::newRow("preferences command") << false << "general";
    QTest::newRow("from the cloud status") << true << "advanced";
}

// Nothing here deletes the dialog, so it is held in a QPointer, which turns null when the object
// goes.
void TestPreferencesForm::openedForWindow()
{
    QFETCH(bool, advanced);
    QFETCH(QString, page);
    PrefsFixture fixture;
    Document *document = fixture.openLocalUser();
    QPointer<Preferences> dialog = Preferences::openFor(document, &fixture.prefs(), advanced);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), document);
    // The QTRY macros let the event loop run until the condition holds or time runs out, so the
    // page may also be chosen shortly after the window opens.
    QTRY_COMPARE(named<QTabWidget>(*dialog, "tabWidget")->currentWidget()->objectName(), page);
    dialog->reject();
    // A closed dialog deletes itself. The wait allows for a deletion that happens only once
    // control is back in the event loop.
    QTRY_VERIFY(dialog.isNull());
}

void TestPreferencesForm::pagesImaged()
{
    PrefsFixture fixture;
    Document *document = fixture.openCloudUser();
    QVERIFY(document);
    Preferences dialog(document, &fixture.prefs());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *tabs = named<QTabWidget>(dialog, "tabWidget");
    const char *const names[] = {"general", "print", "sound", "advanced"};
    for (int page = 0; page < 4; ++page) {
        tabs->setCurrentIndex(page);
        // Lets the page change reach layout and painting before the picture is taken.
        QApplication::processEvents();
        const QImage image = dialog.grab().toImage();
        // Below its last control each page is an even light grey.
        QWidget *shown = tabs->widget(page);
        // Samples three pixels in from either edge of the page, at height 380. mapTo() is needed
        // because the image covers the whole dialog, with the tab bar above the page.
        const QColor left(image.pixel(shown->mapTo(&dialog, QPoint(3, 380))));
        const QColor right(image.pixel(shown->mapTo(&dialog, QPoint(shown->width() - 4, 380))));
        QCOMPARE(left, right);
        // Equal red, green and blue make a grey, and the bound of 224 makes it a light one.
        QVERIFY(left.red() == left.green() && left.green() == left.blue() && left.red() >= 224);
        saveImage(&dialog, QStringLiteral("preferences-%1.png").arg(QLatin1String(names[page])));
    }

    // The caption's text is drawn.
    tabs->setCurrentIndex(0);
    // Looks for one dark pixel in the first 80 columns of the caption. Both loop conditions test
    // the flag, so the search ends at the first hit. If no text were drawn, there would be only
    // light background to find.
    const QImage general = dialog.grab().toImage();
    QWidget *caption = named<QWidget>(dialog, "ApplicationUpdatesLabel");
    const QRect area(caption->mapTo(&dialog, QPoint(0, 0)), caption->size());
    bool text = false;
    for (int x = area.left(); x < area.left() + 80 && !text; ++x)
        for (int y = area.top(); y <= area.bottom() && !text; ++y)
            text = QColor(general.pixel(x, y)).lightness() < 128;
    QVERIFY(text);

    Ui::ProxyServer *form = nullptr;
    std::unique_ptr<QDialog> proxy(dialog.proxyDialog(&form));
    // The Ui object holds only pointers to the widgets, which belong to the dialog. Deleting it
    // here leaves the dialog complete, and the dialog itself goes with the unique_ptr.
    delete form;
    proxy->show();
    QVERIFY(QTest::qWaitForWindowExposed(proxy.get()));
    saveImage(proxy.get(), QStringLiteral("preferences-proxy.png"));
}

QTEST_MAIN(TestPreferencesForm)
#include "tst_preferencesform.moc"
