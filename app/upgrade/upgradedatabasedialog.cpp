/*
 * Shows a modal window while an UpgradeDatabase thread converts the file, and turns the end of
 * that thread into a result code. runConversion either hands the call to an installed function or
 * runs the dialog; the constructor builds the widgets and connects the thread, and a short timer
 * starts it once the event loop turns. Progress and the finished signal come back as queued
 * events, so the widgets are touched on the dialog's own thread. Cancelling sets cancelFlag and
 * ends the modal run at once; the destructor then waits for the thread before it removes the
 * database connections.
 */
#include "upgradedatabasedialog.h"

#include "clienttable.h"
#include "highdpi.h"
#include "kymsgbox.h"
#include "upgradedatabase.h"
#include "widgetstyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QTimer>

#include <utility>

namespace {

UpgradeDatabaseDialog::Conversion &installed()
{
    static UpgradeDatabaseDialog::Conversion conversion;
    return conversion;
}

int px(int value)
{
    return int(double(KyHiDPI(value)));
}

void applyBodyStyle(QWidget *widget)
{
    WidgetStyle(widget, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
}

} // namespace

UpgradeDatabaseDialog::UpgradeDatabaseDialog(UpgradeHost *host, int version)
    : QDialog(nullptr)
    , m_host(host)
{
    // Qt honours single title bar hints only together with CustomizeWindowHint, so that flag is
    // set while the close and help hints are taken out.
    setWindowFlags(
        (windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)) |
        Qt::CustomizeWindowHint);
    owner = this;
    m_thread = new UpgradeDatabase(host, version, this);
    setWindowTitle(QStringLiteral("Kyrona"));

    m_bar = new QProgressBar(this);
    m_button = new QPushButton(tr("Press to Cancel"), this);
    m_label = new QLabel(tr("Upgrading Database...\nPlease do not interrupt."), this);
    applyBodyStyle(m_label);
    m_icon = new QLabel(this);
    m_icon->setPixmap(QPixmap(QStringLiteral(":/kyronaQt/resources/heart-dialog-50x42")));
    m_icon->resize(px(50), px(42));
    m_icon->move(px(20), px(20));

    // A range of 0 to 0 makes QProgressBar show a busy indicator; setPB gives it a real range with
    // the first share that is not 0.
    m_bar->setMinimum(0);
    m_bar->setMaximum(0);
    applyBodyStyle(m_bar);

    resize(px(300), px(140));
    m_label->move(px(100), px(20));
    m_label->adjustSize();

    m_button->adjustSize();
    m_button->show();
    // The button's place depends on its own height; it is known before the
    // dialog is shown, so the modal run does not open at an empty place.
    m_button->move(px(100), int(height() - 1.3 * m_button->height()));
    connect(m_button, &QPushButton::clicked, this, &UpgradeDatabaseDialog::exitApp);

    m_bar->setGeometry(px(100), px(60), px(160), px(20));
    m_bar->setValue(0);
    m_bar->show();
    m_label->show();

