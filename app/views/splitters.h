#pragma once

#include "cwidgetclient.h"

#include <QFrame>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QWidget>

class CWidget;
class QAction;
class QMenu;
class QResizeEvent;
class Splitters;
class Statistics;

// The frame of the top pane: the HRV graph, a black line, the breath pacer
// and its marker side by side.
class X : public QFrame, public CWidgetClient, public Notifier
{
    Q_OBJECT
public:
    X(QWidget *parent, Splitters *owner, QWidget *pacer, QWidget *marker);
    ~X() override;

    QWidget *customWidget() override { return nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Splitters *m_owner;
    QWidget *m_pacer;
    QWidget *m_marker;
};

// The three graph panes of a document window: the top pane with the HRV
// graph and the breath pacer, and a bottom row of two panes, each showing one
// graph of a pool registered by name. The user picks a bottom graph from a
// pane's pop-down menu or from the View menu's two submenus. A graph frame
// lives in one place at a time: a pane, or the parking widget, which hides it.
class Splitters : public QObject
{
    Q_OBJECT
public:
    // How a frame is recorded per pane; nothing here arranges by it.
    enum WideOrNarrow
    {
        Narrow = 0,
        Wide = 1,
    };

    // One pane's entries in its View submenu, by graph name.
    struct Actions
    {
        void setConnection(QString &name);
        void setEnabled(QString &name, bool enabled);
        void removeFromMenu(QMenu *menu, QString &name);
        void setChecked(QString &name, bool on);

        Splitters *owner = nullptr;
        QMap<QString, QAction *> actions;
    };

    // Usage statistics take the user's graph choices.
    Splitters(QWidget *central, QWidget *top, QWidget *bottom, QWidget *pacer, QWidget *marker,
              QMenu *bottomLeftMenu, QMenu *bottomRightMenu, Statistics *statistics);
    ~Splitters() override;

    void addToPool(QFrame *frame, int loc, QString name, QPixmap *icon, WideOrNarrow kind);
    void removeFromPool(int loc, QString name);
    void select(int loc, QString name);
    // A bottom name may be empty (nothing there) or "unchanged".
    void populate(QString top, QString left, QString right);
    void setEnable(QString name, bool enable, QString substitute);
    void setStatistics(QString name);

    // State, for the window and for tests.
    CWidget *pane(int loc) const { return validPane(loc) ? m_panes[loc] : nullptr; }
    QString current(int loc) const { return validPane(loc) ? m_current[loc] : QString(); }
    QFrame *pooled(const QString &name) const { return m_pool.value(name); }
    QWidget *parking() { return &m_parking; }
    X *wrapper() const { return m_wrapper; }
    const Actions &menuActions(int loc) const { return m_actions[validPane(loc) ? loc : 0]; }
    bool isWide(int loc, const QString &name) const;
    QWidget *horizontalLine() const { return m_horizontalLine; }
    QWidget *verticalLine() const { return m_verticalLine; }

    static bool validPane(int loc) { return loc >= 0 && loc < 3; }

public slots:
    void onSelection(QAction *action, int loc);
    void onMenuSelect();
    void insertIntoCWidget(QString name, int loc);

private:
    // Logs and refuses a pane index or graph name that cannot be shown.
    bool acceptable(const char *operation, int loc, const QString &name, bool mustBePooled) const;
    static QWidget *blackLine(QWidget *parent, bool vertical);

    QWidget *m_central;
    QWidget *m_top;
    QWidget *m_bottom;
    QWidget *m_pacer;
    QWidget *m_marker;
    Statistics *m_statistics;
    // Never shown: whatever is parked here is hidden, and freed with it.
    QWidget m_parking;
    QWidget *m_horizontalLine;
    QWidget *m_verticalLine;
    CWidget *m_panes[3];
    QString m_current[3];
    QMap<QString, QFrame *> m_pool;
    QMap<QString, QPixmap> m_icons;
    QMap<QString, QWidget *> m_customs;
    QMap<QString, bool> m_wide[3];
    Actions m_actions[3];
    QMenu *m_menus[3];
    X *m_wrapper = nullptr;
};
