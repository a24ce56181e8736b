/*
 * Plays each sound type through one slot in a process-wide player table, taking path, mute and
 * volume from the settings store. setup() must bind the store first: until then the getters return
 * defaults and the setters do nothing. Setters write settings only, and play() reads them again
 * when it builds a new player.
 */
#include "kysound.h"

#include "datapaths.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "soundplayer.h"
#include "usersettings.h"

#include <memory>

namespace {

struct TypeKeys
{
    // References, not copies: the key strings must live as long as the table in keys().
    const QString &path;
    const QString &mute;
    const char *fileName;
};

const TypeKeys &keys(KySound::Type type)
{
    // The rows are indexed by the enum's value, so their order must follow KySound::Type. There is
    // no range check here; isDefault() does its own before calling.
    static const TypeKeys table[KySound::kTypes] = {
        {PrefStrings::LO_COHERENCE_SOUND, PrefStrings::LO_COHERENCE_MUTE, "/Low Sound Tq.wav"},
        {PrefStrings::MED_COHERENCE_SOUND, PrefStrings::MED_COHERENCE_MUTE, "/Medium Sound Tq.wav"},
        {PrefStrings::HI_COHERENCE_SOUND, PrefStrings::HI_COHERENCE_MUTE, "/High Sound Tq.wav"},
        {PrefStrings::COHERENCE_SOUND_100, PrefStrings::COHERENCE_MUTE_100, "/100 Points Tq.wav"},
        {PrefStrings::SOUNDTRACK_SOUND, PrefStrings::SOUNDTRACK_MUTE, "/7 Minute Song.wav"},
    };
    return table[int(type)];
}

const QString &volumeKey(KySound::Type type)
{
    // The four tones share one volume key, so setting the volume of one sets it for all four.
    return type == KySound::Soundtrack ? PrefStrings::SOUNDTRACK_VOLUME
                                       : PrefStrings::COHERENCE_TONES_VOLUME;
}

unsigned defaultVolume(KySound::Type type)
{
    return type == KySound::Soundtrack ? 35 : 45;
}

// The players outlive every KySound and are never destroyed at exit, when
// the media framework may already be gone.
std::unique_ptr<SoundPlayer> *players()
{
    static auto *table = new std::unique_ptr<SoundPlayer>[KySound::kTypes];
    return table;
}

std::unique_ptr<SoundPlayer> &slot(KySound::Type type)
{
    return players()[int(type)];
}

} // namespace

KySound::KySound(QObject *parent)
    : QObject(parent)
{
    // The table belongs to the process, not to this object, so constructing another KySound drops
    // the players already loaded.
    for (int type = 0; type < kTypes; ++type)
        players()[type].reset();
}

void KySound::setup()
{
    // Bound before the loop, since getPath() and getVolume() read from it.
    m_settings = UserSettings::store();
    for (int i = 0; i < kTypes; ++i) {
        const auto type = Type(i);
        std::unique_ptr<SoundPlayer> loaded = SoundPlayer::create(getPath(type));
        if (loaded)
            loaded->setVolume(getVolume(type) * 0.01);
        slot(type) = std::move(loaded);
    }
}

QString KySound::defaultPath(Type type)
{
    return DataPaths::fromSupportPath(DataPaths::kMacSupportFolder + QStringLiteral("/Sounds") +
                                      QLatin1String(keys(type).fileName));
}

bool KySound::isDefault(Type type, const QString &path)
{
    // Values below 0 also become the soundtrack, which keeps the table index in range.
    const Type known = int(type) >= 0 && int(type) < kTypes ? type : Soundtrack;
    return path == defaultPath(known);
}

QString KySound::defaultLoPath()
{
    return defaultPath(Lo);
}
QString KySound::defaultMedPath()
{
    return defaultPath(Med);
}
QString KySound::defaultHiPath()
{
    return defaultPath(Hi);
}
QString KySound::default100Path()
{
    return defaultPath(Pt100);
}
QString KySound::defaultTrackPath()
{
    return defaultPath(Soundtrack);
}

SoundPlayer *KySound::player(Type type)
{
    return slot(type).get();
}

QString KySound::getPath(Type type)
{
    const QVariant stored = m_settings ? m_settings->get(keys(type).path) : QVariant();
    // A missing entry and an unbound store look the same here, and both give the built-in file.
    if (stored.isNull())
        return defaultPath(type);
    return stored.toString();
}

void KySound::setPath(Type type, const QString &path)
{
    if (path.isEmpty()) {
        unsetPath(type);
        return;
    }
    if (m_settings)
        m_settings->set(keys(type).path, path);
}

void KySound::unsetPath(Type type)
{
    if (m_settings)
        m_settings->remove(keys(type).path);
}

void KySound::clear(Type type)
{
    // Stopped before it is destroyed. The stored path, mute and volume remain, so a later play()
    // can fill the slot again.
    if (SoundPlayer *current = player(type))
        current->stop();
    slot(type).reset();
}

void KySound::setMute(Type type, bool mute)
{
    if (m_settings)
        m_settings->set(keys(type).mute, mute);
}

bool KySound::getMute(Type type)
{
    const QVariant stored = m_settings ? m_settings->get(keys(type).mute) : QVariant();
    // The soundtrack is muted until the user chooses otherwise; a tone without an entry falls
    // through to false and is heard.
    if (type == Soundtrack && stored.isNull())
        return true;
    return stored.toBool();
}

void KySound::setVolume(Type type, unsigned volume)
{
    // 150 is stored as 45 for a tone or 35 for the soundtrack, not cut down to 100.
    if (volume > 100)
        volume = defaultVolume(type);
    if (m_settings)
        m_settings->set(volumeKey(type), volume);
}

unsigned KySound::getVolume(Type type)
{
    const QVariant stored = m_settings ? m_settings->get(volumeKey(type)) : QVariant();
    if (stored.isNull())
        return defaultVolume(type);
    return stored.toUInt();
}

bool KySound::getPlayTonesOnChangeOnlyFlag()
{
    return m_settings && m_settings->get(PrefStrings::PLAY_ONLY_ON_COHERENCE_CHANGE_FLAG).toBool();
}

void KySound::setPlayTonesOnChangeOnlyFlag(bool flag)
{
    if (m_settings)
        m_settings->set(PrefStrings::PLAY_ONLY_ON_COHERENCE_CHANGE_FLAG, flag);
}

void KySound::play(Type type)
{
    if (getMute(type))
        return;
    SoundPlayer *current = player(type);
    if (current && current->isPlaying())
        return;
    if (current)
        current->stop();
    // A new player is made each time so that a changed path or volume takes effect. If the file
    // cannot be loaded the slot becomes null and the call ends silently.
    slot(type) = SoundPlayer::create(getPath(type));
    if (SoundPlayer *fresh = player(type)) {
        fresh->setVolume(getVolume(type) * 0.01);
        fresh->play();
    }
}

void KySound::stop(Type type)
{
    if (SoundPlayer *current = player(type))
        current->stop();
}

void KySound::reset()
{
    if (!m_settings)
        return;
    for (int i = 0; i < kTypes; ++i) {
        const auto type = Type(i);
        // Removed, not overwritten, so getPath() falls back to the default file.
        m_settings->remove(keys(type).path);
        m_settings->set(keys(type).mute, type == Soundtrack);
        // The four tones write the same key with the same 45, so the repeats are harmless.
        m_settings->set(volumeKey(type), defaultVolume(type));
    }
    m_settings->set(PrefStrings::PLAY_ONLY_ON_COHERENCE_CHANGE_FLAG, false);
}
