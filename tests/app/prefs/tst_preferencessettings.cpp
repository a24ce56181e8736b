// The preferences dialog's load, store and reset of the settings, and its
// sound choices with the recording player, read back from the settings file.

#include "prefsfixture.h"

#include "document.h"
#include "filepanels.h"
#include "kysound.h"
#include "preferences.h"
#include "preferencesmodel.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace PrefsUi;

namespace {

// Picks the page by its object name, so the tests don't depend on the order of the tabs.
void showPage(QWidget &dialog, const char *page)
{
    auto *tabs = named<QTabWidget>(dialog, "tabWidget");
    tabs->setCurrentWidget(named<QWidget>(dialog, page));
}

// The settings file as another reader sees it.
QVariant storedValue(PrefsFixture &fixture, const QString &key)
{
    // sync() writes pending changes out first; otherwise the second QSettings could miss them. An
    // absent key gives an invalid QVariant, which lets a test tell "not stored" from a stored
    // false or empty text. INI values come back as text, hence the toInt() and toBool() in the
    // callers.
    fixture.prefs().sync();
    return QSettings(fixture.prefs().fileName(), QSettings::IniFormat).value(key);
}

// Returns the names only, so that a test can count a family of keys whatever their values are.
QStringList storedKeys(PrefsFixture &fixture)
{
    fixture.prefs().sync();
    return QSettings(fixture.prefs().fileName(), QSettings::IniFormat).allKeys();
}

// A sound file of the user's own; the recording player only needs it to
// exist.
QString customSound(PrefsFixture &fixture, const QString &name)
{
    // The file closes when the QFile goes out of scope, so the bytes are on disk before the caller
    // uses the path.
    const QString path = fixture.documents.dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("RIFF");
    return path;
}

// Answers every open panel with `path` and keeps the requests.
class PanelAnswer
{
public:
    // Swaps in a runner that answers at once, so no real panel opens and waits for a user. The old
    // runner is kept and put back by the destructor, so nested objects have to end in reverse
    // order. The lambda holds `this`, which means the object has to stay where it was built.
    explicit PanelAnswer(QString path)
        : m_previous(setFileDialogRunner([this, path](const FileDialogRequest &request) {
            requests.append(request);
            return path;
        }))
    {}
    ~PanelAnswer() { setFileDialogRunner(m_previous); }
    // Has to stay declared before the previous runner: members are built in this order, so the
    // list exists by the time the new runner can be called.
    QList<FileDialogRequest> requests;

private:
    FileDialogRunner m_previous;
};

// Indexed by KySound::Type, as is the list of keys below, so both have to keep the order of that
// enum. Type 2, for example, is the high tone: "hiTonesButton" here and "hiSound" there.
const char *const kFileButtons[] = {"lowTonesButton", "medTonesButton", "hiTonesButton",
                                    "pt100TonesButton", "soundtrackButton"};
const char *const kPathKeys[] = {"loSound", "medSound", "hiSound", "hundredSound",
                                 "soundtrackSound"};

} // namespace

// The tests share a pattern: put values in the store or the player, build the dialog, act on its
// controls, end it with a button, then read the settings file. Most of what matters is which of
// these steps writes and which doesn't.
class TestPreferencesSettings : public QObject
{
    Q_OBJECT

private slots:
    void emptyStoreStoresDefaults();
    void updateSchedule_data();
    void updateSchedule();
    void storedValuesClamped();
    void tcpRestartWarning_data();
    void tcpRestartWarning();
    void advancedResetThenCancelWritesNothing();
    void soundResetThenCancelKeepsDefaults();
    void closeShortcutStoresLikeOk();
    void multipleDatabasesOnOk_data();
    void multipleDatabasesOnOk();

    void chosenFileThenCancelStoresNothing_data();
    void chosenFileThenCancelStoresNothing();
    void defaultFileKeepsCustomOne();
    void previewPlaysChoiceThenRestores();
    void soundResetThenOkStoresNoPath();
    void soundtrackPreviewStopsAtEnd_data();
    void soundtrackPreviewStopsAtEnd();
    void isDefault_data();
    void isDefault();
};

