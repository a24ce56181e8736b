/*
 * Runs the sound page: one row of file button, enable box and preview button for each sound type,
 * looked up through soundRow(). A newly chosen file waits in soundPaths until storeSounds() hands
 * it to the player; a null entry there means no choice was made. onTestSound() lends the player
 * the unsaved values for one preview and then puts the stored ones back. Each file picked or
 * previewed also goes to the sound check, whose verdict comes back through onSoundChecked().
 */
#include "preferences.h"

#include "filepanels.h"
#include "kymsgbox.h"
#include "kysound.h"
#include "soundplayer.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// The one place that ties a sound type to its widgets; the loops and the sender lookups below all
// rely on it. A number outside the four named cases gets the soundtrack row, so callers have to
// check the range themselves.
Preferences::SoundRow Preferences::soundRow(int type) const
{
    switch (type) {
    case KySound::Lo:
        return {form.lowTonesButton, form.loSoundEnable, form.testLo};
    case KySound::Med:
        return {form.medTonesButton, form.medSoundEnable, form.testMedium};
    case KySound::Hi:
        return {form.hiTonesButton, form.hiSoundEnable, form.testHigh};
    case KySound::Pt100:
        return {form.pt100TonesButton, form.pt100SoundEnable, form.test100};
    default:
        return {form.soundtrackButton, form.soundtrackEnable, form.testSoundtrack};
    }
}

// Finds the row by comparing widget pointers. Gives -1 for a sender that is no file button, and
// callers must test for that before using it as an index into soundPaths.
int Preferences::soundTypeOfFileButton(QObject *sender) const
{
    for (int type = 0; type < KySound::kTypes; ++type)
        if (soundRow(type).fileButton == sender)
            return type;
    return -1;
}

int Preferences::soundTypeOfPreview(QObject *sender) const
{
    for (int type = 0; type < KySound::kTypes; ++type)
        if (soundRow(type).preview == sender)
            return type;
    return -1;
}

void Preferences::loadSoundControls()
{
    KySound *player = sound();
    if (!player)
        return;
    for (int type = 0; type < KySound::kTypes; ++type)
        soundRow(type).fileButton->setText(fileName(player->getPath(KySound::Type(type))));
    // The box says enabled where the player says muted, so the value is turned round here and
    // again in storeSounds().
    for (int type = 0; type < KySound::kTypes; ++type)
        soundRow(type).enable->setChecked(!player->getMute(KySound::Type(type)));
    // Lo stands for all the short tones, as in finished().
    form.volume->setValue(int(player->getVolume(KySound::Lo)));
    form.soundtrackVolume->setValue(int(player->getVolume(KySound::Soundtrack)));
}

void Preferences::storeSounds()
{
    KySound *player = sound();
    if (!player)
        return;
    for (int i = 0; i < KySound::kTypes; ++i) {
        const auto type = KySound::Type(i);
        // The mute state is stored for each type, even where no new file was chosen.
        player->setMute(type, !soundRow(type).enable->isChecked());
        // Choosing the built-in file keeps a custom one stored before: only
        // the Sound-page reset goes back to the defaults.
        const QString &chosen = soundPaths[i];
        // Null means the user picked no file for this type, so the player keeps the path it has.
        if (!chosen.isNull() && !KySound::isDefault(type, chosen)) {
            player->clear(type);
            player->setPath(type, chosen);
        }
    }
}

void Preferences::onTonesButton()
{
    const int type = soundTypeOfFileButton(sender());
    KySound *player = sound();
    if (type < 0 || !player)
        return;
    const QString title = type == KySound::Soundtrack ? tr("Select Background Sound File")
                                                      : tr("Select Short Sound File");
    // The dialog opens in the folder of the file the player uses now, not in that of a choice
    // still waiting in soundPaths.
    const QString folder =
        QFileInfo(player->getPath(KySound::Type(type))).absoluteDir().canonicalPath();
    const QStringList extensions = {
        QStringLiteral("wav"),  QStringLiteral("mp3"), QStringLiteral("wma"), QStringLiteral("mid"),
        QStringLiteral("midi"), QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("aif"),
        QStringLiteral("aiff"), QStringLiteral("caf")};
    const QString path = openExistingFileDialog(title, folder, QString(), extensions);
    // A null path means the dialog was cancelled; the earlier choice stays.
    if (path.isNull())
        return;
    // Remembered only; the player gets it in storeSounds(). The check below merely warns, so a
    // file that fails it remains chosen.
    soundPaths[type] = path;
    soundRow(type).fileButton->setText(fileName(path));
    checkSound(path);
}

void Preferences::onTestSound()
{
    const int i = soundTypeOfPreview(sender());
    KySound *player = sound();
    if (i < 0 || !player)
        return;
    const auto type = KySound::Type(i);
    const int volume =
        type == KySound::Soundtrack ? form.soundtrackVolume->value() : form.volume->value();

    // All three values are saved before the first change, since the preview overwrites each of
    // them in the player.
    const QString savedPath = player->getPath(type);
    const unsigned savedVolume = player->getVolume(type);
    const bool savedMute = player->getMute(type);

    // A sound whose box is unchecked can still be heard in the preview.
    player->setMute(type, false);
    player->setVolume(type, unsigned(volume));
    // A choice not yet stored takes precedence over the player's own file. With a stored volume of
    // 40 and the control at 70, the preview plays at 70 and the player is then set back to 40.
    const QString file = soundPaths[i].isNull() ? savedPath : soundPaths[i];
    player->clear(type);
    player->setPath(type, file);
    player->play(type);
    checkSound(file);

    // The sound that started plays on; the stored choice is as it was.
    player->setPath(type, savedPath);
    player->setVolume(type, savedVolume);
    player->setMute(type, savedMute);
}

void Preferences::resetSound()
{
    KySound *player = sound();
    if (!player)
        return;
    // After the player's reset its mutes are the defaults the page shows:
    // tones on, soundtrack off.
    loadSoundControls();
    form.onChangeBox->setChecked(player->getPlayTonesOnChangeOnlyFlag());
    // Replaces choices still waiting from before the reset; otherwise storeSounds() would bring
    // them back on OK.
    for (int type = 0; type < KySound::kTypes; ++type)
        soundPaths[type] = player->getPath(KySound::Type(type));
}

void Preferences::checkSound(const QString &path)
{
    if (soundCheck)
        soundCheck->start(path);
}

void Preferences::onSoundChecked(const QString &path, const QString &reason)
{
    // An empty reason means the file can be played, and the user is not disturbed.
    if (reason.isEmpty())
        return;
    // All three texts go in with one arg() call, so a file name that itself contains %2 is not
    // taken for a placeholder.
    const QString text = tr("The sound file \"%1\" cannot be played: %2.\n\n%3")
                             .arg(fileName(path), reason, QDir::toNativeSeparators(path));
    // A second verdict while the first is shown takes its place.
    if (!soundMessage) {
        soundMessage = new KyMsgBox(this);
        // The box deletes itself when closed, so soundMessage has to read as null afterwards for
        // the test above to create a new one.
        soundMessage->setAttribute(Qt::WA_DeleteOnClose);
        soundMessage->setWindowModality(Qt::WindowModal);
        soundMessage->setStandardButtons(QMessageBox::Ok);
    }
    soundMessage->custom(QMessageBox::Warning, QString(), text);
    // open() returns at once, so a later verdict can arrive while the box is up and change its
    // text.
    soundMessage->open();
}
