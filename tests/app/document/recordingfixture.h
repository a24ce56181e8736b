#pragma once

#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "hrgraphcontainer.h"
#include "kywidgets.h"
#include "sensormanager.h"
#include "signalwait.h"

#include <QSignalSpy>
#include <QStringList>

// A document window over a database with one user, made the sensor's
// current window, with a record of the page states it announces. Recording
// tests drive it with the real device SDK and a virtual sensor.
class RecordingWindow
{
public:
    RecordingWindow(DocumentFixture &fixture, const QString &name = QStringLiteral("rec.kydb"))
        : window(fixture.open(fixture.databaseWithOneUser(name)))
    {
        if (!window)
            return;
        controller = &window->controller;
        manager = SensorManager::getInstance();
        manager->setActiveWindow(window);
        QObject::connect(window, &Document::statusChange, window,
                         [this](const QString &state) { states << state; });
    }
    ~RecordingWindow()
    {
        // Nothing of a run may outlive the test function.
        if (manager && manager->isRunning()) {
            KyTest::waitUntil([&] { return !manager->busy(); }, 20000);
            manager->doStopDevice(SensorManager::StopAndWait);
            KyTest::waitUntil([&] { return !manager->isRunning(); }, 20000);
        }
        if (manager && manager->getSemaphoreDatabaseLock() == controller)
            manager->setSemaphoreDatabaseLock(nullptr);
    }

    QString ordinaryLine() const { return window->hrGraph->messageLine()->text(); }
    QString urgentLine() const { return window->hrGraph->infoLine()->text(); }

    bool waitForState(const QString &state, int timeoutMs = 30000)
    {
        return KyTest::waitUntil([&] { return states.contains(state); }, timeoutMs);
    }
    // The run has ended for this window: the sensor is free and the device
    // closed.
    bool waitForEnd(int timeoutMs = 30000)
    {
        return KyTest::waitUntil(
            [&] { return !manager->getSemaphoreDatabaseLock() && !manager->isRunning(); },
            timeoutMs);
    }
    // Starts and waits until the device runs and the first beat came.
    // The page states start afresh.
    bool startAndCalibrate()
    {
        states.clear();
        controller->startRecording();
        return waitForState(QStringLiteral("session_started")) &&
               waitForState(QStringLiteral("calibration_complete"));
    }

    Document *window = nullptr;
    DocumentController *controller = nullptr;
    SensorManager *manager = nullptr;
    QStringList states;
};
