#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT end the program as its Quit command does: the handler
// only wakes the event loop, which runs the shut-down.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    static void onSignal(int number);
    void onWake();

    QSocketNotifier *m_notifier = nullptr;
};
