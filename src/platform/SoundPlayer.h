#pragma once

#include <QString>

#include <memory>

namespace tandemo {

// A short sound effect loaded by reference: its file is read when played.
class Sound {
public:
    virtual ~Sound() = default;

    // Stops playback; a sound that is not playing is left alone.
    virtual void stop() = 0;
    // 0 (silent) to 1 (full).
    virtual void setVolume(double volume) = 0;
    // Starts playback from the beginning and returns at once.
    virtual void play() = 0;
};

// Plays the application's own sounds and the desktop's sound theme.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // The application's sound `name`: the Qt resource ":/sounds/<name>.wav"
    // (resources/sounds). Nothing when the application carries no such sound;
    // every call looks again.
    virtual std::unique_ptr<Sound> load(const QString& name) = 0;
    // Plays the desktop theme's sound for the event `name` (freedesktop sound
    // naming, such as "complete"); nothing happens when the theme has none.
    virtual void playSystemSound(const QString& name) = 0;
};

} // namespace tandemo
