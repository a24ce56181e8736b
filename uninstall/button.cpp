/*
 * Shows the uninstall window and leads one removal from the click to the closing message.
 * awakeFromNib() has to come first: it resets the state and refuses to go on while the program is
 * running. A click then fixes the choice of the checkbox, and timers lead from uninstall() through
 * doUninstall() to allDone(). The result of the removal sets the exit status, which leaves the
 * window through the finished signal.
 */
#include "button.h"

#include <QCheckBox>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

button::button(Uninstaller::Setup setup, QWidget *parent)
    : QWidget(parent)
    , m_uninstaller(std::move(setup))
{
    setWindowTitle(tr("Uninstall Kyrona"));
    auto *title = new QLabel(tr("Remove Kyrona and its sensor rule from this computer."), this);
    title->setWordWrap(true);
    removeDatabase =
        new QCheckBox(tr("Also move my sessions (Documents/Kyrona) to the Trash"), this);
    progress = new QProgressBar(this);
    progress->setRange(0, 100);
    label = new QLabel(this);
    label->setWordWrap(true);
    // The label lists file paths, and plain text keeps characters such as "<" in them from being
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMinimumSize(480, 40);
    helpButton = new QPushButton(tr("Help"), this);
    quitButton = new QPushButton(tr("Quit"), this);
    uninstallButton = new QPushButton(tr("Uninstall"), this);
    uninstallButton->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(helpButton);
    buttons->addStretch(1);
    buttons->addWidget(quitButton);
    buttons->addWidget(uninstallButton);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->addWidget(title);
    column->addWidget(removeDatabase);
    column->addWidget(progress);
    column->addWidget(label, 1);
    column->addLayout(buttons);
    // The window follows the size its layout asks for, so it adapts when the progress bar appears
    // or the list of remaining paths is long.
    column->setSizeConstraint(QLayout::SetFixedSize);

    connect(uninstallButton, &QPushButton::clicked, this, &button::uninstall);
    connect(helpButton, &QPushButton::clicked, this, &button::doHelp);
    connect(quitButton, &QPushButton::clicked, this, &button::doQuit);
    connect(removeDatabase, &QCheckBox::toggled, this, &button::removeDatabaseChanged);
}

bool button::awakeFromNib()
{
    progress->hide();
    bAllDone = false;
    doingIt = false;
    bRemoveDatabase = false;
    label->clear();
    if (!checkProcesses()) {
        QMessageBox box(QMessageBox::Warning, tr("Uninstall"), tr("Kyrona running."),
                        QMessageBox::Ok, this);
        box.setInformativeText(tr("Please quit Kyrona first.  Press OK to exit..."));
        // This call blocks until the box is closed; the caller then gets false and must not
        // continue with the removal.
        box.exec();
        m_exitStatus = 1;
        return false;
    }
    for (const QString &path : m_uninstaller.plan(true))
        qInfo() << "found" << path;
    return true;
}

bool button::checkProcesses()
{
    const QStringList running = Uninstaller::runningPrograms(m_uninstaller.setup().processes);
    if (!running.isEmpty())
        qInfo() << "running:" << running;
    return running.isEmpty();
}

void button::uninstall()
{
    qInfo() << "uninstall";
    // This test comes before the one for doingIt, which stays true after a removal and would
    // otherwise swallow the click that ends the program.
    if (bAllDone) {
        emit finished(m_exitStatus);
        return;
    }
    if (doingIt)
        return;
    progress->show();
    progress->setValue(10);
    doingIt = true;
    // The box as it is now decides this removal, whatever happens to it later.
    m_removeDatabaseNow = bRemoveDatabase;
    // The password is asked only for paths this user cannot remove.
    if (m_uninstaller.needsElevation(bRemoveDatabase))
        label->setText(tr("Enter admin password when prompted"));
    // The short delay returns to the event loop, so the bar and the message can be painted before
    // the removal occupies this thread.
    QTimer::singleShot(10, this, &button::doUninstall);
}

void button::doUninstall()
{
    m_result = m_uninstaller.removeAll(m_removeDatabaseNow);
    progress->setValue(100);
    // The full bar stays visible for a second before the closing message replaces it.
    QTimer::singleShot(1000, this, &button::allDone);
}

void button::allDone()
{
    progress->hide();
    uninstallButton->hide();
    uninstallButton->setText(tr("Exit"));
    bAllDone = true;
    if (m_result.allGone()) {
        m_exitStatus = 0;
        label->setText(tr("Goodbye, and thanks for using Kyrona!"));
        return;
    }
    m_exitStatus = 1;
    label->setText(tr("Not everything could be removed:") + QLatin1Char('\n') +
                   m_result.stayed.join(QLatin1Char('\n')));
}

void button::doHelp()
{
    qInfo() << "Help!!!";
    const QString help = QDir::cleanPath(m_uninstaller.setup().prefix +
                                         QStringLiteral("/share/kyrona/help/index.html"));
    if (QFileInfo::exists(help))
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void button::doQuit()
{
    emit finished(m_exitStatus);
}

void button::removeDatabaseChanged(bool checked)
{
    qInfo() << "uninstall";
    // The value counts up to the click on Uninstall; a removal under way uses the copy taken then.
    bRemoveDatabase = checked;
}
