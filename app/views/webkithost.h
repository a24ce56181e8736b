#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;
class Statistics;
class Viewmode;

// What a web window needs of the document window that owns it. The window
// implements it; the web window never includes the window's class.
// windowWidget and getViewmode have the signatures of the window's other
// interfaces, so one override serves all.
class WebKitHost
{
public:
    virtual ~WebKitHost();

    // The Qt parent of the web window.
    virtual QWidget *windowWidget() = 0;
    virtual Viewmode *getViewmode() = 0;
    // Hands each page state the window announces to `onStatus`, and each
    // mute change of its session strip (none before the strip exists) to
    // `onMute`, for as long as `receiver` lives.
    virtual void connectPageEvents(QObject *receiver, std::function<void(QString)> onStatus,
                                   std::function<void(bool)> onMute) = 0;
    // A session runs while a games view is in use.
    virtual bool isEmbeddedShowing() = 0;
    // The page's stop: the running recording or replay ends and the flag
    // above is cleared at once, so a second stop finds it cleared.
    virtual void stopFromPage() = 0;
    // The page's permission for the soundtrack, and the soundtrack's start.
    virtual void setSoundtrackOK(bool ok) = 0;
    virtual void startSoundtrack() = 0;
    // The usage record whose applet code the pages set.
    virtual Statistics &usageStatistics() = 0;
    // The mandala's menu entry, which a shown games view turns off.
    virtual void setMandalaMenuEnabled(bool enabled) = 0;
};
