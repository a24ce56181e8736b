/*
 * Drives modal dialogs from a timer, which keeps firing inside the nested event loop of a modal
 * window. Each poll looks for visible dialogs not yet handled and schedules a response, which
 * records the dialog and then spends the oldest queued answer on it. Queue answers before the code
 * under test opens its dialog, since that call blocks until the dialog closes.
 */
#include "dialogresponder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace KyTest {

DialogResponder::DialogResponder(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &DialogResponder::poll);
    m_timer.start();
}

DialogResponder::~DialogResponder() = default;

void DialogResponder::answer(QMessageBox::StandardButton button)
{
    m_answers.append([button](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        // Null when the box lacks this button; like a plain dialog, it is then escaped rather than
        // left open.
        QAbstractButton *target = box ? box->button(button) : nullptr;
        if (target)
            target->click();
        else
            DialogResponder::escape(dialog);
    });
}

void DialogResponder::answerText(const QString &buttonText)
{
    m_answers.append([buttonText](QDialog *dialog) {
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            // The match is exact, including any mnemonic ampersand: "&Close" does not match
            // "Close".
            if (button->text() == buttonText) {
                button->click();
                return;
            }
        }
        DialogResponder::escape(dialog);
    });
}

void DialogResponder::answerWith(std::function<void(QDialog *)> act)
{
    m_answers.append(std::move(act));
}

void DialogResponder::escape(QDialog *dialog)
{
    // As a user pressing Escape: a message box answers with its escape button.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &press);
    // A message box without an escape button ignores the key, so it is closed directly.
    if (dialog->isVisible())
        dialog->reject();
}

void DialogResponder::rejectUntilClosed(QDialog *dialog)
{
    dialog->reject();
    if (!dialog->isVisible())
        return;
    // As a child of the dialog, the timer is destroyed with it.
    auto *again = new QTimer(dialog);
    QObject::connect(again, &QTimer::timeout, dialog, [dialog] { dialog->reject(); });
    again->start(100);
}

int DialogResponder::unexpectedCount() const
{
    int n = 0;
    for (const Seen &s : m_seen)
        n += s.expected ? 0 : 1;
    return n;
}

void DialogResponder::poll()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (!dialog || !dialog->isVisible() || m_handled.contains(dialog) ||
            m_leftAlone.contains(QString::fromLatin1(dialog->metaObject()->className())))
            continue;
        // Marked before the response runs, because later polls still find the dialog visible and
        // would spend a second answer on it.
        m_handled.append(dialog);
        // Answer from the event loop of the dialog, not from inside this scan.
        QTimer::singleShot(0, dialog, [this, dialog] { respond(dialog); });
    }
}

void DialogResponder::respond(QDialog *dialog)
{
    auto *box = qobject_cast<QMessageBox *>(dialog);
    Seen seen{QString::fromLatin1(dialog->metaObject()->className()),
              dialog->windowTitle(),
              box ? box->text() : QString(),
              dialog->windowModality(),
              box != nullptr,
              box ? box->icon() : QMessageBox::NoIcon,
              box ? box->iconPixmap() : QPixmap(),
              dialog->parentWidget(),
              !m_answers.isEmpty()};
    // Recorded before answering, as the answer may close or destroy the dialog.
    m_seen.append(seen);
    const QPointer<QDialog> guard(dialog);
    if (m_answers.isEmpty())
        escape(dialog);
    else
        m_answers.takeFirst()(dialog);
    // Once closed, the same dialog object may be run again (a form asking
    // again after a wrong entry): that showing is a new one to answer.
    if (guard && !guard->isVisible())
        m_handled.removeAll(guard);
}

} // namespace KyTest
