/*
 * Names and titles the window and shows it as soon as it is built.
 */
#include "debugwin.h"

DebugWin::DebugWin(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("DebugWin"));
    setWindowTitle(tr("Debug"));
    show();
}

void DebugWin::onRealIbi(int, int, int) {}

void DebugWin::onScore(int, int, float, float, int *, int) {}