// With nothing stored, the controls must show the defaults, and OK must write them out. The first
// half checks the load, the second what was stored.
void TestPreferencesSettings::emptyStoreStoresDefaults()
{
    PrefsFixture fixture;
    Document *document = fixture.openLocalUser();
    QVERIFY(document);
    Preferences dialog(document, &fixture.prefs());

    QCOMPARE(named<QSpinBox>(dialog, "sessionDuration")->value(), 60);
    QVERIFY(named<QCheckBox>(dialog, "checkForUpdatesAtStartup")->isChecked());
    QVERIFY(named<QRadioButton>(dialog, "updateCheckMonthly")->isChecked());
    QCOMPARE(named<QSpinBox>(dialog, "Port")->value(), 20480);
    QVERIFY(!named<QGroupBox>(dialog, "ExternalGamesBox")->isChecked());
    QVERIFY(!named<QWidget>(dialog, "tcpSettings")->isEnabled());
    QCOMPARE(named<QLineEdit>(dialog, "userLabel2")->text(), QStringLiteral("Email"));
    QVERIFY(named<QLineEdit>(dialog, "name")->text().isEmpty());
    QVERIFY(named<QCheckBox>(dialog, "hiSoundEnable")->isChecked());
    QVERIFY(!named<QCheckBox>(dialog, "soundtrackEnable")->isChecked());

    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QCOMPARE(storedValue(fixture, "sessionDuration").toInt(), 60);
    // Monthly is the default schedule and is stored as no key at all, so an untouched dialog must
    // not create one.
    QVERIFY(!storedValue(fixture, "updateCheck").isValid());
    QCOMPARE(storedValue(fixture, "Port").toInt(), 20480);
    QCOMPARE(storedValue(fixture, "EnableTCP").toBool(), false);
    QCOMPARE(storedValue(fixture, "printLabel1").toString(), QStringLiteral("Phone"));
    QCOMPARE(storedValue(fixture, "printLabel2").toString(), QStringLiteral("Email"));
    QCOMPARE(storedValue(fixture, "printLabel3").toString(), QStringLiteral("Fax"));
    QStringList print = storedKeys(fixture).filter(QRegularExpression("^print"));
    // An exact count, so that a print key added to the store or dropped from it shows up here even
    // if no check names it.
    QCOMPARE(print.size(), 14);
    // No box was shown: the live-data server is as it was.
    QCOMPARE(fixture.documents.responder.seen().size(), 0);
}

// Monthly is expected as an invalid QVariant, because that schedule removes the key: in its row
// the stored "weekly" has to disappear, not be overwritten with another word.
void TestPreferencesSettings::updateSchedule_data()
{
    QTest::addColumn<QString>("stored"); // empty: absent
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("radio"); // empty: none chosen
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("unchecked") << QString() << false << QString() << QVariant("none");
    QTest::newRow("daily") << QString() << true << "updateCheckDaily" << QVariant("daily");
    QTest::newRow("weekly") << "daily" << true << "updateCheckWeekly" << QVariant("weekly");
    QTest::newRow("monthly is the absent key")
        << "weekly" << true << "updateCheckMonthly" << QVariant();
    // Checking the box alone selects no schedule when "none" was stored, so OK has nothing to put
    // in its place and the old value stays.
    QTest::newRow("checked with none chosen") << "none" << true << QString() << QVariant("none");
}

