#include "soundplayer.h"

#include <QAudioDeviceInfo>
#include <QBuffer>
#include <QFile>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QtEndian>
#include <QtGlobal>

namespace {

SoundPlayer::Factory &customFactory()
{
    static SoundPlayer::Factory factory;
    return factory;
}

// A RIFF/WAVE file whose format and data chunks are present and whose data
// chunk is not cut short. QMediaPlayer only finds out asynchronously that a
// file cannot be played, so files are checked here before a player exists.
bool isPlayableWave(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    bool haveFormat = false;
    int at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qint64 end = qint64(at) + 8 + size;
        if (end > bytes.size())
            return false;
        if (id == "fmt ") {
            if (size < 16)
                return false;
            const quint16 format = qFromLittleEndian<quint16>(bytes.constData() + at + 8);
            const quint16 channels = qFromLittleEndian<quint16>(bytes.constData() + at + 10);
            haveFormat = format == 1 && channels > 0;
        } else if (id == "data") {
            return haveFormat && size > 0;
        }
        at = int(end + (size & 1));
    }
    return false;
}

// Without an audio output (servers, CI) or a media service the program goes
// on silently and says so once per run.
void warnOnce()
{
    static bool warned = false;
    if (!warned) {
        warned = true;
        qWarning("No audio output: sounds are not played.");
    }
}

// The player of QtMultimedia, over a copy of the file's bytes. The media
// player itself is made at the first play, and only where sound can come
// out, so a machine without audio makes none.
class MediaSoundPlayer : public SoundPlayer
{
public:
    explicit MediaSoundPlayer(const QByteArray &bytes)
        : m_bytes(bytes)
    {
        m_buffer.setBuffer(&m_bytes);
    }

    void play() override
    {
        if (!m_player) {
            if (QAudioDeviceInfo::defaultOutputDevice().isNull()) {
                warnOnce();
                return;
            }
            m_player = std::make_unique<QMediaPlayer>();
            if (m_player->availability() != QMultimedia::Available) {
                m_player.reset();
                warnOnce();
                return;
            }
            m_buffer.open(QIODevice::ReadOnly);
            m_player->setMedia(QMediaContent(), &m_buffer);
            m_player->setVolume(qRound(m_volume * 100));
        }
        m_player->play();
    }
    void stop() override
    {
        if (!m_player)
            return;
        m_player->stop();
        m_player->setPosition(0);
    }
    bool isPlaying() const override
    {
        return m_player && m_player->state() == QMediaPlayer::PlayingState;
    }
    void setVolume(double volume) override
    {
        m_volume = qBound(0.0, volume, 1.0);
        if (m_player)
            m_player->setVolume(qRound(m_volume * 100));
    }
    double volume() const override { return m_volume; }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    // Declared after the buffer it reads, so it goes first.
    std::unique_ptr<QMediaPlayer> m_player;
    double m_volume = 1.0;
};

} // namespace

SoundPlayer::~SoundPlayer() = default;

std::unique_ptr<SoundPlayer> SoundPlayer::create(const QString &path)
{
    if (customFactory())
        return customFactory()(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    if (!isPlayableWave(bytes))
        return nullptr;
    return std::make_unique<MediaSoundPlayer>(bytes);
}

void SoundPlayer::setFactory(Factory factory)
{
    customFactory() = std::move(factory);
}
