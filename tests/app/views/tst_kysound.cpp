/*
 * Checks the sound player from its settings down to the bytes of its wave files. Before each test
 * the settings file is cleared, a recording factory is installed and a new KySound runs setup(),
 * in that order. The players sit in a static table shared by all KySound objects, so cleanup()
 * empties it and removes the factory. With the recording factory in place nothing sounds: plays
 * and volumes land in a log. Tests of the platform player take that factory out first.
 */
#include "kysound.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "recordingplayer.h"
#include "testenvironment.h"
#include "usersettings.h"
#include "webkitapp.h"

#include <QAudioDeviceInfo>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <cmath>

// The sound player on the real settings file, its play rules through a
// recording player, the platform player on the generated files, the files
// themselves and the user media folder.
class TstKySound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emptySettingsGiveDefaults();
    void pathsVolumesAndReset();
    void volumeBounds_data();
    void volumeBounds();
    void playRules();
    void resetKeepsPlayingSound();
    void missingFileLeavesSlotEmpty();
    void setupLoadsEverySlot();
    void platformPlayerLoadsGeneratedFiles_data();
    void platformPlayerLoadsGeneratedFiles();
    void withoutAudioOutputOneWarning();
    void generatedWaves_data();
    void generatedWaves();
    void userMediaFolder();

private:
    // Made once for the whole run, since UserSettings holds a plain pointer to it. Declared before
    // m_sound, so it is destroyed after it.
    std::unique_ptr<PreferencesModel> m_prefs;
    std::unique_ptr<KySound> m_sound;
    // The factory gets the address of this log, so init() empties it in place.
    RecordingPlayer::Log m_log;
    KyTest::ScratchDir m_dir;
};

namespace {

const QString kSoundsDir = QStringLiteral(KY_DATA_DIR "/Sounds");

QString soundFile(const char *name)
{
    return kSoundsDir + QLatin1Char('/') + QLatin1String(name);
}

// The cast is valid only while the recording factory is installed. An empty slot gives null.
RecordingPlayer *recording(KySound::Type type)
{
    return static_cast<RecordingPlayer *>(KySound::player(type));
}

} // namespace

void TstKySound::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    // Set before the first KySound is made, so that the default paths point into the data folder
    // the tests compare with.
    qputenv("KYRONA_DATA_DIR", KY_DATA_DIR);
    m_prefs = std::make_unique<PreferencesModel>();
    UserSettings::install(m_prefs.get());
}

void TstKySound::init()
{
    // Clears the whole file and not single keys. The temporary object writes the change out when
    // it is destroyed at the end of the line.
    QSettings(m_prefs->fileName(), QSettings::IniFormat).clear();
    m_log = {};
    // Must come before setup(), which already creates a player for each slot.
    RecordingPlayer::install(&m_log);
    m_sound = std::make_unique<KySound>();
    m_sound->setup();
}

void TstKySound::cleanup()
{
    m_sound.reset();
    KySound(nullptr); // empties the player table
    // An empty factory brings back the platform player. The table is emptied first, so no
    // recording player outlives its test there.
    SoundPlayer::setFactory({});
}

void TstKySound::emptySettingsGiveDefaults()
{
    const QString folder = QStringLiteral(KY_DATA_DIR "/Sounds");
    QCOMPARE(m_sound->getPath(KySound::Lo), folder + "/Low Sound Tq.wav");
    QCOMPARE(m_sound->getPath(KySound::Med), folder + "/Medium Sound Tq.wav");
    QCOMPARE(m_sound->getPath(KySound::Hi), folder + "/High Sound Tq.wav");
    QCOMPARE(m_sound->getPath(KySound::Pt100), folder + "/100 Points Tq.wav");
    QCOMPARE(m_sound->getPath(KySound::Soundtrack), folder + "/7 Minute Song.wav");
    QCOMPARE(KySound::defaultLoPath(), folder + "/Low Sound Tq.wav");
    QCOMPARE(KySound::defaultTrackPath(), folder + "/7 Minute Song.wav");
    // Types 0 to 3 are the four tones and 4 is the soundtrack, which has its own mute and volume
    // defaults below.
    for (int t = 0; t < 4; ++t) {
        QCOMPARE(m_sound->getMute(KySound::Type(t)), false);
        QCOMPARE(m_sound->getVolume(KySound::Type(t)), 45u);
    }
    QCOMPARE(m_sound->getMute(KySound::Soundtrack), true);
    QCOMPARE(m_sound->getVolume(KySound::Soundtrack), 35u);
    QCOMPARE(m_sound->getPlayTonesOnChangeOnlyFlag(), false);
}

