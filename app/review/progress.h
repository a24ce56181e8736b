#pragma once

#include "highdpi.h"
#include "kyuuid.h"
#include "progresslayout.h"
#include "progressview.h"

#include <QRect>
#include <QWidget>

class ProgressHost;
class Progress;
class QFrame;
class QGraphicsScene;
class QLabel;
class QPushButton;
class UserClass;
class UserModel;

// The scales of both graphs, the row captions and the date-order switch.
class LeftLegend : public QWidget
{
    Q_OBJECT
public:
    LeftLegend(QWidget *parent, const Layout *layout, ProgressHost *host, ProgressView *view);

    const Layout *layout;
    ProgressHost *host;
    ProgressView *view;
    QRect dateSwitchArea;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// The caption and the colour keys of the coherence-level ratios.
class ClrLegend : public QWidget
{
    Q_OBJECT
public:
    ClrLegend(QWidget *parent, ProgressView *view);

    ProgressView *view;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The progress page of a document window: the history chart with its
// legends and, above it, whether the cloud service holds the current user's
// sessions in step.
class Progress : public QWidget
{
    Q_OBJECT
public:
    Progress(ProgressHost *host, QGraphicsScene *scene, UserModel *users, bool newestFirst);
    ~Progress() override;

    ProgressView *progressView() const { return view; }
    UserId currentUser() const { return view->user(); }
    const Layout *pageLayout() const { return layoutPtr; }
    LeftLegend *leftLegendWidget() const { return leftLegend; }
    ClrLegend *clrLegendWidget() const { return clrLegend; }
    QWidget *statusPanelWidget() const { return statusPanel; }
    QLabel *statusLabel() const { return statusText; }
    QLabel *infoLabel() const { return infoText; }
    QLabel *titleLabel() const { return statusTitle; }
    QLabel *activeSyncIcon() const { return activeIcon; }
    QPushButton *setUpButton() const { return setupButton; }
    QPushButton *logInButton() const { return loginButton; }
    void repaintLeftLegend();

signals:
    void gotSession(SessionId sessionId);
    void clickedSession(SessionId sessionId, bool replay);

public slots:
    void copyClipboard();
    void selectAll();
    void unSelectAll();
    void onHovered(int i);
    void onProgress(int remaining, int total, bool isJournal, int state);
    void onLoginButton();

public:
    void onUserChanged(const UserId &user);
    void reset();
    // The argument is not used: the service and the user's token decide.
    void cloudAvailable(bool available);
    void onLogin(bool ok, int kind, QString text, bool readOnly);
    void showLegend();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct CloudReport
    {
        int remaining = 0;
        int total = 0;
        bool isJournal = false;
        int state = 0;
    };

    UserClass *listUser() const;
    // The panel's widgets for the user list's current user.
    void showUserPanel();

    Layout *layoutPtr;
    Layout layout;
    QWidget *chartFrame;
    ProgressHost *host;
    ProgressView *view = nullptr;
    LeftLegend *leftLegend = nullptr;
    ClrLegend *clrLegend = nullptr;
    UserModel *userModel;
    QWidget *statusPanel = nullptr;
    QLabel *statusText = nullptr;
    QLabel *infoText = nullptr;
    QLabel *statusTitle = nullptr;
    KyPixmap syncActiveImage;
    KyPixmap syncInactiveImage;
    QLabel *inactiveIcon = nullptr;
    QLabel *activeIcon = nullptr;
    QWidget *iconSlot = nullptr;
    QFrame *separatorLine = nullptr;
    QPushButton *setupButton = nullptr;
    QPushButton *loginButton = nullptr;
    int lastRemaining = 0;
    int lastTotal = 0;
    bool lastIsJournal = false;
    int lastState = 0;
    CloudReport lastCloudReport;
    // The page height of the last reset.
    int resetHeight = -1;
};
