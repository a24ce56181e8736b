#pragma once

#include <QStringList>

class QWidget;

// Whether the texts of a window can be read: walks the visible widgets under
// a root and describes each label, button, tab or combo box whose text is
// wider than the rectangle it is drawn in, or whose text is cut by a widget
// it lies in. Empty when every text fits.
namespace TextFit {

QStringList overflows(const QWidget *root);

// A widget's name for a message: its class, object name and text.
QString describe(const QWidget *widget);

} // namespace TextFit
