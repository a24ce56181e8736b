// Sound files of every format the preferences offer, encoded here by
// GStreamer's own encoders (gst-launch-1.0) or written by this test, as the
// media framework decodes them and as a user chooses and previews them in
// the real preferences dialog, opened from the real window's menu.

#include "dialogresponder.h"
#include "document.h"
#include "documentui.h"
#include "filepanels.h"
#include "kyronaprivate.h"
#include "kyronaqt.h"
#include "kyronaui.h"
#include "kysound.h"
#include "preferences.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "soundplayer.h"
#include "testenvironment.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

namespace {

// Asks gst-inspect-1.0 and reads the exit code, 0 meaning the element is there. A tool that is not
// installed, crashes or needs more than 30 seconds gives false too, so such a machine skips rows
// instead of failing them.
bool haveElement(const QString &element)
{
    QProcess inspect;
    inspect.start(QStringLiteral("gst-inspect-1.0"), {QStringLiteral("--exists"), element});
    return inspect.waitForFinished(30000) && inspect.exitStatus() == QProcess::NormalExit &&
           inspect.exitCode() == 0;
}

// The first of `elements` this machine's GStreamer lacks; empty when none.
QString missingElement(const QStringList &elements)
{
    for (const QString &element : elements) {
        // "a|b": either will do.
        const QStringList choices = element.split(QLatin1Char('|'));
        // Returns the entry as written, so a skip message for "avdec_aac|faad" names both
        // alternatives when neither is installed.
        if (std::none_of(choices.begin(), choices.end(), haveElement))
            return element;
    }
    return QString();
}

// Half a second of a sine tone through `encoder` (gst-launch-1.0 tokens)
// into `path`.
bool encode(const QString &encoder, const QString &path)
{
    // 20 buffers of 1024 samples are 20480 samples, 0.46 s at 44100 Hz. The last "!" links the
    // tone to whatever `encoder` begins with, and the split at single spaces makes each token an
    // argument of its own; no shell is involved, so "!" needs no quoting.
    QStringList arguments = QStringLiteral("-q audiotestsrc num-buffers=20 samplesperbuffer=1024 ! "
                                           "audio/x-raw,rate=44100,channels=1 ! audioconvert !")
                                .split(QLatin1Char(' '));
    arguments << encoder.split(QLatin1Char(' '))
              << QStringList{QStringLiteral("!"), QStringLiteral("filesink"),
                             QStringLiteral("location=") + path};
    QProcess launch;
    launch.start(QStringLiteral("gst-launch-1.0"), arguments);
    // Exit code 0 is not enough: a run that left an empty file counts as a failure as well.
    return launch.waitForFinished(60000) && launch.exitStatus() == QProcess::NormalExit &&
           launch.exitCode() == 0 && QFileInfo(path).size() > 0;
}

// A standard MIDI file of one track: middle C for half a second.
QByteArray midiFile()
{
    // Each event starts with its delay in ticks, seven bits to a byte: 83 60 is 3 * 128 + 96 =
    // 480. At 480 ticks a beat that is one beat, half a second at MIDI's default tempo of 120
    // beats a minute. The events add up to 16 bytes.
    const QByteArray track = QByteArray::fromHex("00c000"     // programme 0
                                                 "00903c64"   // note on
                                                 "8360803c40" // 480 ticks later, off
                                                 "00ff2f00"); // end of track
    QByteArray file("MThd");
    // MIDI stores its numbers with the high byte first whatever the host's order: be32(6) gives 00
    // 00 00 06, the length of the header that follows.
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    // format 0, one track, 480 ticks a beat
    file += be32(6) + QByteArray::fromHex("0000000101e0");
    // The length is taken from the track itself, so events can be added or removed above without
    // touching this line.
    file += "MTrk" + be32(quint32(track.size())) + track;
    return file;
}

// Replaces what the path held before. An empty `bytes` succeeds and leaves an empty file, which
// the "empty" row needs; a failed or partial write gives false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so the caller cannot tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers every open panel with one path.
class PanelAnswer
{
public:
    // Installing the runner hands back the one in force before, kept here for the destructor. The
    // lambda holds its own copy of the path and ignores what the request asks for.
    explicit PanelAnswer(const QString &path)
        : m_previous(setFileDialogRunner([path](const FileDialogRequest &) { return path; }))
    {}
    ~PanelAnswer() { setFileDialogRunner(m_previous); }

private:
    FileDialogRunner m_previous;
};

} // namespace

