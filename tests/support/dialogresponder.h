#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace KyTest {

// Answers modal dialogs and message boxes while it lives, so that no test
// ever hangs on a modal window. Answers are queued in the order the dialogs
// are expected; a dialog that arrives with no answer left is recorded as
// unexpected and rejected (Escape), so the test goes on and can fail.
class DialogResponder : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString className;
        QString windowTitle;
        QString text;
        Qt::WindowModality modality;
        bool isMessageBox;
        QMessageBox::Icon icon;
        QPixmap iconPixmap;
        QWidget *parent;
        bool expected;
    };

    explicit DialogResponder(QObject *parent = nullptr);
    ~DialogResponder() override;

    // Clicks this standard button of the next message box.
    void answer(QMessageBox::StandardButton button);
    // Clicks the button with this text (custom buttons, dialogs).
    void answerText(const QString &buttonText);
    // Hands the next dialog to `act`, which must close it.
    void answerWith(std::function<void(QDialog *)> act);
    // Rejects the dialog; one busy at the answer (a transfer dialog looking
    // for its device) refuses to close, and is asked again until it goes.
    static void rejectUntilClosed(QDialog *dialog);

    // Dialogs of this class are the test's own to drive: never answered.
    void leaveAlone(const QString &className) { m_leftAlone.append(className); }

    const QList<Seen> &seen() const { return m_seen; }
    int unexpectedCount() const;
    int pendingAnswers() const { return m_answers.size(); }

private:
    static void escape(QDialog *dialog);
    void poll();
    void respond(QDialog *dialog);

    QTimer m_timer;
    QList<std::function<void(QDialog *)>> m_answers;
    QList<QPointer<QDialog>> m_handled;
    QList<Seen> m_seen;
    QStringList m_leftAlone;
};

} // namespace KyTest
