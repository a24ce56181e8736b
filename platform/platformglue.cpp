/*
 * Carries out the program's requests to the desktop through Qt, keeping no state between calls.
 * Some functions have empty bodies or fixed results, and those that change a window give the
 * caller no sign of whether they did.
 */
#include "platformglue.h"

#include <QDialog>
#include <QPrinterInfo>
#include <QSysInfo>

QString getFullOSXVersion()
{
    return fullVersionText(QSysInfo::productVersion());
}

QString fullVersionText(const QString &productVersion)
{
    const QStringList parts = productVersion.split(QLatin1Char('.'));
    QStringList numbers;
    // "22.04" becomes "22.4.0": leading zeros go, missing numbers are 0, and anything after the
    // third is dropped.
    for (int i = 0; i < 3; ++i)
        numbers.append(QString::number(i < parts.size() ? parts.at(i).toInt() : 0));
    return numbers.join(QLatin1Char('.'));
}

QStringList printernames()
{
    return QPrinterInfo::availablePrinterNames();
}

void ObjectiveCFunc() {}

void fullScreen(WId view)
{
    QWidget *widget = QWidget::find(view);
    if (!widget)
        return;
    QWidget *window = widget->window();
    // The exclusive or flips only the full-screen bit, so a maximised window is still maximised
    // after leaving full screen.
    window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
}

void fixModalDialogClose(QDialog *dialog, bool resizable)
{
    if (!dialog)
        return;
    // Has to be read before the flags change, since that hides the window.
    const bool wasVisible = dialog->isVisible();
    // CustomizeWindowHint switches off the default decorations, leaving just the title asked for
    // here.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (!resizable) {
        // A dialog never sized by its form takes the size its layout asks.
        if (!dialog->testAttribute(Qt::WA_Resized))
            dialog->adjustSize();
        dialog->setFixedSize(dialog->size());
    }
    // Changing the frame hides a shown window.
    if (wasVisible)
        dialog->show();
}

void sleepOk() {}

void getLocation(float *latitude, float *longitude, QWidget *)
{
    if (latitude)
        *latitude = 0;
    if (longitude)
        *longitude = 0;
}

void cocoaMenuRoutine() {}

QColor KyNSColorFromRGB(unsigned int rgb)
{
    // 0x336699 gives 51, 102, 153; bits 24-31 are ignored.
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), 255);
}

QColor KyNSColorFromRGBA(unsigned int rgba)
{
    // 0x33669980 gives 51, 102, 153 with alpha 128.
    return QColor(int((rgba >> 24) & 0xFF), int((rgba >> 16) & 0xFF), int((rgba >> 8) & 0xFF),
                  int(rgba & 0xFF));
}
