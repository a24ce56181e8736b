#pragma once

#include "documentcontroller.h"
#include "sensorwindow.h"
#include "viewmode.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// A database window as the sensor manager sees it: it records the run
// signals routed to it and its two message lines.
class WindowStandIn : public QObject, public SensorWindow
{
    Q_OBJECT
public:
    explicit WindowStandIn(DocumentController *controller)
        : m_controller(controller)
    {}

    QObject *windowObject() override { return this; }
    void info(const QString &text, bool second) override { lines.append({text, second}); }
    Viewmode *getViewmode() override { return &viewmode; }
    DocumentController *getDocumentController() override { return m_controller; }
    SensorHolder *getSensorHolder() override { return m_controller; }

    QList<int> statusChanges, errors, startsDone, stopsDone;
    QList<QPair<QString, bool>> lines;
    Viewmode viewmode;

    void onSensorStatusChange(int id) override { statusChanges.append(id); }
    void onSensorError(int code) override { errors.append(code); }
    void StartSessionComplete(int code) override { startsDone.append(code); }
    void StopDeviceComplete(int code) override { stopsDone.append(code); }

private:
    DocumentController *m_controller;
};

// A document controller over a scratch database that records the TCP
// commands handed to it.
class ControllerStandIn : public DocumentController
{
    Q_OBJECT
public:
    explicit ControllerStandIn(const QString &path)
        : DocumentController(path, nullptr)
    {}

    QList<int> commands;

    void onTcpXmlMsg(int id, QString) override { commands.append(id); }
};
