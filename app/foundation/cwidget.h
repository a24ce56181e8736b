#pragma once

#include "graphsizeevent.h"
#include "ui_cwidget.h"

#include <QAction>
#include <QFrame>
#include <QMap>
#include <QMenu>

class KyPushButton;

// A graph pane: a title bar (icon or title, a centred message line, an area
// for extra controls and a pop-down button with the pane's content menu)
// above a client area that holds one graph container. Frame 0 has no title
// bar.
class CWidget : public QFrame, public Notifiable
{
    Q_OBJECT
public:
    CWidget(QWidget *parent, int frameNumber);
    ~CWidget() override;

    void setTitle(const QString &title);
    void setIcon(QPixmap &icon);
    void setMsg(const QString &msg);

    void addContentItem(const QString &name);
    void removeContentItem(const QString &name);
    void setContentItemEnable(const QString &name, bool enable);
    void setContentItemChecked(const QString &name, bool checked);
    void setZ();

    void notifyEvent(QEvent *event) override;

    int frameNumber() const { return m_frameNumber; }
    QSize clientSize() const { return m_clientSize; }
    QPoint titlePosition() const { return m_titlePosition; }
    QMenu *contentMenu() { return &m_menu; }
    // Where the title bar lies; it draws nothing itself, and its parts
    // (title, message line, extra controls) stand on the pane in its place.
    QWidget *titleBar() const { return m_ui.widget; }
    QWidget *clientArea() const { return m_ui.frame; }
    QPushButton *popDownButton() const { return m_ui.pushButton; }

signals:
    void selected(QAction *action, int frameNumber);

public slots:
    void onContentRequest(bool checked);
    void onContentSelect(bool checked);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showTitleParts();

    Ui_CWidgetClass m_ui;
    QMenu m_menu;
    QMap<QString, QAction *> m_items;
    int m_frameNumber;
    QPoint m_titlePosition;
    QSize m_clientSize;
};
