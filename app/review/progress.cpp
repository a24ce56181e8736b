#include "progress.h"

#include <QLabel>

Progress::Progress(QWidget *parent)
    : QWidget(parent)
    , m_view(new ProgressView(this))
    , m_cloudPanel(new QWidget(this))
    , m_cloudStatus(new QLabel(m_cloudPanel))
    , m_cloudDetail(new QLabel(m_cloudPanel))
{
    m_cloudPanel->setObjectName(QStringLiteral("cloudPanel"));
}

void Progress::hideCloudPanel()
{
    m_cloudStatus->hide();
    m_cloudDetail->hide();
    m_cloudPanel->hide();
}
