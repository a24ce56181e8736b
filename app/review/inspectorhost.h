#pragma once

class Viewmode;

// What the inspector needs of the window that shows it. The document window
// implements it; getViewmode has the signature of the window's other
// interfaces, so one override serves them all.
class InspectorHost
{
public:
    virtual ~InspectorHost() = default;
    virtual Viewmode *getViewmode() = 0;
};
