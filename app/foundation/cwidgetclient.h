#pragma once

#include "graphsizeevent.h"

class QSize;
class QWidget;

// A graph frame that a pane can host. The pane puts the frame's own controls,
// if it has any, into its title bar.
class CWidgetClient
{
public:
    virtual ~CWidgetClient();
    virtual QWidget *customWidget() = 0;
};

// Base of graph frames: the pane that shows the frame directly, if any. A frame
// inside a wrapper keeps no pane, so only the wrapper reports its size.
class Notifier
{
public:
    Notifiable *notifiable() const { return m_notifiable; }
    void setNotifiable(Notifiable *pane) { m_notifiable = pane; }

    // Tells the pane the frame's new size, so the pane can lay out its title
    // bar over it; a plain call, not through the event queue.
    void notifySize(const QSize &size) const;

private:
    Notifiable *m_notifiable = nullptr;
};
