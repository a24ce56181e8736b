#pragma once

// The window toolbar's button images, as the session strip selects them.
// Only the image states exist so far; the toolbar itself comes later.
class ToolbarUI
{
public:
    enum ButtonStates : int
    {
        Active = 0,
        Inactive = 1,
        Down = 2,
    };
};
