#pragma once

// What a document controller needs of the application window. The
// application window implements it and installs itself while it lives;
// without one (tools, tests that need none) there are no first-run tasks and
// a request to quit ends the event loop with status 0.
class DocumentHost
{
public:
    virtual ~DocumentHost() = default;

    static DocumentHost *instance();
    // Null removes the installed host.
    static void install(DocumentHost *host);

    // Set at start-up; the first document window of the run clears it when
    // it has run its first tasks.
    virtual bool firstDocumentTasks() const = 0;
    virtual void setFirstDocumentTasks(bool pending) = 0;
    // Starts the software-update check when one is due.
    virtual void do_Update() = 0;
    // Ends the program through the normal shut-down (a recording in any
    // window is saved, every window closes) once control is back in the
    // event loop, so the window that asks can still finish its own
    // construction first. The program ends with status 0.
    virtual void quitApplication() = 0;

    // The installed host's quit, or the end of the event loop with status 0.
    static void requestQuit();
};
