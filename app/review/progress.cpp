#include "progress.h"

Progress::Progress(QWidget *parent)
    : QWidget(parent)
    , m_view(new ProgressView(this))
{}
