#pragma once

#include <QString>

class DocumentController;
class IbiPlaybackThread;

// What the sensor manager and a beat replay need of the controller of a
// database window: the live-data server's commands for the active window,
// the beat replay it follows, and the controller as the key by which the
// sensor lock knows its holder. The document controller implements it.
class SensorHolder
{
public:
    virtual ~SensorHolder() = default;

    virtual DocumentController *sensorKey() = 0;
    // 2 start, 3 stop, 4 raise the window; the text is not used.
    virtual void onTcpXmlMsg(int id, QString text) = 0;
    virtual void setIbiPlaybackThread(IbiPlaybackThread *thread) = 0;
};
