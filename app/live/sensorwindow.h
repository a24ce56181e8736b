#pragma once

#include <QString>

class DocumentController;
class SensorHolder;
class QObject;
class Viewmode;

// What the sensor manager needs of a database window: the receivers of the
// run of the window holding the sensor, its two message lines, its view
// state and its controller. The document window implements it.
class SensorWindow
{
public:
    virtual ~SensorWindow() = default;

    // The window as an object: what the run's connections live with.
    virtual QObject *windowObject() = 0;
    virtual void onSensorStatusChange(int id) = 0;
    virtual void onSensorError(int code) = 0;
    virtual void StartSessionComplete(int result) = 0;
    virtual void StopDeviceComplete(int code) = 0;
    // Shows `text` on the first (grey) or the second (emphasised) line.
    virtual void info(const QString &text, bool second) = 0;
    virtual Viewmode *getViewmode() = 0;
    virtual DocumentController *getDocumentController() = 0;
    virtual SensorHolder *getSensorHolder() = 0;
};
