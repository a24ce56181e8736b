/*
 * Lets the user swap the HRV graph's automatic scaling for fixed time and heart-rate spans. The
 * constructor fills the controls from the settings and then connects them; from there each change
 * runs a slot that updates the current graph, rescales it and stores the value. Without a graph
 * the value is still stored.
 */
#include "viewgraphtool.h"

#include "graphhost.h"
#include "highdpi.h"
#include "hrgraphcontainer.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usersettings.h"
#include "widgetstyle.h"

namespace {

// Leaves the box alone when nothing is stored or no item has exactly that text: a stored 80
// selects only an item reading "80".
void selectText(QComboBox *box, const QVariant &stored)
{
    if (!stored.isValid())
        return;
    const int index = box->findText(stored.toString(), Qt::MatchExactly);
    if (index >= 0)
        box->setCurrentIndex(index);
}

void store(const QString &key, int value)
{
    if (PreferencesModel *prefs = UserSettings::store())
        prefs->set(key, value);
}

// "5" gives 300 seconds. Text that is no number gives 0, the value that returns the time axis to
// automatic.
HRV::duration minutes(const QString &text)
{
    return HRV::duration(text.toInt() * 60.0);
}

} // namespace

ViewGraphTool::ViewGraphTool(QWidget *window, GraphHost *host)
    : QDialog(window)
    , m_host(host)
{
    m_ui.setupUi(this);
    // The form's sizes are macOS points, which are screen pixels there; here a
    // point is larger than a pixel and the texts would not fit their labels.
    for (QWidget *w : findChildren<QWidget *>()) {
        QFont font = w->font();
        // Only fonts set on the widget itself change. One already sized in pixels reports a point
        // size of -1 and is skipped; 11 points become 11 pixels.
        if (w->testAttribute(Qt::WA_SetFont) && font.pointSize() > 0) {
            font.setPixelSize(font.pointSize());
            w->setFont(font);
        }
    }
    KyHiDPI::rescaleGeometry(m_ui.overrideCheckBox, HighDPIEngine::GeometryOnly);
    KyHiDPI::rescaleGeometry(m_ui.timeTickSetting, HighDPIEngine::GeometryOnly);
    KyHiDPI::rescaleGeometry(m_ui.hrvTickSetting, HighDPIEngine::GeometryOnly);
    KyHiDPI::rescaleGeometry(this, HighDPIEngine::GeometryOnly);
    WidgetStyle(m_ui.overrideCheckBox, WidgetStyle::Plain, 11, QColor(), nullptr, 0);

    // Restored before the signals are connected; otherwise each value would run its slot, which
    // rescales the graph and writes the setting again.
    if (PreferencesModel *prefs = UserSettings::store()) {
        m_ui.overrideCheckBox->setChecked(prefs->get(PrefStrings::HRV_MANUAL_OVERRIDE).toBool());
        selectText(m_ui.hrvTickSetting, prefs->get(PrefStrings::HRV_BPM_RANGE));
        selectText(m_ui.timeTickSetting, prefs->get(PrefStrings::HRV_RANGE_MINUTES));
    }

    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    hide();
    m_ui.controls->setEnabled(m_ui.overrideCheckBox->isChecked());
    setWindowOpacity(0.9);

    connect(m_ui.overrideCheckBox, &QCheckBox::stateChanged, this,
            &ViewGraphTool::onOverrideCheckBoxChanged);
    connect(m_ui.timeTickSetting, &QComboBox::currentTextChanged, this,
            &ViewGraphTool::onTimeTickSettingChanged);
    connect(m_ui.hrvTickSetting, &QComboBox::currentTextChanged, this,
            &ViewGraphTool::onHRVTickSettingChanged);
}

// Null without a host or a graph container; the slots then only store the value.
HRV *ViewGraphTool::graph() const
{
    HRGraphContainer *frame = m_host ? m_host->hrGraphContainer() : nullptr;
    return frame ? &frame->graph : nullptr;
}

void ViewGraphTool::showEvent(QShowEvent *event)
{
    if (QWidget *window = parentWidget())
        move(0, window->geometry().top());
    QDialog::showEvent(event);
}

void ViewGraphTool::onOverrideCheckBoxChanged(int state)
{
    m_ui.controls->setEnabled(state != 0);
    if (HRV *hrv = graph()) {
        if (state != 0) {
            hrv->setBPMRange(m_ui.hrvTickSetting->currentText().toInt());
            hrv->setTimeAxis(minutes(m_ui.timeTickSetting->currentText()));
        } else {
            // Zero hands both spans back to automatic scaling, while the combo boxes keep their
            // choices.
            hrv->setBPMRange(0);
            hrv->setTimeAxis(HRV::duration(0));
        }
        hrv->rescale();
    }
    // Stores the Qt check state: checked is 2, which toBool() reads back as true.
    store(PrefStrings::HRV_MANUAL_OVERRIDE, state);
    emit manualOverrideSig();
}

void ViewGraphTool::onTimeTickSettingChanged(const QString &text)
{
    if (HRV *hrv = graph()) {
        hrv->setTimeAxis(minutes(text));
        hrv->rescale();
    }
    store(PrefStrings::HRV_RANGE_MINUTES, text.toInt());
}

void ViewGraphTool::onHRVTickSettingChanged(const QString &text)
{
    if (HRV *hrv = graph()) {
        hrv->setBPMRange(text.toInt());
        hrv->rescale();
    }
    store(PrefStrings::HRV_BPM_RANGE, text.toInt());
}
