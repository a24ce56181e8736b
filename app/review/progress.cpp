/*
 * Builds the page's child widgets, owned by their Qt parents; the status panel must exist before
 * the labels constructed on it.
 */
#include "progress.h"

#include <QLabel>

Progress::Progress(QWidget *parent)
    : QWidget(parent)
    , m_view(new ProgressView(this))
    , m_statusPanel(new QWidget(this))
    , m_statusText(new QLabel(m_statusPanel))
    , m_infoText(new QLabel(m_statusPanel))
{}
