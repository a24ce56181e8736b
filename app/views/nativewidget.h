#pragma once

// What the document window needs of its mandala window: a recording or
// replay starts and ends in it as in the window.
class NativeWidget
{
public:
    virtual ~NativeWidget() = default;
    virtual void startSession() = 0;
    virtual void stopSession() = 0;
};
