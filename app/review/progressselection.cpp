// What the user does with the progress chart: pointing, selecting, opening,
// copying, pasting, moving to another user and deleting sessions.
#include "clienttable.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "nubo.h"
#include "primarytable.h"
#include "progresshost.h"
#include "progressview.h"
#include "usermodel.h"

#include <QGraphicsSceneMouseEvent>
#include <QPushButton>
#include <QTabBar>

#include <algorithm>

// A sentinel that tells onChosen() to take a slot out. It points at no event, so it may be
// compared but must not be dereferenced.
QGraphicsSceneMouseEvent *const ProgressView::kRemoveMarker =
    reinterpret_cast<QGraphicsSceneMouseEvent *>(quintptr(-1));

namespace {

// Gives a null id for a slot outside the chart. The range check comes first because
// Context::sessionId() reads -1 and -2 as the cursor's slot and could return that slot's session.
SessionId slotSession(const ProgressView::Context &context, int slot)
{
    if (slot < 0 || slot >= context.count)
        return SessionId();
    return context.sessionId(slot);
}

} // namespace

// Applies one click to the selection. A plain click leaves just that slot, Control toggles it,
// Shift extends or trims the range, and a null event adds a slot that is not yet selected. Callers
// that change many slots pass `finish` as false and call onChosenFinish() once themselves.
void ProgressView::onChosen(int slot, QGraphicsSceneMouseEvent *event, bool finish)
{
    if (slot == -1)
        return;
    const bool marker = event == kRemoveMarker;
    const QGraphicsSceneMouseEvent *mouse = marker ? nullptr : event;
    const Qt::KeyboardModifiers modifiers = mouse ? mouse->modifiers() : Qt::NoModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;

    if (selection.contains(slot)) {
        if (marker || (mouse && control))
            selection.removeAll(slot);
        else
            selection = {slot};
    } else if (mouse && shift && !selection.isEmpty()) {
        // first() and last() are the ends of the range only while the list is sorted, which the
        // sort below and the one in onChosenFinish() see to.
        const int first = selection.first();
        const int last = selection.last();
        selection.append(slot);
        std::sort(selection.begin(), selection.end());
        // With 3 to 7 selected, Shift on 1 gives 1 to 7 and Shift on 9 gives 3 to 9. Gaps inside
        // the range are filled as well.
        if (slot < first) {
            for (int s = slot; s <= last; ++s)
                if (!selection.contains(s))
                    selection.append(s);
        } else if (slot > last) {
            for (int s = first; s <= slot; ++s)
                if (!selection.contains(s))
                    selection.append(s);
        } else if (slot > first + (last - first) / 2) {
            // An unselected slot between the ends trims the nearer side: with 2 and 9 selected the
            // middle is 5, so Shift on 7 drops 9 and leaves 2 and 7, while Shift on 4 drops 2 and
            // leaves 4 and 9.
            selection.erase(std::remove_if(selection.begin(), selection.end(),
                                           [&](int s) { return s > slot && s <= last; }),
                            selection.end());
        } else {
            selection.erase(std::remove_if(selection.begin(), selection.end(),
                                           [&](int s) { return s >= first && s < slot; }),
                            selection.end());
        }
        std::sort(selection.begin(), selection.end());
    } else if (mouse && !control) {
        selection = {slot};
    } else {
        selection.append(slot);
    }
    if (finish)
        onChosenFinish();
}

void ProgressView::onChosenFinish()
{
    // Sorting comes first because onHovered() and the Shift ranges read the ends of the list. One
    // selected session is reported through onHovered(); none or several are reported as a null id.
    std::sort(selection.begin(), selection.end());
    highlightSelections();
    if (selection.size() == 1)
        onHovered(selection.first());
    else
        emit gotSession(SessionId());
}

void ProgressView::highlightSelections()
{
    // The overlays are rebuilt from the selection each time. An old one leaves the scene before it
    // is deleted here; reset() just empties this list, since clearing the scene deletes them.
    for (QGraphicsItem *item : qAsConst(highlights)) {
        if (graphScene)
            graphScene->removeItem(item);
        delete item;
    }
    highlights.clear();
    if (graphScene) {
        const int height =
            layout->topMargin() + layout->totalCQGraphHeightIncludingMargins() + layout->barArea();
        for (int slot : qAsConst(selection)) {
            auto *rect = new QGraphicsRectItem(0, 0, pitch(), height);
            rect->setPos(slot * pitch(), 0);
            rect->setBrush(QColor(183, 226, 255, 100));
            rect->setPen(Qt::NoPen);
            // Without accepted buttons the overlay lets presses through to the items beneath it.
            rect->setAcceptedMouseButtons(Qt::NoButton);
            graphScene->addItem(rect);
            highlights.append(rect);
        }
    }
    if (!syncing())
        host->resetMenuStates();
}

