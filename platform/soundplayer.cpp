#include "soundplayer.h"

#include <QAudioDecoder>
#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QTimer>
#include <QtEndian>
#include <QtGlobal>

namespace {

SoundPlayer::Factory &customFactory()
{
    static SoundPlayer::Factory factory;
    return factory;
}

bool isWave(const QByteArray &bytes)
{
    return bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

// A RIFF/WAVE file whose format and data chunks are present and whose data
// chunk is not cut short. Which encodings of the samples play is the media
// framework's matter.
bool isWholeWave(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !isWave(bytes))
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
            const quint16 channels = qFromLittleEndian<quint16>(bytes.constData() + at + 10);
            haveFormat = channels > 0;
        } else if (id == "data") {
            return haveFormat && size > 0;
        }
        at = int(end + (size & 1));
    }
    return false;
}

QString text(const char *source)
{
    return QCoreApplication::translate("SoundCheck", source);
}

// Why the contents cannot be played, before the media framework sees them;
// empty when the framework is to decide.
QString refusal(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return text("it is empty");
    if (isWave(bytes) && !isWholeWave(bytes))
        return text("it is a WAVE file that is damaged or cut short");
    return QString();
}

// The whole file, or why it cannot be read.
bool readSound(const QString &path, QByteArray *bytes, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = text("it cannot be read (%1)").arg(file.errorString());
        return false;
    }
    *bytes = file.readAll();
    *reason = refusal(*bytes);
    return reason->isEmpty();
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
    QByteArray bytes;
    QString reason;
    if (!readSound(path, &bytes, &reason))
        return nullptr;
    return std::make_unique<MediaSoundPlayer>(bytes);
}

void SoundPlayer::setFactory(Factory factory)
{
    customFactory() = std::move(factory);
}

SoundCheck::SoundCheck(QObject *parent)
    : QObject(parent)
{}

SoundCheck::~SoundCheck() = default;

void SoundCheck::start(const QString &path)
{
    dropDecoder();
    ++m_round;
    m_path = path;
    if (customFactory()) {
        answerLater(customFactory()(path) ? QString() : text("this system cannot play it"));
        return;
    }
    QByteArray bytes;
    QString reason;
    if (!readSound(path, &bytes, &reason)) {
        answerLater(reason);
        return;
    }
    decode(bytes);
}

void SoundCheck::decode(const QByteArray &bytes)
{
    m_decoder = new QAudioDecoder(this);
    if (m_decoder->availability() != QMultimedia::Available) {
        dropDecoder();
        answerLater(text("this system has no media decoder"));
        return;
    }
    // A fixed output format lets the framework convert whatever the file
    // holds; left open, some decoders offer a sample layout it then refuses.
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    m_decoder->setAudioFormat(format);

    auto *buffer = new QBuffer(m_decoder);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    m_decoder->setSourceDevice(buffer);

    QAudioDecoder *decoder = m_decoder;
    // The first decoded samples are enough: the file plays.
    connect(decoder, &QAudioDecoder::bufferReady, this, [this] { conclude(QString()); });
    connect(decoder, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), this,
            [this, decoder](QAudioDecoder::Error error) {
                QString reason;
                switch (error) {
                case QAudioDecoder::ResourceError:
                    reason = text("its contents are damaged or cut short");
                    break;
                case QAudioDecoder::AccessDeniedError:
                    reason = text("it cannot be read");
                    break;
                case QAudioDecoder::ServiceMissingError:
                    reason = text("this system has no media decoder");
                    break;
                default:
                    reason = text("this system cannot decode its format");
                    break;
                }
                QString detail = decoder->errorString().trimmed();
                if (detail.endsWith(QLatin1Char('.')))
                    detail.chop(1);
                if (!detail.isEmpty())
                    reason += text(" (the media framework says: %1)").arg(detail);
                conclude(reason);
            });
    connect(decoder, &QAudioDecoder::finished, this,
            [this] { conclude(text("it holds no sound")); });
    decoder->start();
}

void SoundCheck::answerLater(const QString &reason)
{
    const quint64 round = m_round;
    QTimer::singleShot(0, this, [this, round, reason] {
        if (round == m_round)
            emit finished(m_path, reason);
    });
}

void SoundCheck::conclude(const QString &reason)
{
    dropDecoder();
    emit finished(m_path, reason);
}

void SoundCheck::dropDecoder()
{
    if (!m_decoder)
        return;
    QAudioDecoder *decoder = m_decoder;
    m_decoder = nullptr;
    disconnect(decoder, nullptr, this, nullptr);
    // Closed first, the source stops feeding a pipeline that is going down.
    if (QIODevice *source = decoder->sourceDevice())
        source->close();
    decoder->stop();
    decoder->deleteLater();
}
