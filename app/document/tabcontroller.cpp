/*
 * Draws a row of tab buttons and turns mouse input into tab choices. The look of a button is
 * packed into a 32-bit tag with its image name beside it; handlers unpack the tag, change it,
 * store it again and ask for a repaint, and painting reads nothing else about the button. A click
 * runs from press to release to matrixButton, then through TabController::onTab to the toolbar.
 * current_Button and prev_Button remember where the pointer is and was, so that hover can be taken
 * off the button just left. The controller has no matrix until loadView has run.
 */
#include "tabcontroller.h"

#include "highdpi.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

// Button ids from left to right. An id is not its column, as id 1 stands in column 0, so arrays
// kept by column must be indexed through buttonIdToIndex.
constexpr int kColumnIds[MatrixWithStates::kColumns] = {1, 0, 2, 3};

const QColor kHovered(246, 246, 246);
const QColor kPressed(184, 184, 184);
const QColor kSelected(255, 255, 255);
const QColor kSelectedBorder(170, 170, 170);
// Nearly transparent black, painted over a finished cell to dim it.
const QColor kDisabledWash(0, 0, 0, 15);

QString toolTipOf(int buttonId)
{
    switch (buttonId) {
    case ToolbarUI::SessionTab:
        return ToolbarUI::tr("Record or review a session");
    case ToolbarUI::ProgressTab:
        return ToolbarUI::tr("Review Progress");
    case ToolbarUI::GamesTab:
        return ToolbarUI::tr("Games, Coach or Visualizers");
    case ToolbarUI::AssessmentTab:
        return ToolbarUI::tr("Clinical Assessment");
    }
    return QString();
}

} // namespace

// Gives every column a tag and an image at once, because painting and lookups read the button id
// back out of the tag.
MatrixWithStates::MatrixWithStates(QWidget *parent)
    : QWidget(parent)
{
    current_Button = -1;
    setObjectName(QStringLiteral("MatrixWithStates"));
    // Without tracking Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
    for (int column = 0; column < kColumns; ++column) {
        ToolbarUI::ButtonInfo info;
        info.buttonId = kColumnIds[column];
        assignTagFromButtonInfo(info);
    }
}

// One cell is scaled and cut to whole pixels before it is multiplied, so the width divides evenly
// into columns again in cellRect.
QSize MatrixWithStates::sizeHint() const
{
    return QSize(kColumns * int(double(KyHiDPI(kCellWidth))), int(double(KyHiDPI(kCellHeight))));
}

// Returns -1 for an id that has no column, which the callers use as their check for unknown
// buttons.
int MatrixWithStates::buttonIdToIndex(int buttonId)
{
    for (int column = 0; column < kColumns; ++column)
        if (kColumnIds[column] == buttonId)
            return column;
    return -1;
}

int MatrixWithStates::buttonIndexToButtonId(int index)
{
    return index >= 0 && index < kColumns ? kColumnIds[index] : -1;
}

QString MatrixWithStates::buttonIdToBaseImageName(int buttonId)
{
    switch (buttonId) {
    case ToolbarUI::SessionTab:
        return QStringLiteral("session");
    case ToolbarUI::ProgressTab:
        return QStringLiteral("progress");
    case ToolbarUI::GamesTab:
        return QStringLiteral("games");
    case ToolbarUI::AssessmentTab:
        return QStringLiteral("assessment");
    }
    return QString();
}

// A pressed session tab gives "tab_session-down". Every other state, disabled included, uses the
// "active" image.
QString MatrixWithStates::buttonInfoToImageName(const ToolbarUI::ButtonInfo &info)
{
    const QString phase =
        info.state == ToolbarUI::StatePressed ? QStringLiteral("down") : QStringLiteral("active");
    return QStringLiteral("tab_%1-%2").arg(buttonIdToBaseImageName(info.buttonId), phase);
}

// The order of the tests decides when several flags are set: a hovered button keeps the hover
// colour even while it is pressed or selected, and the pressed colour shows only without either.
QColor MatrixWithStates::backgroundColorWith(const ToolbarUI::ButtonInfo &info)
{
    if (info.state == ToolbarUI::StateDisabled)
        return Qt::transparent;
    if (info.options.hover)
        return kHovered;
    if (info.options.selected)
        return kSelected;
    if (info.state == ToolbarUI::StatePressed)
        return kPressed;
    return Qt::transparent;
}

