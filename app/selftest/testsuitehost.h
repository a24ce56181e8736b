#pragma once

#include <QMetaObject>

#include <functional>

class AccumGraphContainer;
class Progress;
class QObject;
class QString;
class QWidget;
class Viewmode;

// What the self-test runner needs of the window it drives: the window, its
// database file, view state, progress page and coherence graph (whose start
// tells that a session's scores come in), and the commands a script
// gives it (start and stop a session, replay the selected one, open the about
// box, show or hide the inspector, open the progress page, open another
// database). The document window fills it.
class TestsuiteHost
{
public:
    virtual ~TestsuiteHost() = default;

    virtual QWidget *windowWidget() = 0;
    virtual Viewmode *getViewmode() = 0;
    virtual Progress *progress() = 0;
    virtual AccumGraphContainer *accumGraphContainer() = 0;
    virtual QString testedDatabasePath() = 0;
    virtual void startRecording() = 0;
    virtual void stopRecordingOrReplaying() = 0;
    virtual void replaySession() = 0;
    // Calls onStop in receiver's thread each time a session or replay stops;
    // the connection lets the caller end it.
    virtual QMetaObject::Connection testWatchesStop(QObject *receiver,
                                                    std::function<void()> onStop) = 0;
    // Makes the stop request the stop button makes.
    virtual void testStops() = 0;
    virtual void testOpensAbout() = 0;
    virtual void testShowsInspector(bool shown) = 0;
    // Clicks the toolbar's "Review Progress" tab.
    virtual void testOpensProgress() = 0;
    virtual void testOpensDatabase(const QString &path) = 0;
};
