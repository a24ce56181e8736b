#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QGraphicsTextItem;
class QObject;
class QWidget;

// Applies the program's fonts and text colours to a widget or a graphics
// text item: one of the preset label styles, or an explicit size, colour,
// family and weight. Used as a temporary: constructing it applies the style.
class WidgetStyle
{
public:
    enum LabelType
    {
        Plain = 0,     // family only
        Heading14 = 1, // 14 px, #333333
        Untouched = 2, // no change at all
        Text12 = 3,    // 12 px
        Body13 = 4,    // 13 px, #333333
        Bold12 = 5,    // 12 px bold
        Small11 = 6,   // 11 px normal weight
    };
    enum Flags
    {
        Italic = 1,
        Bold = 2,
        Underline = 4,
        Reset = -1
    };

    static const QString kPresetFamily;   // "Lucida Grande"
    static const QString kExplicitFamily; // "ArialMT"

    WidgetStyle(QObject *target, LabelType type, int size, QColor colour, const QString *family,
                int flags);

private:
    QFont currentFont() const;
    void setFont(const QFont &font);
    void setColour(const QColor &colour);

    QWidget *m_widget = nullptr;
    QGraphicsTextItem *m_textItem = nullptr;
};
