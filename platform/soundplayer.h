#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAudioDecoder;

// One loaded sound, as the program's sound player uses it: load once, then
// play, stop and ask whether it still sounds. Backed by QtMultimedia here;
// tests put a recording player in its place through setFactory.
class SoundPlayer
{
public:
    virtual ~SoundPlayer();

    virtual void play() = 0;
    // Stops and goes back to the start.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // 0 to 1.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;

    using Factory = std::function<std::unique_ptr<SoundPlayer>(const QString &path)>;

    // A player of the file at `path`, or null when the file is missing, empty
    // or a WAVE file cut short. Any other format goes to the media framework,
    // which finds out only as it decodes whether it can: SoundCheck tells.
    // The file's contents are read at once, so a later change of the file
    // does not reach this player.
    static std::unique_ptr<SoundPlayer> create(const QString &path);
    // Replaces what create() builds; an empty factory restores the
    // platform's own player.
    static void setFactory(Factory factory);
};

// Finds out whether a sound file will play, by decoding its start through the
// media framework; it needs no audio output. With a player factory set
// (tests), the file plays when the factory makes a player of it.
class SoundCheck : public QObject
{
    Q_OBJECT
public:
    explicit SoundCheck(QObject *parent = nullptr);
    ~SoundCheck() override;

    // Checks `path`, dropping a check that still runs. The answer comes
    // through finished(), never from within this call.
    void start(const QString &path);

signals:
    // `reason` is empty when the file plays; otherwise it says why not, as
    // the end of a sentence about the file ("it is empty").
    void finished(const QString &path, const QString &reason);

private:
    void decode(const QByteArray &bytes);
    void answerLater(const QString &reason);
    void conclude(const QString &reason);
    void dropDecoder();

    QString m_path;
    // Counts the checks, so that an answer of a dropped one is never given.
    quint64 m_round = 0;
    // Its child, with the bytes it reads; deleted later, as it may be the
    // sender of the signal that ends the check.
    QAudioDecoder *m_decoder = nullptr;
};