void TestPreferencesSettings::updateSchedule()
{
    QFETCH(QString, stored);
    QFETCH(bool, check);
    QFETCH(QString, radio);
    QFETCH(QVariant, expected);
    PrefsFixture fixture;
    // An empty text in the table stands for a store without the key, which isn't the same as a key
    // with an empty value.
    if (!stored.isEmpty())
        fixture.prefs().set(QStringLiteral("updateCheck"), stored);
    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());

    auto *box = named<QCheckBox>(dialog, "checkForUpdatesAtStartup");
    const QList<QRadioButton *> radios = {named<QRadioButton>(dialog, "updateCheckDaily"),
                                          named<QRadioButton>(dialog, "updateCheckWeekly"),
                                          named<QRadioButton>(dialog, "updateCheckMonthly")};
    // A stored "none" has to clear all three radio buttons, not just disable them. Otherwise one
    // would still look chosen as soon as the box is checked.
    if (stored == QLatin1String("none")) {
        QVERIFY(!box->isChecked());
        for (QRadioButton *button : radios) {
            QVERIFY(!button->isChecked());
            QVERIFY(!button->isEnabled());
        }
    }
    // When the box already has this state nothing is signalled, as in the daily row, where the
    // absent key loads as checked. The radio buttons must then have the right state from the load
    // alone.
    box->setChecked(check);
    for (QRadioButton *button : radios)
        QCOMPARE(button->isEnabled(), check);
    // click() does nothing on a disabled button, so the box has to be checked before a schedule
    // can be picked.
    if (!radio.isEmpty())
        named<QRadioButton>(dialog, qPrintable(radio))->click();
    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(storedValue(fixture, "updateCheck"), expected);
}

// The values go straight into the store, past the spin boxes. Loading brings 70000 down to 65000
// and 90 down to 60, and OK stores what the controls show, so the file is corrected too.
void TestPreferencesSettings::storedValuesClamped()
{
    PrefsFixture fixture;
    fixture.prefs().set(QStringLiteral("Port"), 70000);
    fixture.prefs().set(QStringLiteral("sessionDuration"), 90);
    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());
    QCOMPARE(named<QSpinBox>(dialog, "Port")->value(), 65000);
    QCOMPARE(named<QSpinBox>(dialog, "sessionDuration")->value(), 60);
    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(storedValue(fixture, "Port").toInt(), 65000);
    QCOMPARE(storedValue(fixture, "sessionDuration").toInt(), 60);
}

// The warning depends on the final state against the stored one, not on the number of clicks: one
// toggle warns, two cancel out. A changed port alone brings no warning.
void TestPreferencesSettings::tcpRestartWarning_data()
{
    QTest::addColumn<int>("toggles");
    QTest::addColumn<bool>("portChanged");
    QTest::addColumn<int>("boxes");
    QTest::newRow("toggled once") << 1 << false << 1;
    QTest::newRow("toggled back") << 2 << false << 0;
    QTest::newRow("port alone") << 0 << true << 0;
}

void TestPreferencesSettings::tcpRestartWarning()
{
    QFETCH(int, toggles);
    QFETCH(bool, portChanged);
    QFETCH(int, boxes);
    PrefsFixture fixture;
    fixture.prefs().set(QStringLiteral("EnableTCP"), true);
    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto *tcp = named<QGroupBox>(dialog, "ExternalGamesBox");
    for (int i = 0; i < toggles; ++i)
        tcp->setChecked(!tcp->isChecked());
    // The port can be edited only while the box around it is checked, so it has to follow each
    // toggle.
    QCOMPARE(named<QSpinBox>(dialog, "Port")->isEnabled(), tcp->isChecked());
    if (portChanged)
        named<QSpinBox>(dialog, "Port")->setValue(30000);
    KyTest::DialogResponder &responder = fixture.documents.responder;
    // The answers are queued before OK is pressed, because the warning comes up while the press is
    // being handled.
    for (int i = 0; i < boxes; ++i)
        responder.answer(QMessageBox::Ok);
    press(dialog, QDialogButtonBox::Ok);

    QCOMPARE(responder.seen().size(), boxes);
    QCOMPARE(responder.unexpectedCount(), 0);
    if (boxes) {
        QCOMPARE(responder.seen().first().text,
                 QStringLiteral("Warning: TCP changes take effect after restarting"));
        QVERIFY(!responder.seen().first().parent);
    }
    // The store began with true, so an odd number of toggles must leave false and an even number
    // true: 1 gives false, 0 and 2 give true.
    QCOMPARE(storedValue(fixture, "EnableTCP").toBool(), toggles % 2 == 0);
    QCOMPARE(storedValue(fixture, "Port").toInt(), portChanged ? 30000 : 20480);
}

