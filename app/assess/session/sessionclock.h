#pragma once

#include <QObject>
#include <QTimer>
#include <QWidget>

namespace KyAssess {

class HRVSession;
class OneSession;

// The pie clock of the HRV assessment: fills clockwise with the counted
// measuring time and never runs back.
class SessionClock : public QWidget
{
public:
    explicit SessionClock(HRVSession *session);
    ~SessionClock() override;

    HRVSession *session;
    double minutes;
    double fraction = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The sensor watchdog: every 8 s it puts a sensor message on the heart-rate
// graph when no beats came, and ends a session that never got one.
class Warning : public QObject
{
    Q_OBJECT
public:
    explicit Warning(OneSession *session);
    ~Warning() override;

    // Starts the watch over, as at the beginning of the prep stage.
    void restart();

    OneSession *session;
    QTimer timer;
    double lastGoodSeconds = 0;
    int lastPpgCount = 0;
    double createdMs;

public slots:
    void slotTimer();
};

} // namespace KyAssess
