#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

// A named single-shot timer that re-arms itself once per interval (seconds),
// each period measured from the handling of the previous expiry.
class KyTimer : public QTimer
{
    Q_OBJECT
public:
    KyTimer(QObject *parent, double intervalSecs, const QString &name);

    void go();
    void resetInterval(double intervalSecs);

    double intervalSecs() const { return m_interval; }
    QString name() const { return m_name; }

private slots:
    void onTimeout();

private:
    QElapsedTimer m_clock;
    double m_nextDue = 0;
    double m_interval = -1;
    QString m_name;
};