// One running application serves all rows of both tests, so each row has to undo what it changes:
// it closes the dialog it opened, and the playing test also unsets the path it stored. Qt Test
// calls the slots with a _data twin once for each row and cleanup() after each of them.
class TstSoundFormats : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyOfferedFormatPlays_data();
    void everyOfferedFormatPlays();
    void unplayableFileSaysWhy_data();
    void unplayableFileSaysWhy();

private:
    // The dialog as the application menu's Preferences… opens it, on its
    // Sound page.
    Preferences *openPreferences();
    void closePreferences(Preferences *dialog, QDialogButtonBox::StandardButton button);
    // Makes the file of a format row, or says why it cannot be made here.
    QString makeSound(const QString &name, const QString &encoder, QString *why);

    // Declared before the application and the responder, so it is destroyed after both.
    KyTest::ScratchDir m_dir;
    ShellFixture::RunningApplication m_running;
    KyTest::DialogResponder m_responder;
};

void TstSoundFormats::initTestCase()
{
    // Must stay first: a failed QVERIFY leaves the function, so no preferences are written unless
    // the home directory is a test one.
    QVERIFY(KyTest::isIsolatedHome());
    {
        // Set and synced in a scope of its own, so that the model is gone and the value written
        // before the application starts below.
        PreferencesModel settings;
        settings.set(PrefStrings::CONTENT_AT_STARTUP, false);
        settings.sync();
    }
    // The dialog is the test's own to drive.
    m_responder.leaveAlone(QStringLiteral("Preferences"));
    QVERIFY(m_running.start());
    // openPreferences() goes through the active document and gives up without one.
    QApplication::setActiveWindow(m_running.app->documents().first());
}

void TstSoundFormats::cleanupTestCase()
{
    QTRY_VERIFY(!m_running.app->privatePart()->preferencesDialog);
}

void TstSoundFormats::cleanup()
{
    // Prints class and text of each unexpected dialog before the comparison, which by itself would
    // report only a number.
    for (const KyTest::DialogResponder::Seen &seen : m_responder.seen()) {
        if (!seen.expected)
            qWarning() << "unexpected dialog" << seen.className << seen.text;
    }
    QCOMPARE(m_responder.unexpectedCount(), 0);
}

// Walks the user's way to the Sound page and returns null as soon as a step fails: no active
// document, no such entry in its menu, no visible dialog, or a click that did not turn the page.
// Callers check the result before using it.
Preferences *TstSoundFormats::openPreferences()
{
    Document *doc = m_running.app->activeDocument();
    if (!doc)
        return nullptr;
    // The action belongs to the application, the menu to the document's window. Triggering works
    // without any menu, so the lookup below is what proves that a user could reach it there.
    QAction *preferences = m_running.app->privatePart()->ui->kyronaMenu.actions.preferences;
    if (!doc->getUi()->kyronaMenu->menu->actions().contains(preferences))
        return nullptr;
    // The dialog pointer is read right after this call, so the slot has to open the dialog and
    // return without waiting for it to close.
    preferences->trigger();
    Preferences *dialog = m_running.app->privatePart()->preferencesDialog;
    if (!dialog || !dialog->isVisible())
        return nullptr;
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QWidget *sound = dialog->findChild<QWidget *>(QStringLiteral("sound"));
    // Clicks the middle of the tab, in the tab bar's own coordinates, instead of setting the
    // index, so the page turns as it would for a user.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                      tabs->tabBar()->tabRect(tabs->indexOf(sound)).center());
    return tabs->currentWidget() == sound ? dialog : nullptr;
}

void TstSoundFormats::closePreferences(Preferences *dialog, QDialogButtonBox::StandardButton button)
{
    // The guard turns null when the dialog is deleted, and the wait below runs the event loop
    // meanwhile, so a delayed deletion counts too. The caller's pointer is dangling afterwards.
    QPointer<Preferences> guard(dialog);
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QTest::mouseClick(box->button(button), Qt::LeftButton);
    QTRY_VERIFY(guard.isNull());
}

