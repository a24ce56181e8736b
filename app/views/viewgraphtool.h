#pragma once

#include "ui_viewgraphtool.h"

#include <QDialog>

class GraphHost;
class HRV;

// The "HRV Scale" tool window: fixed time and heart-rate spans for the HRV
// graph in place of its automatic scaling, kept in the settings so new
// graphs start with them.
class ViewGraphTool : public QDialog
{
    Q_OBJECT
public:
    ViewGraphTool(QWidget *window, GraphHost *host);

    // Nothing to clear between sessions.
    void reset() {}

    Ui_GraphTool &form() { return m_ui; }

signals:
    void manualOverrideSig();

public slots:
    void onOverrideCheckBoxChanged(int state);
    void onTimeTickSettingChanged(const QString &text);
    void onHRVTickSettingChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    HRV *graph() const;

    Ui_GraphTool m_ui;
    GraphHost *m_host;
};