// A reset of the advanced page changes only the controls until OK. The sound page behaves
// differently, as the next test shows.
void TestPreferencesSettings::advancedResetThenCancelWritesNothing()
{
    PrefsFixture fixture;
    PreferencesModel &prefs = fixture.prefs();
    prefs.set(QStringLiteral("EnableTCP"), true);
    prefs.set(QStringLiteral("AlwaysPromptNubeta"), true);
    prefs.set(QStringLiteral("Port"), 30001);
    prefs.set(QStringLiteral("printName"), QStringLiteral("Clinic"));
    Document *document = fixture.openLocalUser();
    // Taken after the document is open, so that anything stored while opening it is part of both
    // pictures of the file.
    const QByteArray before = fixture.settingsFile();
    // Makes sure the file really holds the stored values; comparing two empty files would prove
    // nothing.
    QVERIFY(before.contains("30001"));

    Preferences dialog(document, &prefs);
    showPage(dialog, "advanced");
    press(dialog, QDialogButtonBox::Reset);
    QVERIFY(!named<QGroupBox>(dialog, "ExternalGamesBox")->isChecked());
    QVERIFY(!named<QCheckBox>(dialog, "alwaysPromptNubeta")->isChecked());
    // Reset unchecks the boxes but leaves the port number alone, so the stored 30001 is still
    // shown.
    QCOMPARE(named<QSpinBox>(dialog, "Port")->value(), 30001);
    press(dialog, QDialogButtonBox::Cancel);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Cancel loads the stored settings back.
    QVERIFY(named<QGroupBox>(dialog, "ExternalGamesBox")->isChecked());
    QCOMPARE(fixture.settingsFile(), before);
}

// Unlike the advanced page, a reset of the sound page acts on the player at once, and Cancel
// doesn't take it back. The test fixes that difference, so a change to Cancel has to leave it as
// it is or change the test knowingly.
void TestPreferencesSettings::soundResetThenCancelKeepsDefaults()
{
    PrefsFixture fixture;
    KySound &sound = *fixture.sound;
    const QString mine = customSound(fixture, QStringLiteral("mine.wav"));
    // Each value is moved away from its default first, or the checks after the reset would pass
    // without a reset. The soundtrack is muted by default and the tones are not, hence the
    // opposite flags.
    sound.setPath(KySound::Hi, mine);
    sound.setMute(KySound::Lo, true);
    sound.setMute(KySound::Soundtrack, false);
    sound.setVolume(KySound::Lo, 80);
    sound.setPlayTonesOnChangeOnlyFlag(true);

    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());
    showPage(dialog, "sound");
    press(dialog, QDialogButtonBox::Reset);
    QCOMPARE(named<QSlider>(dialog, "volume")->value(), 45);
    QCOMPARE(named<QSlider>(dialog, "soundtrackVolume")->value(), 35);
    // The check boxes show the reverse of the mute flag: an unmuted tone is a checked box.
    QVERIFY(named<QCheckBox>(dialog, "loSoundEnable")->isChecked());
    QVERIFY(!named<QCheckBox>(dialog, "onChangeBox")->isChecked());
    QCOMPARE(named<QPushButton>(dialog, "hiTonesButton")->text(),
             QFileInfo(KySound::defaultHiPath()).fileName());
    press(dialog, QDialogButtonBox::Cancel);

    QCOMPARE(sound.getPath(KySound::Hi), KySound::defaultHiPath());
    QVERIFY(!sound.getMute(KySound::Lo));
    QVERIFY(sound.getMute(KySound::Soundtrack));
    // The player returns unsigned volumes, and QCOMPARE wants both sides of one type, hence the u
    // suffix.
    QCOMPARE(sound.getVolume(KySound::Lo), 45u);
    QCOMPARE(sound.getVolume(KySound::Soundtrack), 35u);
    QVERIFY(!sound.getPlayTonesOnChangeOnlyFlag());
}