// Here selection outranks hover, the reverse of the background. The hover border fades as the
// pointer moves away from the centre: a distance of 0 gives alpha 255, 0.25 gives 191 and 1 gives
// 0.
QColor MatrixWithStates::borderColorWith(const ToolbarUI::ButtonInfo &info)
{
    if (info.options.selected)
        return kSelectedBorder;
    if (info.options.hover)
        return QColor(175, 218, 250, int((1.0f - info.distance) * 255));
    return Qt::transparent;
}

// Bits 0 to 7 hold the id, 8 to 15 the state, 16 hover, 17 selected and 24 to 31 the distance. Id
// 2 in state 0, hovered at distance 0.5, becomes 0x7F010002. The distance is stored only together
// with hover.
quint32 MatrixWithStates::tagFromButtonInfo(const ToolbarUI::ButtonInfo &info)
{
    quint32 tag = quint32(info.buttonId & 0xff) | (quint32(info.state & 0xff) << 8);
    if (info.options.hover) {
        tag |= 1u << 16;
        // The clamp keeps the scaled distance within its eight bits.
        const float clamped = std::min(std::max(info.distance, 0.0f), 1.0f);
        tag |= quint32(clamped * 255) << 24;
    }
    if (info.options.selected)
        tag |= 1u << 17;
    return tag;
}

// Has to mirror the layout in tagFromButtonInfo. A distance comes back slightly smaller than it
// went in: 1.0 is stored as 255 and read as 255/256, about 0.996.
ToolbarUI::ButtonInfo MatrixWithStates::buttonInfoFromTag(quint32 tag)
{
    ToolbarUI::ButtonInfo info;
    info.buttonId = int(tag & 0xff);
    info.state = int((tag >> 8) & 0xff);
    info.options.hover = (tag >> 16) & 1u;
    info.options.selected = (tag >> 17) & 1u;
    info.distance = info.options.hover ? float(tag >> 24) / 256.0f : 0.0f;
    return info;
}

// The tag and the image name are written together so that the picture cannot lag behind the state.
// An unknown id changes nothing.
void MatrixWithStates::assignTagFromButtonInfo(const ToolbarUI::ButtonInfo &info)
{
    const int column = buttonIdToIndex(info.buttonId);
    if (column < 0)
        return;
    m_tags[column] = tagFromButtonInfo(info);
    m_images[column] = buttonInfoToImageName(info);
}

// An unknown id yields a record whose buttonId is -1, so callers have to test that before they use
// the rest.
ToolbarUI::ButtonInfo MatrixWithStates::buttonInfoFromButtonId(int buttonId) const
{
    const int column = buttonIdToIndex(buttonId);
    if (column < 0) {
        ToolbarUI::ButtonInfo none;
        none.buttonId = -1;
        return none;
    }
    return buttonInfoFromTag(m_tags[column]);
}

quint32 MatrixWithStates::tagOfButtonId(int buttonId) const
{
    const int column = buttonIdToIndex(buttonId);
    return column < 0 ? 0 : m_tags[column];
}

QString MatrixWithStates::imageNameOfButtonId(int buttonId) const
{
    const int column = buttonIdToIndex(buttonId);
    return column < 0 ? QString() : m_images[column];
}

QRect MatrixWithStates::cellRect(int buttonId) const
{
    const int column = buttonIdToIndex(buttonId);
    if (column < 0)
        return QRect();
    const int cellWidth = width() / kColumns;
    return QRect(column * cellWidth, 0, cellWidth, height());
}

// The distance is a fraction, not a percentage: the way from the cell's centre divided by half its
// diagonal. In a cell of 80 by 60 the half diagonal is 50, so a point 30 to the side gives 0.6.
// Outside the cells the result is -1 with distance 0; the pointer may be null when only the id is
// wanted.
int MatrixWithStates::buttonFromPosition(const QPoint &pos, float *distancePercent) const
{
    for (int column = 0; column < kColumns; ++column) {
        const QRect cell = cellRect(kColumnIds[column]);
        if (!cell.contains(pos))
            continue;
        if (distancePercent) {
            const QPointF centre = QRectF(cell).center();
            const double dx = pos.x() - centre.x();
            const double dy = pos.y() - centre.y();
            const double halfDiagonal = std::hypot(cell.width(), cell.height()) / 2.0;
            *distancePercent = float(std::hypot(dx, dy) / halfDiagonal);
        }
        return kColumnIds[column];
    }
    if (distancePercent)
        *distancePercent = 0;
    return -1;
}