void TstKySound::pathsVolumesAndReset()
{
    // This test does not create the file: setPath() stores a path without asking whether anything
    // is there.
    const QString mine = m_dir.filePath(QStringLiteral("mine.wav"));
    m_sound->setPath(KySound::Hi, mine);
    m_prefs->sync();
    QCOMPARE(QSettings(m_prefs->fileName(), QSettings::IniFormat).value("hiSound").toString(),
             mine);
    QCOMPARE(m_sound->getPath(KySound::Hi), mine);
    // An empty path removes the key instead of storing an empty text, so getPath() falls back to
    // the default.
    m_sound->setPath(KySound::Hi, QString());
    m_prefs->sync();
    QVERIFY(!QSettings(m_prefs->fileName(), QSettings::IniFormat).contains("hiSound"));
    QCOMPARE(m_sound->getPath(KySound::Hi), KySound::defaultHiPath());

    // The four tones share one volume.
    m_sound->setVolume(KySound::Hi, 60);
    for (int t = 0; t < 4; ++t)
        QCOMPARE(m_sound->getVolume(KySound::Type(t)), 60u);
    QCOMPARE(m_sound->getVolume(KySound::Soundtrack), 35u);

    // These settings are moved off their defaults first, so that reset() has something to undo.
    m_sound->setPath(KySound::Soundtrack, mine);
    m_sound->setMute(KySound::Lo, true);
    m_sound->setMute(KySound::Soundtrack, false);
    m_sound->setVolume(KySound::Soundtrack, 80);
    m_sound->setPlayTonesOnChangeOnlyFlag(true);
    m_sound->reset();
    m_prefs->sync();
    QSettings file(m_prefs->fileName(), QSettings::IniFormat);
    for (const char *key : {"loSound", "medSound", "hiSound", "hundredSound", "soundtrackSound"})
        QVERIFY2(!file.contains(key), key);
    for (const char *key : {"loMute", "medMute", "hiMute", "pt100Mute"})
        QCOMPARE(file.value(key).toBool(), false);
    // Read without a fallback value, so true, 45 and 35 can only come from the file: reset()
    // writes these defaults out, while it removes the path keys.
    QCOMPARE(file.value("soundtrackMute").toBool(), true);
    QCOMPARE(file.value("tonesVolume").toUInt(), 45u);
    QCOMPARE(file.value("soundtrackVolume").toUInt(), 35u);
    QCOMPARE(file.value("onChangeFlag").toBool(), false);
}

void TstKySound::volumeBounds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<unsigned>("volume");
    QTest::addColumn<QString>("key");
    QTest::addColumn<unsigned>("stored");
    // A volume above 100 is not cut to 100 but replaced by the default of its kind: 250 gives 45
    // for a tone, and 101 gives 35 for the soundtrack. The limits 0 and 100 are themselves valid.
    QTest::newRow("tone above 100") << 0 << 250u << "tonesVolume" << 45u;
    QTest::newRow("soundtrack 101") << 4 << 101u << "soundtrackVolume" << 35u;
    QTest::newRow("soundtrack 100") << 4 << 100u << "soundtrackVolume" << 100u;
    QTest::newRow("tone 0") << 3 << 0u << "tonesVolume" << 0u;
}

void TstKySound::volumeBounds()
{
    QFETCH(int, type);
    QFETCH(unsigned, volume);
    QFETCH(QString, key);
    QFETCH(unsigned, stored);
    m_sound->setVolume(KySound::Type(type), volume);
    m_prefs->sync();
    // The file and the getter are both checked, so a bad value is neither stored nor handed out.
    QCOMPARE(QSettings(m_prefs->fileName(), QSettings::IniFormat).value(key).toUInt(), stored);
    QCOMPARE(m_sound->getVolume(KySound::Type(type)), stored);
}