// The window shortcut has to end the dialog as accepted and store what OK would, rather than close
// it like Cancel.
void TestPreferencesSettings::closeShortcutStoresLikeOk()
{
    PrefsFixture fixture;
    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());
    dialog.show();
    // The key press can reach the shortcut only in the active window, so the test activates the
    // dialog and waits before typing. On macOS, Qt's ControlModifier stands for the Command key.
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    named<QLineEdit>(dialog, "company")->setText(QStringLiteral("Heart Clinic"));
    named<QSpinBox>(dialog, "sessionDuration")->setValue(25);

    QTest::keyClick(&dialog, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(storedValue(fixture, "printCompany").toString(), QStringLiteral("Heart Clinic"));
    QCOMPARE(storedValue(fixture, "sessionDuration").toInt(), 25);
    // The same count as after OK on an empty store: the shortcut writes the whole set, not just
    // the field that was edited.
    QCOMPARE(storedKeys(fixture).filter(QRegularExpression("^print")).size(), 14);
}

// Leaving the box unchecked clears the recent documents on OK even if it was unchecked before, as
// the first row shows.
void TestPreferencesSettings::multipleDatabasesOnOk_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("checked");
    QTest::newRow("unchecked, was unchecked") << false << false;
    QTest::newRow("unchecked now") << true << false;
    QTest::newRow("checked") << false << true;
}

void TestPreferencesSettings::multipleDatabasesOnOk()
{
    QFETCH(bool, stored);
    QFETCH(bool, checked);
    PrefsFixture fixture;
    fixture.prefs().set(QStringLiteral("enableMultipleDatabases"), stored);
    Document *document = fixture.openLocalUser();
    KyTest::FakeApplicationWindow &app = fixture.documents.app;
    // Drops calls recorded while the document was being opened, so that only those made by the
    // dialog count below.
    app.multipleDatabases.clear();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Preferences dialog(document, &fixture.prefs());

    named<QCheckBox>(dialog, "enableMultipleDatabases")->setChecked(checked);
    // The program quits through its own path, never through Qt's flag.
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    // Changing the check box must have no effect by itself; the clearing waits for OK.
    QCOMPARE(app.recentClears, 0);
    press(dialog, QDialogButtonBox::Ok);

    QCOMPARE(app.recentClears, checked ? 0 : 1);
    // Compares the whole list, so the application must be told exactly once, with the final state.
    QCOMPARE(app.multipleDatabases, QList<bool>{checked});
    QCOMPARE(storedValue(fixture, "enableMultipleDatabases").toBool(), checked);
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
}

// The three types cover both panel titles: the short tones share one, and the soundtrack has its
// own.
void TestPreferencesSettings::chosenFileThenCancelStoresNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::newRow("low tone") << int(KySound::Lo) << "Select Short Sound File";
    QTest::newRow("100 points") << int(KySound::Pt100) << "Select Short Sound File";
    QTest::newRow("soundtrack") << int(KySound::Soundtrack) << "Select Background Sound File";
}

void TestPreferencesSettings::chosenFileThenCancelStoresNothing()
{
    QFETCH(int, type);
    QFETCH(QString, title);
    PrefsFixture fixture;
    const QString mine = customSound(fixture, QStringLiteral("chime.mp3"));
    // Installed before the click, since the button opens its panel at once.
    PanelAnswer panel(mine);
    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());
    auto *button = named<QPushButton>(dialog, kFileButtons[type]);
    const QString shown = button->text();
    QCOMPARE(shown, QFileInfo(KySound::defaultPath(KySound::Type(type))).fileName());

    button->click();
    QCOMPARE(panel.requests.size(), 1);
    const FileDialogRequest &request = panel.requests.first();
    QCOMPARE(request.title, title);
    // The panel has to start in the folder of the default sound, with symbolic links resolved, so
    // the expected path is made canonical too.
    QCOMPARE(request.folder,
             QFileInfo(KySound::defaultPath(KySound::Type(type))).absoluteDir().canonicalPath());
    QCOMPARE(request.patterns.first(), QStringLiteral("*.wav"));
    QCOMPARE(request.patterns.size(), 10);
    // The button shows the bare file name; the full path is kept elsewhere until OK.
    QCOMPARE(button->text(), QStringLiteral("chime.mp3"));

    press(dialog, QDialogButtonBox::Cancel);
    // After Cancel neither the file nor the player may know the choice: the key is absent and the
    // path is still the default.
    QVERIFY(!storedValue(fixture, kPathKeys[type]).isValid());
    QCOMPARE(fixture.sound->getPath(KySound::Type(type)),
             KySound::defaultPath(KySound::Type(type)));
}

