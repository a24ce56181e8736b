#pragma once

#include <chrono>

class QWidget;
class UserModel;
class Viewmode;

// What the breath pacer needs of the document window that shows it. The
// window implements it; the pacer never reaches the window's own class,
// which creates it.
class BreathPacerHost
{
public:
    using seconds = std::chrono::duration<double>;

    virtual ~BreathPacerHost();

    // The window itself: parent of the pacer, the marker and the dialog.
    virtual QWidget *windowWidget() = 0;
    virtual Viewmode *getViewmode() = 0;
    virtual UserModel *getUserModel() = 0;
    // Stores the cycle time for the current user and shows it where the
    // window shows the user's settings.
    virtual void updateBreathTime(seconds cycle) = 0;
};