    connect(m_thread, &QThread::finished, this, &UpgradeDatabaseDialog::allDone,
            Qt::QueuedConnection);
    // The thread reports its share for many rows in a row; only a share
    // that differs from the last one reaches the bar, so a long run posts
    // one event per percent instead of one per row.
    connect(
        m_thread, &UpgradeDatabase::newPB, this,
        [this](int percent) {
            // This runs on the worker thread because the connection is direct, hence the atomic.
            // Reports of 3, 3 and 4 post two events, and the start value of -1 lets a first 0
            // through.
            if (m_reportedPercent.exchange(percent) != percent)
                QMetaObject::invokeMethod(
                    this, [this, percent]() { setPB(percent); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // The timer fires only once an event loop runs, so the thread starts inside exec() and its
    // finished signal finds the modal run in place.
    QTimer::singleShot(1, this, &UpgradeDatabaseDialog::dostart);
}

UpgradeDatabaseDialog::~UpgradeDatabaseDialog()
{
    // The program may end right after a cancel: the thread looks at the
    // flag before its next session, and its connections go only after it.
    cancelFlag = true;
    // Destroying a QThread that still runs is fatal, so the wait comes first. The explicit delete,
    // instead of leaving it to the parent, gets the thread object out of the way before the
    // connections are removed by name.
    m_thread->wait();
    delete m_thread;
    if (!oldName.isEmpty()) {
        QSqlDatabase::removeDatabase(oldName);
        QSqlDatabase::removeDatabase(newName);
    }
}

int UpgradeDatabaseDialog::runConversion(DocumentController *controller, UpgradeHost *host,
                                         int version)
{
    if (installed())
        return installed()(controller, version);
    UpgradeDatabaseDialog dialog(host, version);
    return dialog.exec();
}

void UpgradeDatabaseDialog::install(Conversion conversion)
{
    installed() = std::move(conversion);
}

void UpgradeDatabaseDialog::setPB(int val)
{
    if (val != 0)
        m_bar->setMaximum(100);
    m_bar->setValue(val);
}

// Runs on the dialog's thread after the worker has ended, so outcome, tally and passwords are read
// with no writer left. A cancelled run sets no result here: it only gets a wider layout, and its
// button still leads to exitApp.
void UpgradeDatabaseDialog::allDone()
{
    if (cancelFlag) {
        m_bar->hide();
        const QRect screen = QApplication::primaryScreen()->availableGeometry();
        // At a scale of 1, a screen 1920 wide gives a window 1820 wide that starts at 50.
        setGeometry(px(50), px(50), screen.width() - px(100), px(300));
        m_label->move(m_icon->x() + m_icon->width() + px(10), m_icon->y() - px(20));
        m_button->setText(tr("Press to Exit"));
        m_label->resize(width() - m_label->x() - px(10),
                        height() - m_icon->y() - px(20) - m_button->height());
        m_button->show();
        m_button->move(m_label->x(), int(height() - KyHiDPI::scaled5() - m_button->height()));
        return;
    }
    const UpgradeDatabase::Outcome outcome = m_thread->outcome();
    if (outcome == UpgradeDatabase::Converted || outcome == UpgradeDatabase::RaisedInPlace) {
        // The credential store is used from this thread only.
        for (const auto &[id, password] : m_thread->cloudPasswords())
            ClientTable::storeCloudPassword(id, password);
        const UpgradeDatabase::Tally &tally = m_thread->tally();
        QStringList lines;
        if (tally.usersNotInserted > 0)
            lines << tr("%n user(s) could not be converted.", nullptr, tally.usersNotInserted);
        if (tally.orphanSessions > 0)
            lines << tr("%n session(s) belonged to no converted user and were left out.", nullptr,
                        tally.orphanSessions);
        if (tally.refusedSessions > 0)
            lines << tr("%n session(s) held no usable beats and were left out.", nullptr,
                        tally.refusedSessions);
        lines << tally.problems;
        if (!lines.isEmpty())
            KyMsgBox::information(this, QString(), lines.join(QLatin1Char('\n')), KyMsgBox::Ok);
        done(kConverted);
        return;
    }
    KyMsgBox::warning(this, QString(),
                      tr("The database could not be converted: %1\nIt has not been opened.")
                          .arg(m_thread->reason()),
                      KyMsgBox::Ok);
    done(kNotConverted);
}

void UpgradeDatabaseDialog::dostart()
{
    m_thread->start(QThread::InheritPriority);
}

void UpgradeDatabaseDialog::exitApp()
{
    cancelFlag = true;
    done(kCancelled);
}

// Ends the run just as exitApp does, for a close request that does not come from the button.
void UpgradeDatabaseDialog::closeEvent(QCloseEvent *event)
{
    cancelFlag = true;
    done(kCancelled);
    event->accept();
}

void UpgradeDatabaseDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