// Returns the path in every case, even when no file was made. Only `why` tells: it is written on
// failure and left alone on success, so it has to come in empty.
QString TstSoundFormats::makeSound(const QString &name, const QString &encoder, QString *why)
{
    const QString path = m_dir.filePath(name);
    if (encoder == QLatin1String("midi")) {
        if (!writeFile(path, midiFile()))
            *why = QStringLiteral("cannot write ") + path;
        return path;
    }
    // For "avenc_aac ! aacparse ! audio/mpeg,stream-format=adts" the names become avenc_aac and
    // aacparse; the third part has a slash and is dropped. The first word alone is kept, so an
    // element may carry properties.
    const QStringList elements = encoder.split(QStringLiteral(" ! "));
    QStringList names;
    for (const QString &element : elements) {
        // Caps between the elements are no element.
        if (!element.contains(QLatin1Char('/')))
            names << element.section(QLatin1Char(' '), 0, 0);
    }
    const QString missing = missingElement(names);
    if (!missing.isEmpty())
        *why = QStringLiteral("GStreamer element %1 is missing to encode %2").arg(missing, name);
    else if (!encode(encoder, path))
        *why = QStringLiteral("gst-launch-1.0 could not encode ") + name;
    return path;
}

// The ten rows spread over the five sound types, two rows to each, so the buttons and stored paths
// of every type are covered along with the formats.
void TstSoundFormats::everyOfferedFormatPlays_data()
{
    QTest::addColumn<QString>("name");
    // gst-launch-1.0 elements after the raw tone, or "midi" for our own file
    QTest::addColumn<QString>("encoder");
    // what decodes it; "a|b" where either will do
    QTest::addColumn<QStringList>("decoders");
    // A KySound::Type carried as int; the test casts it back and also uses it as an index into its
    // button names.
    QTest::addColumn<int>("type");

    const QString aac = QStringLiteral("avdec_aac|faad");
    QTest::newRow("wav") << "tone.wav"
                         << "wavenc" << QStringList{"wavparse"} << int(KySound::Lo);
    QTest::newRow("mp3") << "tone.mp3"
                         << "lamemp3enc" << QStringList{"mpg123audiodec|avdec_mp3"}
                         << int(KySound::Med);
    QTest::newRow("wma") << "tone.wma"
                         << "avenc_wmav2 ! asfmux" << QStringList{"asfdemux", "avdec_wmav2"}
                         << int(KySound::Hi);
    QTest::newRow("mid") << "tone.mid"
                         << "midi" << QStringList{"midiparse", "fluiddec|wildmididec"}
                         << int(KySound::Pt100);
    QTest::newRow("midi") << "tone.midi"
                          << "midi" << QStringList{"midiparse", "fluiddec|wildmididec"}
                          << int(KySound::Soundtrack);
    // The caps at the end make aacparse write ADTS frames, each with its own header, so the bare
    // stream can be read without a container.
    QTest::newRow("aac") << "tone.aac"
                         << "avenc_aac ! aacparse ! audio/mpeg,stream-format=adts"
                         << QStringList{"aacparse", aac} << int(KySound::Lo);
    QTest::newRow("m4a") << "tone.m4a"
                         << "avenc_aac ! mp4mux" << QStringList{"qtdemux", aac}
                         << int(KySound::Med);
    QTest::newRow("aif") << "tone.aif"
                         << "aiffmux" << QStringList{"aiffparse"} << int(KySound::Hi);
    QTest::newRow("aiff") << "tone.aiff"
                          << "aiffmux" << QStringList{"aiffparse"} << int(KySound::Soundtrack);
    // The libav plugin would name a CAF demuxer so; Debian 12 builds none.
    QTest::newRow("caf") << "tone.caf"
                         << "avmux_caf" << QStringList{"avdemux_caf"} << int(KySound::Pt100);
}

