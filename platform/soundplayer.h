#pragma once

#include <QString>

#include <functional>
#include <memory>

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

    // A player of the file at `path`, or null when the file is missing or is
    // not a sound this platform can decode. The file's contents are read at
    // once, so a later change of the file does not reach this player.
    static std::unique_ptr<SoundPlayer> create(const QString &path);
    // Replaces what create() builds; an empty factory restores the
    // platform's own player.
    static void setFactory(Factory factory);
};
