/*
 * Passes a frame's new size to its pane through a synchronous event.
 */
#include "cwidgetclient.h"

#include <QSize>

CWidgetClient::~CWidgetClient() = default;

void Notifier::notifySize(const QSize &size) const
{
    if (!m_notifiable)
        return;
    GraphSizeEvent event(QPoint(0, 0), size);
    m_notifiable->notifyEvent(&event);
}