// Each format, chosen for a sound type and previewed in the dialog, plays
// without a word, and OK stores it for that type.
void TstSoundFormats::everyOfferedFormatPlays()
{
    QFETCH(QString, name);
    QFETCH(QString, encoder);
    QFETCH(QStringList, decoders);
    QFETCH(int, type);

    QString why;
    const QString path = makeSound(name, encoder, &why);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    // Looked up separately from the encoders, since a machine may be able to write a format and
    // not read it.
    const QString missing = missingElement(decoders);
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("GStreamer element %1 is missing to decode %2").arg(missing, name)));

    // The player takes the file as it is.
    std::unique_ptr<SoundPlayer> player = SoundPlayer::create(path);
    QVERIFY(player);
    QVERIFY(!player->isPlaying());

    Preferences *dialog = openPreferences();
    QVERIFY(dialog);
    auto *check = dialog->findChild<SoundCheck *>();
    QVERIFY(check);
    // Connected before the first click, so that no verdict is missed and the counts below start
    // from zero.
    QSignalSpy verdicts(check, &SoundCheck::finished);
    // Both arrays are indexed by `type`, so their order has to follow the values of KySound::Type:
    // low, medium, high, 100 %, soundtrack.
    const char *const fileButtons[] = {"lowTonesButton", "medTonesButton", "hiTonesButton",
                                       "pt100TonesButton", "soundtrackButton"};
    const char *const previews[] = {"testLo", "testMedium", "testHigh", "test100",
                                    "testSoundtrack"};
    auto *fileButton = dialog->findChild<QPushButton *>(QLatin1String(fileButtons[type]));
    auto *preview = dialog->findChild<QToolButton *>(QLatin1String(previews[type]));
    {
        // The answer holds for this click only; the earlier runner is back before the preview is
        // pressed.
        PanelAnswer panel(path);
        QTest::mouseClick(fileButton, Qt::LeftButton);
    }
    QCOMPARE(fileButton->text(), name);
    // Choosing the file brings the first verdict and the preview the second. Waiting for the first
    // before clicking again keeps the two apart.
    QVERIFY(KyTest::waitForCount(verdicts, 1, 30000));
    QTest::mouseClick(preview, Qt::LeftButton);
    QVERIFY(KyTest::waitForCount(verdicts, 2, 30000));
    // Both verdicts have to be about this very file and carry no complaint.
    for (const QList<QVariant> &verdict : verdicts) {
        QCOMPARE(verdict.at(0).toString(), path);
        QCOMPARE(verdict.at(1).toString(), QString());
    }
    // The preview loaded it; without an audio output it then stays silent.
    QVERIFY(KySound::player(KySound::Type(type)));
    closePreferences(dialog, QDialogButtonBox::Ok);

    KySound *sound = m_running.app->privatePart()->sound;
    QCOMPARE(sound->getPath(KySound::Type(type)), path);
    // The application lives on into the next rows. The wma and aif rows store a path for Hi, which
    // unplayableFileSaysWhy() later expects to be at its default.
    sound->unsetPath(KySound::Type(type));
}

void TstSoundFormats::unplayableFileSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    // how the file is made: "junk", "empty", "cut <bytes> <source>", "caf"
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("why");

    QTest::newRow("not a sound, named mp3") << "noise.mp3"
                                            << "junk"
                                            << "this system cannot decode its format";
    QTest::newRow("empty") << "silence.wav"
                           << "empty"
                           << "it is empty";
    // The tone has 20480 samples, each at least a byte, so 3000 bytes keep the header and stop
    // within the samples.
    QTest::newRow("WAVE cut short") << "half.wav"
                                    << "cut 3000 wavenc"
                                    << "it is a WAVE file that is damaged or cut short";
    // The index of an m4a file comes last: without it nothing plays.
    QTest::newRow("m4a cut before its index") << "half.m4a"
                                              << "cut 2000 avenc_aac ! mp4mux"
                                              << "this system cannot decode its format";
    QTest::newRow("format without a decoder here") << "tone.caf"
                                                   << "caf"
                                                   << "this system cannot decode its format";
}

