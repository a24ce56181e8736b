#pragma once

#include "soundplayer.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <memory>

// Stands in for the platform's player where no audio output exists: it
// "loads" any file that exists and remembers what was played, at which
// volume, and whether it still sounds (until the test ends it).
class RecordingPlayer : public SoundPlayer
{
public:
    struct Log
    {
        QStringList played; // paths in play order
        QList<double> volumes;
        int stops = 0;
    };

    RecordingPlayer(const QString &path, Log *log)
        : path(path)
        , m_log(log)
    {}

    void play() override
    {
        playing = true;
        m_log->played << path;
        m_log->volumes << m_volume;
    }
    void stop() override
    {
        playing = false;
        ++m_log->stops;
    }
    bool isPlaying() const override { return playing; }
    void setVolume(double volume) override { m_volume = volume; }
    double volume() const override { return m_volume; }

    // Installs a factory of these players writing into `log`.
    static void install(Log *log)
    {
        SoundPlayer::setFactory([log](const QString &file) -> std::unique_ptr<SoundPlayer> {
            if (!QFileInfo(file).isFile())
                return nullptr;
            return std::make_unique<RecordingPlayer>(file, log);
        });
    }

    QString path;
    bool playing = false;

private:
    Log *m_log;
    double m_volume = 1.0;
};
