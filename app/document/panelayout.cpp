// The window's graph panes: which graphs each pane offers for the device in
// use, HRV across the whole width, the compressed HRV time scale, the "HRV
// Scale" tool, the default window size and the system's full screen.

#include "document.h"

#include "accumgraphcontainer.h"
#include "applicationwindow.h"
#include "devicedescription.h"
#include "documentui.h"
#include "highdpi.h"
#include "hrgraphcontainer.h"
#include "inspectormodel.h"
#include "kymenuaction.h"
#include "platformglue.h"
#include "prefstrings.h"
#include "pulsegraphcontainer.h"
#include "sessiondata.h"
#include "spectrumsummary.h"
#include "spectrumwidget.h"
#include "splitters.h"
#include "statistics.h"
#include "viewgraphtool.h"
#include "windowsettings.h"

#include <QAction>
#include <QPixmap>

namespace {

const QString kHrv = QStringLiteral("HRV");
const QString kAccumulated = QStringLiteral("Accumulated Coherence");
const QString kRatio = QStringLiteral("Coherence Ratio");
const QString kPulse = QStringLiteral("Pulse");

// The handheld on its own (3) and as the computer's sensor (4) give neither a
// pulse wave nor a spectrum of it.
bool handheld(DeviceDescription::SensorTypeCode type)
{
    return type == 3 || type == 4;
}

} // namespace

using namespace WindowSettings;

int Document::s_screenHeightOverride = 0;

void Document::setScreenHeightOverride(int height)
{
    s_screenHeightOverride = height;
}

int Document::defaultHeight() const
{
    return int(double(KyHiDPI(690)));
}

void Document::resetSplitters(SessionData *session)
{
    if (!splitters)
        return;
    DeviceDescription::SensorTypeCode type = -1;
    if (session) {
        type = session->device.sensorType;
    } else if (ApplicationWindow *application = app()) {
        if (const DeviceDescription *device = application->getDeviceDescription())
            type = device->sensorType;
    }

    const QString names[] = {kPulse, QStringLiteral("Spectrum Average"),
                             QStringLiteral("Power Spectrum")};
    QFrame *const frames[] = {pulseGraph, spectrumSummary, spectrum};
    if (handheld(type)) {
        for (const QString &name : names) {
            for (int pane = 0; pane < 3; ++pane)
                splitters->removeFromPool(pane, name);
        }
    } else {
        QPixmap none;
        for (int i = 0; i < 3; ++i) {
            for (int pane = 0; pane < 3; ++pane)
                splitters->addToPool(frames[i], pane, names[i], &none, Splitters::Wide);
        }
    }

    if (session && !session->hasPulse) {
        for (int pane = 0; pane < 3; ++pane)
            splitters->removeFromPool(pane, kPulse);
    }
}

void Document::on_hrvFullScreen_triggered(bool on)
{
    setMenuEnabled(MenuBottomLeft, !on);
    setMenuEnabled(MenuBottomRight, !on);
    // The pane manager refuses to populate while the setting is true: it is
    // stored after the full-width layout and cleared before the normal one.
    if (on) {
        controller.statistics().setGraphFlag(Statistics::HrvFullScreen);
        if (splitters)
            splitters->populate(kHrv, QString(), QString());
        if (height() < defaultHeight())
            resize(width(), defaultHeight());
        store(PrefStrings::HRV_FULL_SCREEN_FLAG, true);
    } else {
        store(PrefStrings::HRV_FULL_SCREEN_FLAG, false);
        if (splitters)
            splitters->populate(kHrv, kAccumulated, kRatio);
    }
}

void Document::on_compressHRVTimeScale_triggered()
{
    controller.setCompressedHRV(!controller.compressedHRV());
    restoreCompressHRV();
}

void Document::onCompressHRV(bool)
{
    on_compressHRVTimeScale_triggered();
}

void Document::restoreCompressHRV()
{
    if (!hrGraph)
        return;
    HRV &graph = hrGraph->graph;
    KyMenuAction *action = ui ? ui->viewMenu.actions.compressHRVTimeScale : nullptr;
    if (controller.compressedHRV()) {
        // A session the cache does not hold yet gets an entry of duration 0,
        // which the graph takes as its automatic span.
        InspectorModel *cache = controller.inspectorModel();
        const HRV::duration span =
            cache ? cache->entry(viewmode.sessionId()).durationSecs : HRV::duration(0);
        graph.setTimeAxis(span);
        if (action)
            action->setText(tr("Uncompress HRV Time Scale"));
    } else {
        graph.setTimeAxis(graph.timeScaleSecsBasedOnWindowSize());
        if (action)
            action->setText(tr("Compress HRV Time Scale"));
    }
    graph.rescale();
    setMenuStates(viewmode);
}

void Document::on_hrvScale_triggered()
{
    onViewGraphTool(false);
}

void Document::onViewGraphTool(bool)
{
    if (!viewGraphTool || !ui)
        return;
    if (viewGraphTool->isVisible()) {
        viewGraphTool->hide();
        ui->viewMenu.actions.hrvScale->setText(tr("Show HRV &Scale"));
    } else {
        viewGraphTool->show();
        ui->viewMenu.actions.hrvScale->setText(tr("Hide HRV &Scale"));
    }
}

void Document::onViewGraphToolFinished(int)
{
    if (ui)
        ui->viewMenu.actions.hrvScale->setText(tr("Show HRV &Scale"));
    setMenuStates(viewmode);
}

void Document::onViewGraphManualOverride()
{
    // Override just switched off: the automatic or compressed axis again.
    // While it is on, the tool has set the axes itself.
    if (viewGraphTool && !viewGraphTool->form().controls->isEnabled())
        restoreCompressHRV();
    setMenuStates(viewmode);
}

void Document::on_resetLayout_triggered()
{
    const int tall = defaultHeight();
    const int height =
        screenHeight - tall >= double(KyHiDPI(20.0)) ? tall : int(double(KyHiDPI(640)));
    const int width = int(double(KyHiDPI(980)));
    resize(width, height);
    // A height the window system did not grant is made up for once.
    if (this->height() != height)
        resize(width, 2 * height - this->height());
}

void Document::onFullScreen()
{
    fullScreen(winId());
}