// A chosen file that will not play, and its preview, say so in the dialog:
// the file's name, why, and where it is.
void TstSoundFormats::unplayableFileSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, made);
    QFETCH(QString, why);

    const QString path = m_dir.filePath(name);
    QString skip;
    if (made == QLatin1String("junk")) {
        QByteArray noise(4096, '\0');
        // The same bytes on every run: 13, 151, 38 and so on, repeating after 251.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QVERIFY(writeFile(path, noise));
    } else if (made == QLatin1String("empty")) {
        QVERIFY(writeFile(path, QByteArray()));
    } else if (made.startsWith(QLatin1String("cut "))) {
        // "cut 2000 avenc_aac ! mp4mux" gives 2000 and then everything from the third word on,
        // spaces included, as makeSound() expects it.
        const int keep = made.section(QLatin1Char(' '), 1, 1).toInt();
        const QString encoder = made.section(QLatin1Char(' '), 2);
        // The complete file gets a name of its own, such as whole.m4a, so the file under test
        // holds nothing but the cut bytes.
        const QString whole =
            makeSound(QStringLiteral("whole.") + QFileInfo(name).suffix(), encoder, &skip);
        if (skip.isEmpty())
            QVERIFY(writeFile(path, readFile(whole).left(keep)));
    } else {
        // Needs a machine that writes CAF but cannot read it. The caf row of
        // everyOfferedFormatPlays() needs one that does both, so at most one of the two runs on a
        // given machine.
        makeSound(name, QStringLiteral("avmux_caf"), &skip);
        if (skip.isEmpty() && haveElement(QStringLiteral("avdemux_caf")))
            skip = QStringLiteral("this GStreamer decodes CAF");
    }
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));

    Preferences *dialog = openPreferences();
    QVERIFY(dialog);
    auto *fileButton = dialog->findChild<QPushButton *>(QStringLiteral("hiTonesButton"));
    auto *preview = dialog->findChild<QToolButton *>(QStringLiteral("testHigh"));
    const QString expected = QStringLiteral("The sound file \"%1\" cannot be played: ").arg(name);
    // The responder's list covers the earlier rows too; this mark separates the messages of this
    // row.
    const int before = m_responder.seen().size();

    bool grabbed = false;
    // Queued before the click, as the message may appear at any time after it. The lambda refers
    // to locals of this function, which is why the wait for it below comes before they go out of
    // scope. It takes the picture first, since OK closes the message.
    m_responder.answerWith([&](QDialog *message) {
        QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
        grabbed = message->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/soundformats-") +
                                       QFileInfo(path).fileName() + ".png");
        static_cast<QMessageBox *>(message)->button(QMessageBox::Ok)->click();
    });
    {
        PanelAnswer panel(path);
        QTest::mouseClick(fileButton, Qt::LeftButton);
    }
    // No pending answer means the first message has come and been dealt with. Only then is the
    // second answer queued, so it goes to the preview's message.
    QVERIFY(KyTest::waitUntil([&] { return m_responder.pendingAnswers() == 0; }, 30000));
    m_responder.answer(QMessageBox::Ok);
    QTest::mouseClick(preview, Qt::LeftButton);
    QVERIFY(KyTest::waitUntil([&] { return m_responder.pendingAnswers() == 0; }, 30000));

    QVERIFY(grabbed);
    const QList<KyTest::DialogResponder::Seen> seen = m_responder.seen().mid(before);
    // One message for the choice and one for the preview, both with the same wording and the
    // dialog as parent.
    QCOMPARE(seen.size(), 2);
    for (const KyTest::DialogResponder::Seen &message : seen) {
        QVERIFY(message.isMessageBox);
        QCOMPARE(message.parent, static_cast<QWidget *>(dialog));
        QVERIFY2(message.text.startsWith(expected + why), qPrintable(message.text));
        QVERIFY2(message.text.endsWith(QDir::toNativeSeparators(path)), qPrintable(message.text));
    }
    // The dialog goes on; the choice stands until the user changes it.
    QVERIFY(dialog->isVisible());
    QCOMPARE(fileButton->text(), name);
    closePreferences(dialog, QDialogButtonBox::Cancel);
    // Cancel stores nothing, though the button showed the new name. This relies on earlier rows
    // having unset their Hi path.
    QCOMPARE(m_running.app->privatePart()->sound->getPath(KySound::Hi), KySound::defaultHiPath());
}

QTEST_MAIN(TstSoundFormats)
#include "tst_soundformats.moc"