void TstKySound::playRules()
{
    m_sound->play(KySound::Med);
    QCOMPARE(m_log.played, QStringList{KySound::defaultMedPath()});
    // Settings hold percent and players a fraction: 45 becomes 0.45.
    QCOMPARE(m_log.volumes.last(), 0.45);
    RecordingPlayer *first = recording(KySound::Med);

    // Never restarted or doubled while it sounds.
    m_sound->play(KySound::Med);
    QCOMPARE(m_log.played.size(), 1);
    // The same object is still in the slot, so the second call did not replace the sounding
    // player.
    QCOMPARE(recording(KySound::Med), first);

    // Muted: silent, and a sounding player of the type goes on.
    m_sound->setMute(KySound::Med, true);
    // Clearing the flag by hand stands for a sound that has come to its end, because a recording
    // player does not finish by itself.
    first->playing = false;
    m_sound->play(KySound::Med);
    QCOMPARE(m_log.played.size(), 1);
    // Now the muted type counts as sounding: play() must add nothing to the log and must not stop
    // it either.
    first->playing = true;
    m_sound->play(KySound::Med);
    QVERIFY(recording(KySound::Med)->isPlaying());
    QCOMPARE(m_log.played.size(), 1);

    // The soundtrack is muted by default; unmuted it plays at its volume,
    // and muting it alone does not stop it.
    m_sound->play(KySound::Soundtrack);
    QCOMPARE(m_log.played.size(), 1);
    m_sound->setMute(KySound::Soundtrack, false);
    m_sound->setVolume(KySound::Soundtrack, 20);
    m_sound->play(KySound::Soundtrack);
    QCOMPARE(m_log.played.last(), KySound::defaultTrackPath());
    QCOMPARE(m_log.volumes.last(), 0.2);
    m_sound->setMute(KySound::Soundtrack, true);
    QVERIFY(recording(KySound::Soundtrack)->isPlaying());
    // Stopping is a separate step: mute only keeps new sounds from starting.
    m_sound->stop(KySound::Soundtrack);
    QVERIFY(!recording(KySound::Soundtrack)->isPlaying());

    // A finished sound plays again from a fresh player with the new volume.
    m_sound->setVolume(KySound::Lo, 70);
    m_sound->play(KySound::Lo);
    // Without this the second play() would be ignored as a repeat of a sounding player.
    recording(KySound::Lo)->playing = false;
    m_sound->play(KySound::Lo);
    QCOMPARE(m_log.played.count(KySound::defaultLoPath()), 2);
    QCOMPARE(m_log.volumes.last(), 0.7);

    m_sound->clear(KySound::Lo);
    QVERIFY(!KySound::player(KySound::Lo));
    m_sound->stop(KySound::Lo); // an empty slot: nothing happens
}

void TstKySound::resetKeepsPlayingSound()
{
    const QString mine = m_dir.filePath(QStringLiteral("mine.wav"));
    // A real copy is needed, because a path without a file would leave the slot empty and nothing
    // would play.
    QFile(soundFile("High Sound Tq.wav")).copy(mine);
    m_sound->setPath(KySound::Hi, mine);
    m_sound->play(KySound::Hi);
    QCOMPARE(m_log.played.last(), mine);
    RecordingPlayer *playing = recording(KySound::Hi);

    m_sound->reset();
    // reset() puts the path back to the default but leaves the player in its slot, so a sound in
    // progress is not cut off.
    QCOMPARE(recording(KySound::Hi), playing);
    QVERIFY(playing->isPlaying());
    m_sound->play(KySound::Hi);
    // Still one play: the sounding player wins even though its file is no longer the chosen one.
    QCOMPARE(m_log.played.size(), 1);

    // Once it has ended, the next play() takes the default path that reset() restored.
    playing->playing = false;
    m_sound->play(KySound::Hi);
    QCOMPARE(m_log.played.last(), KySound::defaultHiPath());
}

void TstKySound::missingFileLeavesSlotEmpty()
{
    // setup() has loaded the default file, so the empty slot below is the result of the changed
    // path.
    QVERIFY(KySound::player(KySound::Pt100));
    m_sound->setPath(KySound::Pt100, m_dir.filePath(QStringLiteral("gone.wav")));
    m_sound->play(KySound::Pt100);
    // The old player is dropped and not used in place of the missing file, so the wrong sound is
    // never heard.
    QVERIFY(!KySound::player(KySound::Pt100));
    QVERIFY(m_log.played.isEmpty());
    // Both calls must cope with the empty slot.
    m_sound->stop(KySound::Pt100);
    m_sound->clear(KySound::Pt100);
}

