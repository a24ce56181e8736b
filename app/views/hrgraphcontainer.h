#pragma once

#include "cwidgetclient.h"
#include "hrv.h"
#include "livedataobserver.h"
#include "viewmode.h"

#include <QFrame>
#include <QGraphicsScene>
#include <QPointer>
#include <QTimer>

class GraphHost;
class KyLabel;
class TagItem;

// The frame of the HRV graph: its scene, the title and two message lines
// over the graph, and the watch for a device that sends no beat after a
// start.
class HRGraphContainer : public QFrame,
                         public CWidgetClient,
                         public Notifier,
                         public LiveDataObserver
{
    Q_OBJECT
public:
    // The window is the frame's parent; the host is what the graph asks of
    // that window.
    HRGraphContainer(QWidget *window, GraphHost *host);
    ~HRGraphContainer() override;

    QWidget *customWidget() override { return nullptr; }

    void startedSession();
    void setMessage(const QString &text, bool urgent);
    void infoMessage(const QString &text, bool urgent);
    void clearMessage();
    void emitStarted();

    GraphHost *host() const { return m_host; }
    KyLabel *messageLine() const { return m_messageLine; }
    KyLabel *infoLine() const { return m_infoLine; }
    QTimer *pendingTimer() const { return m_pendingTimer; }

    // How long the no-data watch waits and a message stays, 25 s each;
    // tests shorten them.
    void setIntervals(int noDataMs, int messageMs);

signals:
    void started(Viewmode mode);
    void newTag(TagItem *item);

public slots:
    void onIbi(int ibi, int artifactStatus, int msecs) override;
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs) override;
    void putUpCheckPulseMsg();
    void clearInfoMessage();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void replacePendingTimer(int ms, void (HRGraphContainer::*slot)());
    void showWrittenLines();

    GraphHost *m_host;
    QGraphicsScene m_scene;
    QPointer<QTimer> m_pendingTimer;
    KyLabel *m_messageLine = nullptr;
    KyLabel *m_infoLine = nullptr;
    int m_noDataMs = 25000;
    int m_messageMs = 25000;

public:
    // The graph, as the window and the graph settings window reach it.
    HRV graph;
};
