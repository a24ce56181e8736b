#pragma once

// The image states of the window's buttons, as the session strip and the
// toolbar select them.
class ToolbarButtonStates
{
public:
    enum ButtonStates : int
    {
        Active = 0,
        Inactive = 1,
        Down = 2,
    };
};
