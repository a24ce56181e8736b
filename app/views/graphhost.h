#pragma once

#include "kyuuid.h"

class HRGraphContainer;
class PrimaryTable;
class Viewmode;

// What the session graphs need of the document window that shows them. The
// window implements it; the graphs never reach the window's own class, which
// creates them.
class GraphHost
{
public:
    virtual ~GraphHost();

    virtual Viewmode *getViewmode() = 0;
    // The session selected in the inspector, the null id when none.
    virtual SessionId getSessionInView() = 0;
    // The Session table object of the window's controller.
    virtual PrimaryTable *primaryTable() = 0;
    virtual void resetMenuStates() = 0;
    // The controller's answer to a device that sent no beat after the start:
    // hardware error "no pulse", then the session stops.
    virtual void noDataFromDevice() = 0;
    virtual HRGraphContainer *hrGraphContainer() = 0;
};