// Choosing the default file in the panel changes the button, but OK doesn't store it over a custom
// path. A dialog opened afterwards shows the custom file again.
void TestPreferencesSettings::defaultFileKeepsCustomOne()
{
    PrefsFixture fixture;
    const QString mine = customSound(fixture, QStringLiteral("bell.wav"));
    fixture.sound->setPath(KySound::Med, mine);
    Document *document = fixture.openLocalUser();
    {
        // The block ends both the panel answer and the first dialog, so the second one below
        // starts from what is stored.
        PanelAnswer panel(KySound::defaultMedPath());
        Preferences dialog(document, &fixture.prefs());
        auto *button = named<QPushButton>(dialog, "medTonesButton");
        QCOMPARE(button->text(), QStringLiteral("bell.wav"));
        button->click();
        QCOMPARE(button->text(), QFileInfo(KySound::defaultMedPath()).fileName());
        press(dialog, QDialogButtonBox::Ok);
    }
    QCOMPARE(storedValue(fixture, "medSound").toString(), mine);
    Preferences again(document, &fixture.prefs());
    QCOMPARE(named<QPushButton>(again, "medTonesButton")->text(), QStringLiteral("bell.wav"));
}

// A preview plays the unsaved choice at the slider's volume, even for a muted tone, and the player
// then gets its own settings back. The test looks at the player while the sound is still running,
// so the settings must return right after the start and not at its end.
void TestPreferencesSettings::previewPlaysChoiceThenRestores()
{
    PrefsFixture fixture;
    KySound &sound = *fixture.sound;
    sound.setMute(KySound::Hi, true);
    // Both keys must be absent here for the last checks to mean anything: they show that giving
    // the player its values back also writes them to the store.
    QVERIFY(!fixture.prefs().get(QStringLiteral("hiSound")).isValid());
    QVERIFY(!fixture.prefs().get(QStringLiteral("tonesVolume")).isValid());
    const QString mine = customSound(fixture, QStringLiteral("gong.wav"));
    PanelAnswer panel(mine);
    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());
    QVERIFY(!named<QCheckBox>(dialog, "hiSoundEnable")->isChecked());

    named<QPushButton>(dialog, "hiTonesButton")->click();
    named<QSlider>(dialog, "volume")->setValue(70);
    // Forgets what was played before, so the list compared below holds this preview alone.
    fixture.played.played.clear();
    named<QToolButton>(dialog, "testHigh")->click();

    QCOMPARE(fixture.played.played, QStringList{mine});
    // The slider counts in percent and the player takes a fraction, so 70 has to arrive as 0.70.
    QCOMPARE(fixture.played.volumes.last(), 0.70);
    QVERIFY(KySound::player(KySound::Hi)->isPlaying());
    QCOMPARE(sound.getPath(KySound::Hi), KySound::defaultHiPath());
    QCOMPARE(sound.getVolume(KySound::Hi), 45u);
    QVERIFY(sound.getMute(KySound::Hi));
    // What the player reported before now stands in the store.
    QCOMPARE(fixture.prefs().get(QStringLiteral("hiSound")).toString(), KySound::defaultHiPath());
    QCOMPARE(fixture.prefs().get(QStringLiteral("tonesVolume")).toInt(), 45);
}

