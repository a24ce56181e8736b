/*
 * Copies a database file in timer-driven steps, so that the dialog keeps repainting. The
 * constructor chooses the course: keep a whole copy, start copying, or report that a file did not
 * open. next() moves one block and schedules itself again until the source ends, then renames the
 * partial file. The run ends through done(), whose code goes to whoever runs the dialog.
 */
#include "backup.h"

#include "highdpi.h"
#include "kylog.h"
#include "platformglue.h"
#include "privatefiles.h"
#include "widgetstyle.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {

constexpr qint64 kStep = 65536;

int px(int value)
{
    return int(double(KyHiDPI(value)));
}

QString partName(const QString &name)
{
    return name + QStringLiteral(".part");
}

// Rounds up, so that a started KiB counts: 1 and 1024 bytes give 1, 1025 give 2. Counting in KiB
// keeps large files within the bar's int range.
int kib(qint64 bytes)
{
    return int((bytes + 1023) / 1024);
}

} // namespace

QString Backup::copyName(const QString &databasePath)
{
    return databasePath + QStringLiteral("Ver32Rev7");
}

// m_destination is built from m_name, so m_name must stay declared before it in the class.
Backup::Backup(const QString &databasePath)
    : QDialog(nullptr)
    , m_name(copyName(databasePath))
    , m_destination(partName(m_name))
    , m_source(databasePath)
{
    m_label = new QLabel(QStringLiteral("Backup File: ") + m_name, this);
    m_label->setTextFormat(Qt::PlainText);
    resize(px(640), px(100));
    setWindowTitle(tr("Backing up data for Revision Upgrade..."));
    // After the resize: the fixed size is the one the dialog has then.
    fixModalDialogClose(this, false);
    m_bar = new QProgressBar(this);
    m_bar->setGeometry(px(10), height() / 2 - px(10), width() - px(20), px(20));
    m_label->move(px(10), px(10));
    WidgetStyle(m_label, WidgetStyle::Plain, 13, QColor(), nullptr, 0);
    m_label->adjustSize();

    m_bar->setValue(0);
    // A copy cut short by a crash is of no use; removing it also removes a
    // link a stranger may have put under the name.
    QFile::remove(m_destination.fileName());
    if (QFileInfo(m_name).isFile()) {
        PrivateFiles::restrictFile(m_name);
        m_kept = true;
        m_bar->setMaximum(1);
        m_bar->setValue(1);
        Ky::info() << "Backup kept:" << m_name;
        // Ended from a timer: done() called in the constructor would come before the caller runs
        // the dialog, and the result would be lost.
        QTimer::singleShot(10, this, [this] { done(0); });
        return;
    }
    // NewOnly: a file that appeared under the name since is never replaced.
    const bool sourceOpened = m_source.open(QIODevice::ReadOnly);
    const bool opened = sourceOpened && m_destination.open(QIODevice::NewOnly);
    if (opened)
        PrivateFiles::restrictFile(m_destination.fileName());
    m_bar->setMaximum(opened ? kib(m_source.size()) : 0);
    if (opened) {
        Ky::debug() << "Backup begun:" << m_destination.fileName();
        QTimer::singleShot(100, this, &Backup::next);
    } else {
        Ky::error() << "Error making backup for revision";
        // The destination is tried only after the source has opened, so exactly one of the two
        // files carries the error.
        const QFileDevice &file = sourceOpened ? static_cast<QFileDevice &>(m_destination)
                                               : static_cast<QFileDevice &>(m_source);
        m_failure = file.fileName() + QStringLiteral(": ") + file.errorString();
        QTimer::singleShot(10, this, &Backup::notOk);
    }
}

void Backup::fail(const char *logged, const QFileDevice &file)
{
    Ky::error() << logged << file.fileName() << file.errorString();
    // Set before done(), so that failure() has its text when the run ends.
    m_failure = file.fileName() + QStringLiteral(": ") + file.errorString();
    done(-1);
}

Backup::~Backup()
{
    m_source.close();
    // Still open means that the copy did not finish: next() closes the file before renaming it, so
    // a whole copy is not touched here.
    if (m_destination.isOpen()) {
        m_destination.close();
        QFile::remove(m_destination.fileName());
    }
}

void Backup::next()
{
    const QByteArray bytes = m_source.read(kStep);
    // An empty read can mean the end or an error. The error state and atEnd() tell them apart, so
    // that a broken read does not pass for a whole copy.
    if (bytes.isNull() && m_source.error() != QFileDevice::NoError) {
        fail("Read error", m_source);
        return;
    }
    if (bytes.isEmpty()) {
        if (!m_source.atEnd()) {
            fail("Read error", m_source);
            return;
        }
        // Whole: the copy takes its name in one step.
        const bool flushed = m_destination.flush();
        m_destination.close();
        // QFile::rename() does not replace an existing file: if the final name has been taken
        // meanwhile, the run fails and the partial file is removed.
        if (!flushed || !QFile::rename(m_destination.fileName(), m_name)) {
            QFile::remove(m_destination.fileName());
            fail("Write error", m_destination);
            return;
        }
        Ky::debug() << "Backup complete:" << m_name;
        done(0);
        return;
    }
    const qint64 written = m_destination.write(bytes);
    if (written != bytes.size()) {
        // A short write would leave the copy with bytes missing.
        fail("Write error", m_destination);
        return;
    }
    m_copied += written;
    // A file of 150000 bytes takes three steps, and the bar moves to 64, 128 and 147 of 147.
    m_bar->setValue(kib(m_copied));
    QTimer::singleShot(1, this, &Backup::next);
}

void Backup::notOk()
{
    // Only delivers the failure met in the constructor, which has already set m_failure.
    done(-1);
}
