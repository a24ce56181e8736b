#pragma once

#include <QString>

class DocumentController;
class QObject;
class Viewmode;

// What the sensor manager needs of a database window: the object whose slots
// onSensorStatusChange(int), onSensorError(int), StartSessionComplete(int)
// and StopDeviceComplete(int) receive the run of the window holding the
// sensor, its two message lines, its view state and its controller. The
// document window implements it.
class SensorWindow
{
public:
    virtual ~SensorWindow() = default;

    virtual QObject *windowObject() = 0;
    // Shows `text` on the first (grey) or the second (emphasised) line.
    virtual void info(const QString &text, bool second) = 0;
    virtual Viewmode *getViewmode() = 0;
    virtual DocumentController *getDocumentController() = 0;
};