void TstKySound::setupLoadsEverySlot()
{
    // Lo sets the volume the tones share, so each tone below is expected at 0.1 and the soundtrack
    // at its own 0.35.
    m_sound->setVolume(KySound::Lo, 10);
    m_sound->setPath(KySound::Hi, m_dir.filePath(QStringLiteral("gone.wav")));
    // A second object works on the same static table, so its setup() replaces the players that
    // init() loaded.
    KySound again;
    again.setup();
    for (int t = 0; t < KySound::kTypes; ++t) {
        if (t == KySound::Hi) {
            // The player loaded earlier from the default file must be gone as well.
            QVERIFY(!KySound::player(KySound::Hi));
            continue;
        }
        QVERIFY(KySound::player(KySound::Type(t)));
        QCOMPARE(recording(KySound::Type(t))->volume(), t == KySound::Soundtrack ? 0.35 : 0.1);
    }
    // Loading alone must not play anything.
    QVERIFY(m_log.played.isEmpty());
}

void TstKySound::platformPlayerLoadsGeneratedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("keep"); // bytes of the file kept; -1 all
    QTest::addColumn<bool>("loads");
    for (const char *name : {"Low Sound Tq.wav", "Medium Sound Tq.wav", "High Sound Tq.wav",
                             "100 Points Tq.wav", "7 Minute Song.wav"})
        QTest::newRow(name) << soundFile(name) << -1 << true;
    // The header is whole but promises more data than the 50000 bytes kept, so the file must be
    // refused. The next row is cut inside the 44-byte header.
    QTest::newRow("truncated data") << soundFile("Low Sound Tq.wav") << 50000 << false;
    QTest::newRow("header only") << soundFile("Low Sound Tq.wav") << 20 << false;
    QTest::newRow("missing") << QStringLiteral("/nonexistent/x.wav") << -1 << false;
}

void TstKySound::platformPlayerLoadsGeneratedFiles()
{
    QFETCH(QString, file);
    QFETCH(int, keep);
    QFETCH(bool, loads);
    // init() installed the recording factory; without this line the platform player would not be
    // tested at all.
    SoundPlayer::setFactory({});
    QString path = file;
    if (keep >= 0) {
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        path = m_dir.filePath(QStringLiteral("cut.wav"));
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // The file object goes out of scope at the end of this block, which writes and closes it
        // before create() opens the path.
        cut.write(source.read(keep));
    }
    std::unique_ptr<SoundPlayer> player = SoundPlayer::create(path);
    // A file that cannot be loaded gives a null pointer, not a player that stays silent.
    QCOMPARE(bool(player), loads);
    if (player) {
        player->setVolume(0.45);
        QCOMPARE(player->volume(), 0.45);
        QVERIFY(!player->isPlaying());
    }
}

void TstKySound::withoutAudioOutputOneWarning()
{
    // The warning can be expected only where there is no output device, so other machines skip the
    // test.
    if (!QAudioDeviceInfo::defaultOutputDevice().isNull())
        QSKIP("this machine has an audio output");
    SoundPlayer::setFactory({});
    KyTest::MessageCapture log;
    // The soundtrack is muted by default and would otherwise not try to play.
    m_sound->setMute(KySound::Soundtrack, false);
    for (int round = 0; round < 2; ++round) {
        for (int t = 0; t < KySound::kTypes; ++t) {
            m_sound->play(KySound::Type(t));
            QVERIFY(KySound::player(KySound::Type(t)));
            m_sound->stop(KySound::Type(t));
        }
    }
    // Every type is played in two rounds, yet the warning may come only once. The players stay in
    // their slots all the same.
    QCOMPARE(log.count(QStringLiteral("No audio output")), 1);
}

void TstKySound::generatedWaves_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("minSeconds");
    QTest::addColumn<double>("maxSeconds");
    QTest::newRow("low") << soundFile("Low Sound Tq.wav") << 0.5 << 3.0;
    QTest::newRow("medium") << soundFile("Medium Sound Tq.wav") << 0.5 << 3.0;
    QTest::newRow("high") << soundFile("High Sound Tq.wav") << 0.5 << 3.0;
    QTest::newRow("hundred") << soundFile("100 Points Tq.wav") << 0.5 << 3.0;
    // Seven minutes are 420 s, and the bounds allow 20 s either way.
    QTest::newRow("soundtrack") << soundFile("7 Minute Song.wav") << 400.0 << 440.0;
}