// Shifts the current button into prev_Button. Calling it with the button that is already current
// makes both equal, which is why hoverAt calls it only on a change.
void MatrixWithStates::resetCurrentButton(int buttonId)
{
    if (buttonInfoFromButtonId(buttonId).state == ToolbarUI::StateDisabled)
        return;
    prev_Button = current_Button;
    current_Button = buttonId;
}

// Rewrites the flag in all columns, so at most one button is selected. A disabled or unknown
// button leaves the old selection standing. Repainting is left to the caller.
void MatrixWithStates::resetSelected(int buttonId)
{
    if (buttonIdToIndex(buttonId) < 0 ||
        buttonInfoFromButtonId(buttonId).state == ToolbarUI::StateDisabled)
        return;
    selected_Button = buttonId;
    for (int column = 0; column < kColumns; ++column) {
        ToolbarUI::ButtonInfo info = buttonInfoFromTag(m_tags[column]);
        info.options.selected = info.buttonId == buttonId;
        assignTagFromButtonInfo(info);
    }
}

// Completes a click on the current button. A sender marks a real mouse release, which must have
// ended inside the widget; a null sender skips that test.
void MatrixWithStates::matrixButton(QObject *sender)
{
    if (sender && !m_releaseInside) {
        // A release outside drops the press and changes neither the selection nor the tab.
        mouseExited();
        return;
    }
    ToolbarUI::ButtonInfo info = buttonInfoFromButtonId(current_Button);
    if (info.buttonId < 0 || info.state == ToolbarUI::StateDisabled)
        return;
    resetSelected(current_Button);
    // Read again because resetSelected has just rewritten the tag; storing the older copy would
    // lose the selected flag.
    info = buttonInfoFromButtonId(current_Button);
    if (info.state == ToolbarUI::StatePressed) {
        info.state = ToolbarUI::StateNormal;
        assignTagFromButtonInfo(info);
    }
    if (m_tabController)
        m_tabController->onTab(current_Button, nullptr);
    update();
}

// Moving from A to B makes B current and A previous, then sets hover on B and clears it on A.
// Coming from outside, the previous id is -1 and there is nothing to clear.
void MatrixWithStates::hoverAt(const QPoint &pos)
{
    float distance = 0;
    const int buttonId = buttonFromPosition(pos, &distance);
    if (buttonId < 0)
        return;
    ToolbarUI::ButtonInfo info = buttonInfoFromButtonId(buttonId);
    if (info.state == ToolbarUI::StateDisabled)
        return;
    if (buttonId != current_Button)
        resetCurrentButton(buttonId);
    info.options.hover = true;
    info.distance = distance;
    assignTagFromButtonInfo(info);
    // When both ids are equal, clearing the previous button would undo the hover just set.
    if (prev_Button != buttonId) {
        ToolbarUI::ButtonInfo previous = buttonInfoFromButtonId(prev_Button);
        if (previous.buttonId >= 0) {
            previous.options.hover = false;
            assignTagFromButtonInfo(previous);
        }
    }
    update();
}

// Clears hover and ends a press in all columns, while selected and disabled states survive.
// Tracking stops as well, so a release that follows is ignored.
void MatrixWithStates::mouseExited()
{
    for (int column = 0; column < kColumns; ++column) {
        ToolbarUI::ButtonInfo info = buttonInfoFromTag(m_tags[column]);
        info.options.hover = false;
        if (info.state == ToolbarUI::StatePressed)
            info.state = ToolbarUI::StateNormal;
        assignTagFromButtonInfo(info);
    }
    m_tracking = false;
    resetCurrentButton(-1);
    update();
}

void MatrixWithStates::mouseMoveEvent(QMouseEvent *event)
{
    // While a mouse button is held no hover is followed, so current_Button stays on the button
    // that was pressed.
    if (event->buttons() != Qt::NoButton) {
        // Dragging out of the matrix abandons the press.
        if (m_tracking && !rect().contains(event->pos()))
            mouseExited();
        return;
    }
    hoverAt(event->pos());
}

void MatrixWithStates::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int buttonId = buttonFromPosition(event->pos(), nullptr);
    ToolbarUI::ButtonInfo info = buttonInfoFromButtonId(buttonId);
    if (info.buttonId < 0 || info.state == ToolbarUI::StateDisabled)
        return;
    if (info.state == ToolbarUI::StateNormal) {
        info.state = ToolbarUI::StatePressed;
        assignTagFromButtonInfo(info);
    }
    resetCurrentButton(buttonId);
    // Marks that a press began on an enabled button; the release handler acts only on this.
    m_tracking = true;
    update();
}

