#pragma once

#include "kyuuid.h"
#include "userclass.h"

#include <QString>

class Document;
class NativeWidget;
class Progress;
class QWidget;
class Viewmode;

// What a document controller needs of the mandala window of its document.
class MandalaControl
{
public:
    virtual ~MandalaControl() = default;
    virtual void setChallenge(ChallengeLevel level) = 0;
    virtual void sessionRequested(const SessionId &session, bool show) = 0;
    virtual void sessionSelected(const SessionId &session) = 0;
    // What a replay asks of it: a fresh start, the receiver of the replayed
    // beats and scores, and to stay out of sight.
    virtual void reset() {}
    virtual NativeWidget *liveDataReceiver() { return nullptr; }
    virtual void hideWindow() {}
};

// What a document controller needs of the window that holds it. The
// document window implements it. info and getViewmode have the signatures
// of the sensor manager's SensorWindow, so one override serves both.
class DocumentWindow
{
public:
    virtual ~DocumentWindow() = default;

    virtual Document *document() = 0;
    // The window as a widget: the parent of the controller's message boxes.
    virtual QWidget *windowWidget() = 0;
    // The window's commands that the controller starts: a replay of the
    // session in view, the default layout, a new journal entry, and a
    // session's journal (shown, or a new entry for it).
    virtual void replaySession() = 0;
    virtual void resetLayout() = 0;
    virtual void addJournal() = 0;
    virtual void openJournal(const SessionId &session, bool create) = 0;
    // Shows `text` on the ordinary info line, or as an urgent info that
    // also brings the session tab forward.
    virtual void info(const QString &text, bool urgent) = 0;
    virtual Viewmode *getViewmode() = 0;
    // Shows the stored session (Document::sessionRequest).
    virtual void sessionRequest(const SessionId &session, bool show) = 0;
    // Null until the progress page has been built.
    virtual Progress *progress() = 0;
    // Null while the window has no mandala window.
    virtual MandalaControl *mandala() = 0;
    // The toolbar actions' onWebkitContent(): opens the web content shown
    // at start-up.
    virtual void onWebkitContent() = 0;
};
