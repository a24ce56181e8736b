/*
 * Asks for a new start of the selected session and applies it through the inspector. The
 * constructor lays the widgets out by hand, each placed from the measured size of the one before.
 * Accepting checks the date limits first and then moves the session; refused and cancelled dates
 * close with -1, a date within the limits with 0.
 */
#include "datetimedialog.h"

#include "highdpi.h"
#include "inspector.h"
#include "inspectormodel.h"
#include "kylog.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>

namespace {

constexpr qint64 kMostDaysBack = 1800;

} // namespace

DateTimeDialog::DateTimeDialog(Inspector *inspector)
    : QDialog(inspector)
    , m_inspector(inspector)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::CustomizeWindowHint);
    const QDateTime start = m_inspector->getSessionDateTime();
    // Without a start time no widgets are built, so editor() and buttons() return null.
    if (start.isNull()) {
        Ky::warn() << "attempt to set date/time for no session";
        return;
    }
    setWindowTitle(tr("Change Session Date/Time"));
    const int margin = int(double(KyHiDPI(20)));
    m_caption = new QLabel(tr("Date/Time: "), this);
    m_caption->adjustSize();
    m_caption->move(margin, margin);
    m_edit = new QDateTimeEdit(start, this);
    m_edit->adjustSize();
    m_edit->move(margin + m_caption->width(), margin);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->adjustSize();
    m_buttons->move(0, m_edit->geometry().bottom() + 1 + margin);
    resize(m_caption->width() + m_edit->width() + 2 * margin,
           m_buttons->geometry().bottom() + 1 + int(double(KyHiDPI(10))));
    // The button row can be stretched only now, because resize() has just set the dialog width.
    m_buttons->setGeometry(0, m_buttons->y(), width(), m_buttons->height());
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DateTimeDialog::onAccepted);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DateTimeDialog::onRejected);
}

void DateTimeDialog::onAccepted()
{
    const QDateTime newStart = m_edit->dateTime();
    const QDateTime now = m_inspector->now();
    // Compared in whole seconds, so a start within the current second is accepted.
    if (newStart.toSecsSinceEpoch() > now.toSecsSinceEpoch()) {
        Ky::warn() << "Attempt to set date in the future, ignored";
        done(-1);
        return;
    }
    // Counts calendar days and ignores the time of day; exactly 1800 days back still passes.
    if (newStart.date().daysTo(now.date()) > kMostDaysBack) {
        Ky::warn() << "Attempt to set date > 5 years in past, ignored";
        done(-1);
        return;
    }
    // The page follows the table: when the row could not be shifted, it
    // shows the stored times again.
    const SessionId session = m_inspector->selectedSession();
    // Moving a session keeps its length, which is needed to work out the new end time.
    const qint64 length = qint64(m_inspector->summaries()->entry(session).durationSecs.count());
    if (m_inspector->resetSessionTimes(newStart))
        m_inspector->showSessionTimes(newStart, length);
    else
        m_inspector->onSessionChanged(session);
    done(0);
}

void DateTimeDialog::onRejected()
{
    done(-1);
}
