#include "progress.h"

ProgressView::ProgressView(QWidget *parent)
    : QWidget(parent)
{}

Progress::Progress(QWidget *parent)
    : QWidget(parent)
    , m_view(new ProgressView(this))
{}
