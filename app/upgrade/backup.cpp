#include "backup.h"

#include "highdpi.h"
#include "kylog.h"
#include "platformglue.h"
#include "widgetstyle.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {

constexpr qint64 kStep = 65536;
constexpr int kMaxNumbered = 10000;

int px(int value)
{
    return int(double(KyHiDPI(value)));
}

QString partName(const QString &name)
{
    return name + QStringLiteral(".part");
}

int kib(qint64 bytes)
{
    return int((bytes + 1023) / 1024);
}

} // namespace

QString Backup::copyName(const QString &databasePath)
{
    const QString base = databasePath + QStringLiteral("Ver32Rev7");
    QString name = base;
    for (int n = 1;
         (QFileInfo::exists(name) || QFileInfo::exists(partName(name))) && n <= kMaxNumbered; ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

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

    // NewOnly: a file that appeared under the name since is never replaced.
    const bool opened =
        m_source.open(QIODevice::ReadOnly) && m_destination.open(QIODevice::NewOnly);
    m_bar->setMaximum(opened ? kib(m_source.size()) : 0);
    m_bar->setValue(0);
    if (opened) {
        Ky::debug() << "Backup begun:" << m_destination.fileName();
        QTimer::singleShot(100, this, &Backup::next);
    } else {
        Ky::error() << "Error making backup for revision";
        QTimer::singleShot(10, this, &Backup::notOk);
    }
}

Backup::~Backup()
{
    m_source.close();
    if (m_destination.isOpen()) {
        m_destination.close();
        QFile::remove(m_destination.fileName());
    }
}

void Backup::next()
{
    const QByteArray bytes = m_source.read(kStep);
    if (bytes.isNull() && m_source.error() != QFileDevice::NoError) {
        Ky::error() << "Read error" << m_source.fileName() << m_source.errorString();
        done(-1);
        return;
    }
    if (bytes.isEmpty()) {
        if (!m_source.atEnd()) {
            Ky::error() << "Read error" << m_source.fileName() << m_source.errorString();
            done(-1);
            return;
        }
        // Whole: the copy takes its name in one step.
        const bool flushed = m_destination.flush();
        m_destination.close();
        if (!flushed || !QFile::rename(m_destination.fileName(), m_name)) {
            Ky::error() << "Write error" << m_name << m_destination.errorString();
            QFile::remove(m_destination.fileName());
            done(-1);
            return;
        }
        Ky::debug() << "Backup complete:" << m_name;
        done(0);
        return;
    }
    const qint64 written = m_destination.write(bytes);
    if (written != bytes.size()) {
        // A short write would leave the copy with bytes missing.
        Ky::error() << "Write error" << m_destination.fileName() << m_destination.errorString();
        done(-1);
        return;
    }
    m_copied += written;
    m_bar->setValue(kib(m_copied));
    QTimer::singleShot(1, this, &Backup::next);
}

void Backup::notOk()
{
    done(-1);
}
