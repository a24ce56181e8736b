#pragma once

#include <functional>

class KySound;
class QObject;
class UserModel;
class Viewmode;

// What the session strip needs of the document window that holds it. The
// window implements it; the strip never includes the window's class.
class StripHost
{
public:
    virtual ~StripHost();

    virtual Viewmode *getViewmode() = 0;
    virtual UserModel *getUserModel() = 0;
    // The window's session controller: the stop button's request, the
    // soundtrack that follows the strip's mute button, and the controller's
    // stop announcement, which reaches onStop while receiver lives.
    virtual void stopRecordingOrReplaying() = 0;
    virtual void startStripSoundtrack() = 0;
    virtual void stopStripSoundtrack() = 0;
    virtual void connectSessionStop(QObject *receiver, std::function<void()> onStop) = 0;
    // The record button's request: the controller's startRecording().
    virtual void startRecording() = 0;
    // The controller's web view flags: whether the soundtrack and tones may
    // sound, and that a web page now shows inside the window.
    virtual bool isSoundtrackOK() = 0;
    virtual void setWebPageShown() = 0;
    // Brings the toolbar's session tab forward.
    virtual void showSessionTab() = 0;
    // The program's sound player; null where none exists.
    virtual KySound *sound() = 0;
};
