#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "filepanels.h"

class QDialog;

// What the program asks of the desktop beside Qt itself: system facts,
// printers, location, full screen, dialog frames and the colours of the
// native views. All run on the GUI thread.

// The system's version as three numbers joined by dots ("12.0.0"), from
// QSysInfo::productVersion(); a missing or unreadable number is 0.
QString getFullOSXVersion();
// The same for a given version text.
QString fullVersionText(const QString &productVersion);

// The printers the print system knows, in its order; empty when it cannot be
// reached.
QStringList printernames();

// Start-up routine. Nothing needs preparing here: there is no toolkit to
// load, no location service and no stale update setting to clear.
void ObjectiveCFunc();

// Toggles full screen on the window of the widget with this id; an id of no
// widget of this program changes nothing.
void fullScreen(WId view);

// Gives the dialog a frame with a title and neither close nor minimise
// button; unless resizable, the dialog keeps its size.
void fixModalDialogClose(QDialog *dialog, bool resizable);

// The program holds no power assertion here, so there is nothing to release.
void sleepOk();

// There is no location service: both are always 0.
void getLocation(float *latitude, float *longitude, QWidget *widget = nullptr);

// Every window's own menu carries "Check for Updates...", so the shared menu
// needs no item added.
void cocoaMenuRoutine();

// The colour of bits 16-23 (red), 8-15 (green) and 0-7 (blue), opaque.
QColor KyNSColorFromRGB(unsigned int rgb);
// The colour of bits 24-31 (red), 16-23 (green), 8-15 (blue), 0-7 (alpha).
QColor KyNSColorFromRGBA(unsigned int rgba);
