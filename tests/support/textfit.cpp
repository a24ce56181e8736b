/*
 * Finds texts that cannot be read in full in a window that is laid out. overflows walks the root
 * and its descendants, skips those that are hidden, in another window or under an opaque widget,
 * and hands the rest to the check for their type, which appends messages to one shared list. Each
 * check compares the width a text needs with the room its widget leaves; labels and buttons are
 * then also tested against their ancestors through cutBy. The root must be shown first, since a
 * hidden one gives an empty list, just as a good one does.
 */
#include "textfit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

namespace TextFit {

namespace {

int textWidth(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    // A text with line breaks needs the width of its longest line, not the sum. An empty text
    // gives 0.
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QString withoutMnemonic(QString text)
{
    // An escaped ampersand is parked as \x01 so that removing the mnemonic marks does not take it
    // too: "Save && &Quit" becomes "Save & Quit". Without this the measured text would differ from
    // the drawn one.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

bool isRich(const QLabel &label)
{
    return label.textFormat() == Qt::RichText ||
           (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

int labelTextWidth(const QLabel &label)
{
    if (!isRich(label))
        return textWidth(label.fontMetrics(), label.text());
    // The markup has to be laid out, as measuring the raw string would count the tags. The
    // document's own margin is set to zero because checkLabel already subtracts the label's, and
    // the width is rounded up so that a fraction of a pixel still counts.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(label.font());
    document.setHtml(label.text());
    return int(std::ceil(document.idealWidth()));
}

// The text's rectangle in the widget, placed by the alignment.
QRect placed(const QRect &area, int width, Qt::Alignment alignment)
{
    // Left is the default. With an area starting at 10 and 100 wide, a text 40 wide starts at 10,
    // at 40 when centered, and at 70 when aligned right.
    QRect text(area.topLeft(), QSize(width, area.height()));
    if (alignment & Qt::AlignRight)
        text.moveRight(area.right());
    else if (alignment & Qt::AlignHCenter)
        text.moveLeft(area.left() + (area.width() - width) / 2);
    return text;
}

// The first ancestor, up to the root, that cuts `rect` of `widget`. What a
// scroll area scrolls is reachable, so its viewport cuts nothing.
const QWidget *cutBy(const QWidget *widget, const QRect &rect, const QWidget *root)
{
    // The rectangle is mapped from the widget itself to each ancestor in turn, so a far ancestor
    // can be named even when the near ones contain it. The root is the last one tested. Reaching a
    // viewport ends the whole climb, so nothing above a scroll area is tested either.
    for (const QWidget *w = widget; w && w != root && !w->isWindow(); w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent || isScrolledContent(parent))
            break;
        const QRect inParent(widget->mapTo(parent, rect.topLeft()), rect.size());
        if (!parent->rect().contains(inParent))
            return parent;
    }
    return nullptr;
}

void checkLabel(const QLabel &label, const QWidget *root, QStringList &out)
{
    // A wrapped label breaks its lines to suit its width, so a single-line width says nothing
    // about it.
    if (label.text().isEmpty() || label.wordWrap())
        return;
    const int need = labelTextWidth(label);
    int indent = label.indent();
    // A negative indent asks QLabel for its automatic one, which depends on whether the label has
    // a frame.
    if (indent < 0)
        indent = label.frameWidth() > 0
                     ? label.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                     : 0;
    const QRect area =
        label.contentsRect().adjusted(label.margin() + indent, 0, -label.margin() - indent, 0);
    // An equal width still fits. The return keeps a label to one message and means that placed
    // gets a text no wider than its area.
    if (need > area.width()) {
        out << QStringLiteral("%1: text %2 px wide in %3 px")
                   .arg(describe(&label))
                   .arg(need)
                   .arg(area.width());
        return;
    }
    // The alignment is mirrored first for right-to-left layouts, so that placed can take left and
    // right literally.
    const QRect text =
        placed(area, need, QStyle::visualAlignment(label.layoutDirection(), label.alignment()));
    if (const QWidget *cut = cutBy(&label, text, root))
        out << QStringLiteral("%1: cut by %2").arg(describe(&label), describe(cut));
}

void checkButton(const QAbstractButton &button, const QWidget *root, QStringList &out)
{
    const QString text = withoutMnemonic(button.text());
    if (text.isEmpty())
        return;
    // Tool buttons showing only their icon draw no text; one following the
    // style does what the style says.
    bool iconShown = !button.icon().isNull();
    if (auto *tool = qobject_cast<const QToolButton *>(&button)) {
        Qt::ToolButtonStyle shows = tool->toolButtonStyle();
        if (shows == Qt::ToolButtonFollowStyle)
            shows = Qt::ToolButtonStyle(
                tool->style()->styleHint(QStyle::SH_ToolButtonStyle, nullptr, tool));
        // An icon-only button without an icon goes on to be measured.
        if (shows == Qt::ToolButtonIconOnly && iconShown)
            return;
        // A text-only button may still own an icon, which must not add to the width needed below.
        iconShown = iconShown && shows != Qt::ToolButtonTextOnly;
    }
    int need = textWidth(button.fontMetrics(), text);
    int room = button.width();
    const QStyle *style = button.style();
    if (qobject_cast<const QCheckBox *>(&button)) {
        // The indicator and the gap after it take their share of the width: in a check box 100
        // wide, an indicator of 16 and a gap of 6 leave 78.
        room -= style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &button) +
                style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &button);
    } else if (qobject_cast<const QRadioButton *>(&button)) {
        room -= style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &button) +
                style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &button);
    } else {
        // The 4 is the gap between icon and text, so a 16 px icon adds 20 to the need.
        if (iconShown)
            need += button.iconSize().width() + 4;
        auto *push = qobject_cast<const QPushButton *>(&button);
        // The frame is taken off on both sides: 80 px with a frame of 2 leaves 76. A flat push
        // button keeps its full width.
        if (!push || !push->isFlat())
            room -= 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
    }
    if (need > room)
        out << QStringLiteral("%1: text %2 px wide in %3 px")
                   .arg(describe(&button))
                   .arg(need)
                   .arg(room);
    else if (const QWidget *cut = cutBy(&button, button.rect(), root))
        out << QStringLiteral("%1: cut by %2").arg(describe(&button), describe(cut));
}

void checkTabs(const QTabBar &bar, QStringList &out)
{
    for (int i = 0; i < bar.count(); ++i) {
        const QRect tab = bar.tabRect(i);
        const QString text = withoutMnemonic(bar.tabText(i));
        const int need = textWidth(bar.fontMetrics(), text);
        // A tab wide enough for its text is also reported when it reaches beyond the bar. The
        // width in the message is the visible part: a tab 60 wide starting at 80 in a bar of 100
        // shows 20.
        if (need > tab.width() || !bar.rect().contains(tab))
            out << QStringLiteral("%1: tab \"%2\" %3 px wide in %4 px")
                       .arg(describe(&bar), text)
                       .arg(need)
                       .arg(bar.rect().intersected(tab).width());
    }
}

void checkCombo(const QComboBox &combo, QStringList &out)
{
    const QString text = combo.currentText();
    if (text.isEmpty())
        return;
    // The style decides where the edit field lies, and it may depend on the frame and on whether
    // the box is editable, so the option repeats the state of the real box.
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    option.currentText = text;
    option.currentIcon = combo.itemIcon(combo.currentIndex());
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, &combo);
    int need = textWidth(combo.fontMetrics(), text);
    if (!option.currentIcon.isNull())
        need += combo.iconSize().width() + 4;
    if (need > field.width())
        out << QStringLiteral("%1: text %2 px wide in %3 px (%4)")
                   .arg(describe(&combo))
                   .arg(need)
                   .arg(field.width())
                   .arg(combo.font().toString());
}

} // namespace

