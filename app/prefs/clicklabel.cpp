/*
 * Shows a label in the palette's link colour and, on a mouse press, recolours it as visited and
 * hands the forgot-password address to the desktop.
 */
#include "clicklabel.h"

#include "preferences.h"
#include "widgetstyle.h"

#include <QDesktopServices>
#include <QPalette>

namespace {

void setTextColour(QLabel *label, QPalette::ColorRole role)
{
    QPalette palette = label->palette();
    // QPalette::All covers the disabled and inactive states too, not just the active one.
    palette.setBrush(QPalette::All, QPalette::WindowText, palette.brush(role));
    label->setPalette(palette);
}

} // namespace

ClickLabel::ClickLabel(const QString &text, QWidget *parent)
    : KyLabel(text, parent)
{
    WidgetStyle(this, WidgetStyle::Plain, 13, QColor(), nullptr, 0);
    setTextColour(this, QPalette::Link);
}

ClickLabel::~ClickLabel() = default;

void ClickLabel::mousePressEvent(QMouseEvent *)
{
    setTextColour(this, QPalette::LinkVisited);
    QDesktopServices::openUrl(Preferences::forgotPasswordUrl());
}