void ProgressView::onHovered(int slot)
{
    if (selection.isEmpty() && slot == lastHovered)
        return;
    if (!selection.isEmpty() && selection.first() < 0) {
        Ky::debug() << selection << "Internal error selected session is -1";
        return;
    }
    lastHovered = slot;
    // The two rectangles are made on the first hover and again after a reset(), which nulls the
    // pointers because the scene deletes the items.
    if (!hoverTop && graphScene) {
        const QColor colour(79, 164, 255, 80);
        hoverBottom = new QGraphicsRectItem(0, 0, pitch(), layout->barArea());
        hoverBottom->setZValue(0);
        // This one holds its y offset in the rectangle itself, so setPos() below keeps y at 0;
        // hoverBottom starts at 0 and is moved down instead.
        hoverTop = new QGraphicsRectItem(0, layout->cqTop, pitch(), layout->plotHeight());
        hoverTop->setZValue(5);
        for (QGraphicsRectItem *rect : {hoverBottom, hoverTop}) {
            rect->setBrush(colour);
            rect->setPen(Qt::NoPen);
            rect->setAcceptedMouseButtons(Qt::NoButton);
            graphScene->addItem(rect);
        }
    }
    if (hoverTop) {
        hoverTop->setPos(slot * pitch(), 0);
        hoverBottom->setPos(slot * pitch(),
                            layout->totalCQGraphHeightIncludingMargins() + layout->topMargin());
    }
    if (selection.isEmpty()) {
        if (slot >= 0 && slot < context.count)
            emit gotSession(context.sessionId(slot));
        else
            Ky::warn() << "void ProgressView::onHovered(int)"
                       << "Internal error: Invalid session index" << slot << "max" << context.count;
    } else if (selection.size() == 1) {
        // A single selected session stays the one reported, wherever the pointer goes.
        emit gotSession(slotSession(context, selection.first()));
    } else {
        emit gotSession(SessionId());
    }
}

void ProgressView::handleDoubleClick(QGraphicsSceneMouseEvent *event, QGraphicsItem *item)
{
    // The event position is relative to the item, so it is mapped to the scene first; at a pitch
    // of 50 a scene x of 130 is slot 2.
    const QPointF at = item->mapToScene(event->pos());
    onClicked(int(at.x()) / pitch());
}

void ProgressView::onClicked(int slot)
{
    const SessionId id = slotSession(context, slot);
    if (id.isNull())
        return;
    emit gotSession(id);
    emit clickedSession(id, true);
}

void ProgressView::selectAll()
{
    // Without clearing first, a slot already selected would take the plain branch in onChosen()
    // and shrink the selection to itself.
    selection.clear();
    for (int slot = 0; slot < context.count; ++slot)
        onChosen(slot, nullptr, false);
    onChosenFinish();
}

void ProgressView::unSelectAll()
{
    // A copy is walked because onChosen() removes slots from `selection` during the loop.
    const QList<int> chosen = selection;
    for (int slot : chosen)
        onChosen(slot, kRemoveMarker, false);
    onChosenFinish();
}

void ProgressView::copyClipboard()
{
    if (syncing())
        return;
    host->setSessionClipboard(getSelectedSessions(), currentUser);
}

void ProgressView::pasteClipboard()
{
    host->pasteSessionClipboard(currentUser);
    // The reset of the user change draws the chart again.
    onUserChanged(currentUser);
}

void ProgressView::onUserChanged(const UserId &newUser)
{
    const int index = userModel->Uuid2Idx(newUser);
    const bool readOnly = index >= 0 && userModel->userAt(index)->isReadOnly();
    // Sessions pasted for their own user have nowhere to move.
    const bool offer =
        !selection.isEmpty() && isVisible() && newUser != currentUser && !readOnly && !syncing();
    tabBar->hide();
    if (offer) {
        const int n = selection.size();
        QString text = QString::number(n);
        if (n == 1)
            text += tr(" session selected.\nMove session?");
        else if (n <= 25)
            text += tr(" sessions selected.\nMove sessions?");
        else
            text += tr(" sessions selected.\n(This could take a few minutes, and\nthe system will "
                       "be unresponsive until complete.)\nMove sessions? ");
        const auto answer = KyMsgBox::question(host->windowWidget(), QString(), text,
                                               KyMsgBox::Ok | KyMsgBox::Cancel, KyMsgBox::Cancel);
        if (answer == KyMsgBox::Ok && primaryTable) {
            for (int slot : qAsConst(selection)) {
                // Slots are resolved through the ids loaded for the old user, so the moves must
                // come before the reset() below loads the new user's.
                const SessionId id = slotSession(context, slot);
                if (!id.isNull())
                    primaryTable->reassignSession(id, newUser);
            }
            userModel->setMaxAchievement(newUser, primaryTable->getMaxAchievementForUser(newUser));
        }
        tabBar->show();
    }
    currentUser = newUser;
    selection.clear();
    reset();
}

bool ProgressView::deleteSessions()
{
    if (selection.isEmpty())
        return false;
    const int n = selection.size();
    QString text = QString::number(n) + QStringLiteral(" session") +
                   (n > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(" selected\n") +
                   (n == 1 ? tr("Delete this session?") : tr("Delete these sessions?"));
    if (ClientTable::isCloudAndHasToken(currentUser, nullptr))
        text += QStringLiteral("\n(From all devices/") + Nubo::kCloudName + QLatin1Char(')');
    KyMsgBox box(nullptr);
    box.custom(QMessageBox::Question, QString(), text);
    box.setStandardButtons(QMessageBox::Cancel);
    QPushButton *remove = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // Only the Delete button counts as consent; Cancel or closing the box leaves the sessions
    // alone.
    if (box.clickedButton() != remove)
        return false;
    if (primaryTable) {
        for (int slot : qAsConst(selection)) {
            const SessionId id = slotSession(context, slot);
            if (!id.isNull())
                primaryTable->deleteSession(id);
        }
    }
    if (Nubo *client = cloud())
        client->forceSync();
    reset();
    return true;
}

QList<SessionId> ProgressView::getSelectedSessions() const
{
    QList<SessionId> ids;
    for (int slot : selection)
        ids.append(slotSession(context, slot));
    return ids;
}