QString describe(const QWidget *widget)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (auto *combo = qobject_cast<const QComboBox *>(widget))
        text = combo->currentText();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char(' ') + widget->objectName();
    // Long texts are cut to 40 characters to keep messages short.
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(40));
    return name;
}

bool isScrolledContent(const QWidget *widget)
{
    // A widget without a parent gives a null cast and so false. The second test leaves out the
    // area's other children, such as its scroll bars.
    auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget;
}

QList<QRectF> coversOf(const QWidget *widget)
{
    QList<QRectF> covers;
    const QWidget *window = widget->window();
    for (const QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        const QObjectList &siblings = parent->children();
        // Qt keeps siblings in stacking order, so those after this one lie above it: for index 2
        // of 5, only 3 and 4 are looked at. Climbing then adds what lies over each ancestor.
        for (int i = siblings.indexOf(const_cast<QWidget *>(w)) + 1; i < siblings.size(); ++i) {
            auto *above = qobject_cast<const QWidget *>(siblings.at(i));
            if (!above || above->isWindow() || !above->isVisible())
                continue;
            if (above->autoFillBackground() || above->testAttribute(Qt::WA_OpaquePaintEvent))
                covers << QRectF(above->mapTo(window, QPoint(0, 0)), QSizeF(above->size()));
        }
    }
    return covers;
}

bool covered(const QRectF &box, const QList<QRectF> &covers)
{
    // One cover must hold the whole box. Two that hide half each do not count, and the widget is
    // still checked.
    for (const QRectF &cover : covers)
        if (cover.contains(box))
            return true;
    return false;
}

bool isCovered(const QWidget *widget)
{
    // The widget, or one of its ancestors, shows nothing that is not under a
    // cover: what lies beyond its ancestors is cut away, the rest hidden.
    const QWidget *window = widget->window();
    for (const QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        QRectF shown(w->mapTo(window, QPoint(0, 0)), QSizeF(w->size()));
        for (const QWidget *a = w->parentWidget(); a && a != window; a = a->parentWidget())
            shown &= QRectF(a->mapTo(window, QPoint(0, 0)), QSizeF(a->size()));
        // A widget wholly outside its ancestors has an empty rectangle, which proves nothing by
        // itself. The climb goes on, so a covered ancestor can still answer for it.
        if (!shown.isEmpty() && covered(shown, coversOf(w)))
            return true;
    }
    return false;
}

QStringList overflows(const QWidget *root)
{
    QStringList out;
    // findChildren returns descendants only, so the root is added by hand.
    QList<const QWidget *> widgets{root};
    for (QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : widgets) {
        if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
            continue;
        // What lies in another window is walked with that window.
        if (widget != root && widget->window() != root->window())
            continue;
        // Nor is what lies under an opaque widget.
        if (isCovered(widget))
            continue;
        if (auto *label = qobject_cast<const QLabel *>(widget))
            checkLabel(*label, root, out);
        else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
            checkButton(*button, root, out);
        else if (auto *bar = qobject_cast<const QTabBar *>(widget))
            checkTabs(*bar, out);
        else if (auto *combo = qobject_cast<const QComboBox *>(widget))
            checkCombo(*combo, out);
    }
    return out;
}

} // namespace TextFit