void MatrixWithStates::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_tracking)
        return;
    // Ended before the tab change is reported, so the press is over by the time other code runs.
    m_tracking = false;
    // Tests the whole row, not one cell: a release over a neighbour still chooses the button that
    // was pressed. It must be set before matrixButton reads it.
    m_releaseInside = rect().contains(event->pos());
    matrixButton(this);
}

void MatrixWithStates::leaveEvent(QEvent *event)
{
    mouseExited();
    QWidget::leaveEvent(event);
}

// Handles tooltips itself because the buttons are painted areas, not child widgets. The cell
// passed to showText makes Qt hide the tip when the pointer leaves that button.
bool MatrixWithStates::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int buttonId = buttonFromPosition(help->pos(), nullptr);
        if (buttonId >= 0)
            QToolTip::showText(help->globalPos(), toolTipOf(buttonId), this, cellRect(buttonId));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// Paints each cell from back to front: background, image, border and, for a disabled button, the
// wash over all of them.
void MatrixWithStates::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int column = 0; column < kColumns; ++column) {
        const ToolbarUI::ButtonInfo info = buttonInfoFromTag(m_tags[column]);
        const QRect cell = cellRect(info.buttonId);
        const QColor background = backgroundColorWith(info);
        if (background.alpha() > 0)
            painter.fillRect(cell, background);
        const KyPixmap image(QStringLiteral(":/kyronaQt/resources/") + m_images[column]);
        if (!image.isNull()) {
            const QSize size = image.size();
            // The image keeps its own size and is centred in the cell.
            painter.drawPixmap(QRect(cell.x() + (cell.width() - size.width()) / 2,
                                     cell.y() + (cell.height() - size.height()) / 2, size.width(),
                                     size.height()),
                               image);
        }
        const QColor border = borderColorWith(info);
        // A button that is both hovered and selected gets the wide hover pen in the selection's
        // grey, since borderColorWith puts selection first.
        if (info.options.hover) {
            painter.setPen(QPen(border, 3.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(cell).adjusted(1, 1, -1, -1));
        } else if (info.options.selected) {
            painter.setPen(QPen(border, 1.0));
            painter.setBrush(Qt::NoBrush);
            // Half a pixel inward puts the one-pixel line on whole pixels, which keeps it sharp
            // with antialiasing on and inside its cell.
            painter.drawRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        if (info.state == ToolbarUI::StateDisabled)
            painter.fillRect(cell, kDisabledWash);
    }
}

TabController::TabController(ToolbarController *toolbarController, ToolbarUI *toolbarUI,
                             QObject *parent)
    : QObject(parent)
    , m_toolbarController(toolbarController)
    , m_toolbarUI(toolbarUI)
{}

// Builds the widgets once; later calls return at once. The matrix is a child of the area and is
// destroyed with it, and the area takes the matrix's fixed size.
void TabController::loadView()
{
    if (area)
        return;
    area = new QWidget;
    area->setObjectName(QStringLiteral("TabMatrix"));
    m_matrix = new MatrixWithStates(area);
    m_matrix->setTabController(this);
    area->setFixedSize(m_matrix->size());
    m_matrix->update();
}

// The id is cast straight to the toolbar's enum, so the ids in kColumnIds have to be values of
// that enum.
void TabController::onTab(int buttonId, QObject *)
{
    if (m_toolbarUI)
        m_toolbarUI->onTabButton(ToolbarUI::ButtonTypes(buttonId));
}

// Has no effect before loadView, and the request is not remembered for later.
void TabController::setEnabled(bool enabled, int buttonId)
{
    if (!m_matrix)
        return;
    ToolbarUI::ButtonInfo info = m_matrix->buttonInfoFromButtonId(buttonId);
    if (info.buttonId < 0)
        return;
    // Enabling touches only a disabled button, so one that is being pressed keeps its state. Hover
    // and selection are carried over in both directions.
    if (!enabled)
        info.state = ToolbarUI::StateDisabled;
    else if (info.state == ToolbarUI::StateDisabled)
        info.state = ToolbarUI::StateNormal;
    m_matrix->assignTagFromButtonInfo(info);
    m_matrix->update();
}
