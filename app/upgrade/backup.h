#pragma once

#include <QDialog>
#include <QFile>
#include <QString>

class QLabel;
class QProgressBar;

// Copies the database file beside itself before its sessions are rescored,
// one 64 KiB step per timer shot. The copy is written under a temporary
// name and takes its own name only when whole; an existing copy is never
// overwritten: the next free number follows the name. The run ends with 0
// when the copy is complete, -1 when it failed.
class Backup : public QDialog
{
    Q_OBJECT
public:
    explicit Backup(const QString &databasePath);
    ~Backup() override;

    // The name of the copy: the database path + "Ver32Rev7", numbered when
    // taken.
    static QString copyName(const QString &databasePath);
    QString destinationName() const { return m_name; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *label() const { return m_label; }

public slots:
    void next();
    void notOk();

protected:
    // Escape would end the run as a success before the copy is whole.
    void reject() override {}

private:
    QString m_name;
    QFile m_destination;
    QFile m_source;
    QProgressBar *m_bar;
    QLabel *m_label;
    qint64 m_copied = 0;
};
