#pragma once

#include <QObject>
#include <QString>

class PreferencesModel;
class SoundPlayer;

// The program's sound player: four short coherence tones and a soundtrack,
// each from a file whose path, mute flag and volume live in the settings
// store. The player table is one per process; the application window makes
// the one object and hands it out.
class KySound : public QObject
{
    Q_OBJECT
public:
    enum Type : int
    {
        Lo = 0,
        Med = 1,
        Hi = 2,
        Pt100 = 3,
        Soundtrack = 4,
    };
    static constexpr int kTypes = 5;

    // Empties the player table; binds no settings store yet.
    explicit KySound(QObject *parent = nullptr);

    // Binds the application window's settings store and loads a player of
    // every type.
    void setup();

    QString getPath(Type type);
    // An empty path goes back to the default file. The player in the slot
    // stays; the next play() reads the new file.
    void setPath(Type type, const QString &path);
    void unsetPath(Type type);
    void clear(Type type);
    void setMute(Type type, bool mute);
    bool getMute(Type type);
    // Above 100 stores the type's default. The player's volume follows at
    // the next play().
    void setVolume(Type type, unsigned volume);
    unsigned getVolume(Type type);
    bool getPlayTonesOnChangeOnlyFlag();
    void setPlayTonesOnChangeOnlyFlag(bool flag);

    // Silent when muted or while the type still sounds; otherwise a fresh
    // player of the current file at the current volume.
    void play(Type type);
    void stop(Type type);
    // Default paths, mutes, volumes and flag back in the settings; the
    // players are not touched.
    void reset();

    static QString defaultLoPath();
    static QString defaultMedPath();
    static QString defaultHiPath();
    static QString default100Path();
    static QString defaultTrackPath();
    static QString defaultPath(Type type);
    // Whether `path` is the built-in file of the type, character for
    // character; any type above the soundtrack counts as the soundtrack.
    static bool isDefault(Type type, const QString &path);

    // The player of a slot, null when empty.
    static SoundPlayer *player(Type type);

private:
    PreferencesModel *m_settings = nullptr;
};