void TstKySound::generatedWaves()
{
    QFETCH(QString, file);
    QFETCH(double, minSeconds);
    QFETCH(double, maxSeconds);
    QFile wave(file);
    QVERIFY2(wave.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray bytes = wave.readAll();
    // 44 bytes is the plain header: 12 for RIFF, 24 for the format chunk and 8 for the head of the
    // data chunk. The fixed offsets below rely on this layout.
    QVERIFY(bytes.size() > 44);
    const char *d = bytes.constData();
    QCOMPARE(bytes.left(4), QByteArray("RIFF"));
    // The RIFF size leaves out its own field and the four letters before it, 8 bytes in all.
    QCOMPARE(qFromLittleEndian<quint32>(d + 4), quint32(bytes.size() - 8));
    QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(qFromLittleEndian<quint16>(d + 20), quint16(1)); // PCM
    QCOMPARE(qFromLittleEndian<quint16>(d + 22), quint16(1)); // mono
    const quint32 rate = qFromLittleEndian<quint32>(d + 24);
    // One channel of 2 bytes for each sample: a rate of 44100 would give 88200 bytes per second.
    QCOMPARE(qFromLittleEndian<quint32>(d + 28), rate * 2);
    QCOMPARE(qFromLittleEndian<quint16>(d + 34), quint16(16));
    QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
    const quint32 dataBytes = qFromLittleEndian<quint32>(d + 40);
    // The samples must run to the end of the file, with no other chunk after them.
    QCOMPARE(dataBytes, quint32(bytes.size() - 44));
    // Two bytes make one sample: at a rate of 44100, 88200 bytes would last 1 s.
    const double seconds = double(dataBytes) / 2 / rate;
    QVERIFY2(seconds >= minSeconds && seconds <= maxSeconds, qPrintable(QString::number(seconds)));

    const int count = int(dataBytes / 2);
    int peak = 0;
    // A double, because three squares of a full sample, each about 1.07e9, already exceed a 32-bit
    // int.
    double energy = 0;
    for (int i = 0; i < count; ++i) {
        const int s = qFromLittleEndian<qint16>(d + 44 + 2 * i);
        peak = std::max(peak, std::abs(s));
        energy += double(s) * s;
    }
    // The limit is about 31456, which leaves some room below full scale.
    QVERIFY2(peak < 32767 * 0.96, qPrintable(QString::number(peak)));
    // The root of the mean square, so a single loud sample in a silent file would not pass.
    QVERIFY2(std::sqrt(energy / count) > 300, "the sound is not silent");
    // Starts and ends at silence: no click.
    QVERIFY(std::abs(qFromLittleEndian<qint16>(d + 44)) < 200);
    QVERIFY(std::abs(qFromLittleEndian<qint16>(d + 44 + 2 * (count - 1))) < 200);
}

void TstKySound::userMediaFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Checked again right before the removal below, which in a real home would delete the user's
    // own media.
    QVERIFY(KyTest::isIsolatedHome());
    QDir(documents + "/Kyrona").removeRecursively();
    QVERIFY(!QFileInfo::exists(documents + "/Kyrona"));

    WebKitApp::makeUserInspirationDir();
    QVERIFY(QFileInfo(documents + "/Kyrona").isDir());
    QVERIFY(QFileInfo(documents + "/Kyrona/Media").isDir());

    QFile keep(documents + "/Kyrona/Media/keep.mp4");
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("x");
    // Closed, so that the content is on disk before the folder is made a second time.
    keep.close();
    WebKitApp::makeUserInspirationDir();
    QVERIFY(QFileInfo(documents + "/Kyrona/Media/keep.mp4").isFile());
    // The second call must neither remove the user's file nor put others beside it.
    QCOMPARE(QDir(documents + "/Kyrona/Media").entryList(QDir::Files), QStringList{"keep.mp4"});
}

QTEST_MAIN(TstKySound)
#include "tst_kysound.moc"