// All types get a custom path and the opposite of their default mute first, so a reset that left
// one type out would fail here.
void TestPreferencesSettings::soundResetThenOkStoresNoPath()
{
    PrefsFixture fixture;
    KySound &sound = *fixture.sound;
    const QString mine = customSound(fixture, QStringLiteral("drum.wav"));
    for (int type = 0; type < KySound::kTypes; ++type) {
        sound.setPath(KySound::Type(type), mine);
        sound.setMute(KySound::Type(type), type != KySound::Soundtrack);
    }
    Preferences dialog(fixture.openLocalUser(), &fixture.prefs());
    showPage(dialog, "sound");
    press(dialog, QDialogButtonBox::Reset);
    press(dialog, QDialogButtonBox::Ok);

    // Default sounds are stored as no key. Reset followed by OK therefore has to remove the path
    // keys, not fill them with the default paths.
    for (const char *key : kPathKeys)
        QVERIFY2(!storedValue(fixture, key).isValid(), key);
    for (int type = 0; type < KySound::kTypes; ++type)
        QCOMPARE(sound.getMute(KySound::Type(type)), type == KySound::Soundtrack);
}

// Each row is another way for a user to end the dialog, and the background sound has to stop in
// all of them.
void TestPreferencesSettings::soundtrackPreviewStopsAtEnd_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("close button") << "close";
    QTest::newRow("close shortcut") << "shortcut";
}

void TestPreferencesSettings::soundtrackPreviewStopsAtEnd()
{
    QFETCH(QString, end);
    PrefsFixture fixture;
    QPointer<Preferences> dialog = Preferences::openFor(fixture.openLocalUser(), &fixture.prefs());
    // Needed for the shortcut row, where the key press has to reach an active window.
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    named<QToolButton>(*dialog, "testSoundtrack")->click();
    SoundPlayer *track = KySound::player(KySound::Soundtrack);
    QVERIFY(track && track->isPlaying());
    // A tone preview is left to end by itself.
    named<QToolButton>(*dialog, "testLo")->click();

    if (end == QLatin1String("ok"))
        press(*dialog, QDialogButtonBox::Ok);
    else if (end == QLatin1String("cancel"))
        press(*dialog, QDialogButtonBox::Cancel);
    else if (end == QLatin1String("close"))
        dialog->close();
    else
        QTest::keyClick(dialog, Qt::Key_W, Qt::ControlModifier);

    // The dialog has to be gone before the players are asked, so that work done while it closes is
    // finished too.
    QTRY_VERIFY(dialog.isNull());
    // The player is asked for anew instead of going through the earlier pointer, which the
    // dialog's end might have outdated.
    QVERIFY(!KySound::player(KySound::Soundtrack)->isPlaying());
    QVERIFY(KySound::player(KySound::Lo)->isPlaying());
}

// The comparison with the default path is exact: another type's file, one extra letter or other
// case makes it a custom sound.
void TestPreferencesSettings::isDefault_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");
    for (int type = 0; type < KySound::kTypes; ++type)
        QTest::addRow("type %d, its own file", type)
            << type << KySound::defaultPath(KySound::Type(type)) << true;
    QTest::newRow("low, the medium file") << 0 << KySound::defaultMedPath() << false;
    QTest::newRow("soundtrack, longer name") << 4 << KySound::defaultTrackPath() + "x" << false;
    QTest::newRow("high, other case") << 2 << KySound::defaultHiPath().toUpper() << false;
    // A number outside the known types is treated like the soundtrack: with 7, the soundtrack file
    // counts as the default and the low tone's doesn't.
    QTest::newRow("type 7, the soundtrack file") << 7 << KySound::defaultTrackPath() << true;
    QTest::newRow("type 7, the low file") << 7 << KySound::defaultLoPath() << false;
}

void TestPreferencesSettings::isDefault()
{
    QFETCH(int, type);
    QFETCH(QString, path);
    QTEST(KySound::isDefault(KySound::Type(type), path), "expected");
}

QTEST_MAIN(TestPreferencesSettings)
#include "tst_preferencessettings.moc"
