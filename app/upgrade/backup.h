#pragma once

#include <QDialog>
#include <QFile>
#include <QString>

class QLabel;
class QProgressBar;

// Copies the database file beside itself before its sessions are rescored,
// one 64 KiB step per timer shot. The copy is written under a temporary
// name and takes its own name only when whole. One copy serves the whole
// revision step: a whole copy found under the name was made by an opening
// whose rescoring did not finish, before any session changed, so it is kept
// and nothing is written; a temporary copy a crash left is removed. The run
// ends with 0 when the copy is complete or kept, -1 when it failed.
class Backup : public QDialog
{
    Q_OBJECT
public:
    explicit Backup(const QString &databasePath);
    ~Backup() override;

    // The name of the copy: the database path + "Ver32Rev7".
    static QString copyName(const QString &databasePath);
    QString destinationName() const { return m_name; }
    // True when a whole copy was there already.
    bool keptEarlierCopy() const { return m_kept; }
    // Why the copy failed, for the user.
    QString failure() const { return m_failure; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *label() const { return m_label; }

public slots:
    void next();
    void notOk();

protected:
    // Escape would end the run as a success before the copy is whole.
    void reject() override {}

private:
    void fail(const char *logged, const QFileDevice &file);

    QString m_name;
    QString m_failure;
    bool m_kept = false;
    QFile m_destination;
    QFile m_source;
    QProgressBar *m_bar;
    QLabel *m_label;
    qint64 m_copied = 0;
};
