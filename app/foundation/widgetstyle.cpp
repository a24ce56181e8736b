/*
 * Styles one widget or text item entirely within the constructor, which takes one of two paths.
 * With no size, family or valid colour given, the preset for the type applies and the flags are
 * ignored. As soon as one of them is given, the type is ignored and the explicit values apply.
 */
#include "widgetstyle.h"

#include "highdpi.h"
#include "kylog.h"

#include <QFont>
#include <QGraphicsTextItem>
#include <QPalette>
#include <QWidget>

const QString WidgetStyle::kPresetFamily = QStringLiteral("Lucida Grande");
const QString WidgetStyle::kExplicitFamily = QStringLiteral("ArialMT");

namespace {

struct Preset
{
    int pixelSize; // 0: unchanged
    int weight;    // -1: unchanged
    // Opaque black is 0xff000000, so 0 stays free to mean no change.
    QRgb colour;   // 0: unchanged
};

// Indexed by LabelType; preset 2 is handled apart (it changes nothing).
const Preset kPresets[] = {
    {0, -1, 0},           {14, -1, 0xff333333},   {0, -1, 0}, {12, -1, 0}, {13, -1, 0xff333333},
    {12, QFont::Bold, 0}, {11, QFont::Normal, 0},
};

} // namespace

WidgetStyle::WidgetStyle(QObject *target, LabelType type, int size, QColor colour,
                         const QString *family, int flags)
{
    m_widget = qobject_cast<QWidget *>(target);
    if (!m_widget)
        m_textItem = qobject_cast<QGraphicsTextItem *>(target);
    if (!m_widget && !m_textItem) {
        Ky::debug() << "Warning: Cast failed" << target
                    << (target ? target->objectName() : QString());
        return;
    }

    QFont font = currentFont();
    if (size <= 0 && !family && !colour.isValid()) {
        // This check also guards the table index below, since a caller can cast any number to
        // LabelType.
        if (type == Untouched || type < Plain || type > Small11)
            return;
        const Preset &preset = kPresets[type];
        if (preset.pixelSize > 0)
            font.setPixelSize(int(double(KyHiDPI(preset.pixelSize))));
        font.setFamily(kPresetFamily);
        if (preset.weight >= 0)
            font.setWeight(preset.weight);
        setFont(font);
        if (preset.colour)
            setColour(QColor::fromRgba(preset.colour));
        return;
    }

    if (size > 0) {
        font.setPixelSize(int(double(KyHiDPI(size))));
        setFont(font);
    }
    if (colour.isValid())
        setColour(colour);
    // The family is set on this path even when only a colour or a size was given: size 12 with a
    // null family yields ArialMT at 12 scaled pixels.
    font.setFamily(family ? *family : kExplicitFamily);
    setFont(font);
    if (flags == 0)
        return;
    // Reset is -1, which has every bit set, so it must be tested before the single flags;
    // otherwise it would turn on bold, italic and underline together.
    if (flags == Reset) {
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        font.setUnderline(false);
    } else {
        // Flags only add: Bold | Underline is 6 and leaves an italic font italic.
        if (flags & Bold)
            font.setWeight(QFont::Bold);
        if (flags & Italic)
            font.setItalic(true);
        if (flags & Underline)
            font.setUnderline(true);
    }
    setFont(font);
}

QFont WidgetStyle::currentFont() const
{
    // One of the two pointers is set here, because the constructor returns before any font work
    // when both casts fail.
    return m_widget ? m_widget->font() : m_textItem->font();
}

void WidgetStyle::setFont(const QFont &font)
{
    if (m_widget)
        m_widget->setFont(font);
    else
        m_textItem->setFont(font);
}

void WidgetStyle::setColour(const QColor &colour)
{
    if (m_textItem) {
        m_textItem->setDefaultTextColor(colour);
        return;
    }
    QPalette palette = m_widget->palette();
    // All colour groups are set, so a disabled or inactive widget shows the same colour.
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(colour));
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::transparent));
    m_widget->setPalette(palette);
}
