#include "progress.h"

#include "clienttable.h"
#include "nubo.h"
#include "progresshost.h"
#include "usermodel.h"
#include "widgetstyle.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTabBar>

namespace {

const QColor kStatusGrey(84, 84, 84);

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::All, QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

Progress::Progress(ProgressHost *host, QGraphicsScene *scene, UserModel *users, bool newestFirst)
    : QWidget(host->windowWidget())
    , layoutPtr(&layout)
    , chartFrame(new QWidget(this))
    , host(host)
    , userModel(users)
    , syncActiveImage(QStringLiteral(":/kyronaQt/resources/v3/icn-sync-active"))
    , syncInactiveImage(QStringLiteral(":/kyronaQt/resources/v3/icn-sync-inactive"))
{
    QWidget *window = host->windowWidget();
    QSize size = window ? window->size() : QSize(400, 700);
    if (size.width() <= 399)
        size = QSize(400, 700);
    layout.height = size.height();

    view = new ProgressView(chartFrame, this, host, scene, users, newestFirst);
    leftLegend = new LeftLegend(this, layoutPtr, host, view);
    clrLegend = new ClrLegend(this, view);
    statusPanel = new QWidget(this);
    statusText =
        new QLabel(QStringLiteral("in progress. 1000 of 1000 sessions up to date."), statusPanel);
    infoText = new QLabel(tr("Connecting Nubeta to your desktop user profile allows \nyou to sync "
                             "your sessions across multiple devices"),
                          statusPanel);
    statusTitle = new QLabel(tr("<b>Nubeta Status:</b>"), statusPanel);
    inactiveIcon = new QLabel(statusPanel);
    activeIcon = new QLabel(statusPanel);
    iconSlot = new QWidget(statusPanel);
    separatorLine = new QFrame(statusPanel);
    setupButton = new QPushButton(tr("Set Up Nubeta"), statusPanel);
    loginButton = new QPushButton(tr("Login"), statusPanel);
    for (QLabel *text : {statusText, infoText})
        text->setTextFormat(Qt::PlainText);

    inactiveIcon->setPixmap(syncInactiveImage);
    inactiveIcon->resize(syncInactiveImage.size());
    inactiveIcon->hide();
    activeIcon->setPixmap(syncActiveImage);
    activeIcon->resize(syncActiveImage.size());
    iconSlot->hide();
    WidgetStyle(statusText, WidgetStyle::Heading14, 13, kStatusGrey, nullptr, 0);
    WidgetStyle(statusTitle, WidgetStyle::Heading14, 13, kStatusGrey, nullptr, 0);
    WidgetStyle(infoText, WidgetStyle::Plain, 13, kStatusGrey, nullptr, 0);
    WidgetStyle(setupButton, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    WidgetStyle(loginButton, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    for (QWidget *widget :
         {static_cast<QWidget *>(statusText), static_cast<QWidget *>(infoText),
          static_cast<QWidget *>(statusTitle), static_cast<QWidget *>(setupButton),
          static_cast<QWidget *>(loginButton)})
        widget->adjustSize();
    setBackground(this, QColor(250, 250, 250));
    setBackground(chartFrame, QColor(250, 250, 250));
    setBackground(statusPanel, QColor(230, 230, 230));
    QPalette line = separatorLine->palette();
    line.setColor(QPalette::All, QPalette::WindowText, QColor(194, 194, 194));
    separatorLine->setPalette(line);
    connect(setupButton, &QPushButton::clicked, this,
            [this]() { this->host->setUpCloudForCurrentUser(); });
    connect(loginButton, &QPushButton::clicked, this, &Progress::onLoginButton);

    setGeometry(0, 0, size.width(), size.height());
    const int panel = layout.panelHeight();
    view->setGeometry(0, panel, size.width(), size.height() - panel - 40);
    chartFrame->setGeometry(0, panel, size.width(), size.height() - panel - 40);
    chartFrame->move(layout.legends.leftWidth + 5, 10);
    clrLegend->show();
    clrLegend->resize(size.width(), 25);

    // With nothing selected yet the user change is the panel and the
    // chart's user; the one reset below draws the chart.
    showUserPanel();
    view->setUser(users->userIdx2userId(users->currentIdx()));
    show();
    reset();
    for (QWidget *widget : {static_cast<QWidget *>(infoText), static_cast<QWidget *>(setupButton),
                            static_cast<QWidget *>(statusTitle), static_cast<QWidget *>(statusText),
                            static_cast<QWidget *>(loginButton)})
        widget->hide();
    if (Nubo *cloud = host->progressCloud())
        connect(cloud, &Nubo::nuboProgress, this, &Progress::onProgress);
    connect(view, &ProgressView::gotSession, this, &Progress::gotSession);
    connect(view, &ProgressView::clickedSession, this, &Progress::clickedSession);
    cloudAvailable(false);
}

Progress::~Progress() = default;

UserClass *Progress::listUser() const
{
    return userModel->ptrUserAt(userModel->currentIdx());
}

void Progress::copyClipboard()
{
    view->copyClipboard();
}

void Progress::selectAll()
{
    view->selectAll();
}

void Progress::unSelectAll()
{
    view->unSelectAll();
}

void Progress::onHovered(int i)
{
    view->onHovered(i);
}

void Progress::repaintLeftLegend()
{
    if (leftLegend)
        leftLegend->repaint();
}

void Progress::resizeEvent(QResizeEvent *event)
{
    const QSize size = event->size();
    layout.height = size.height();
    const int panel = layout.panelHeight();
    statusPanel->resize(size.width(), panel);
    chartFrame->resize(size);
    view->setGeometry(0, panel, size.width() - 50, size.height() - panel - 15);
    separatorLine->setGeometry(0, panel - 1, size.width(), 1);
    view->onValueChanged(view->horizontalScrollBar()->value());
    QWidget::resizeEvent(event);
    // The chart's geometry follows the height alone; a new width only shows
    // other slots, which the scroll handling above draws.
    if (layout.height != resetHeight)
        reset();
}

void Progress::showEvent(QShowEvent *event)
{
    iconSlot->hide();
    if (Nubo *cloud = host->progressCloud())
        cloud->forceSync();
    QWidget::showEvent(event);
}

void Progress::hideEvent(QHideEvent *event)
{
    iconSlot->hide();
    QWidget::hideEvent(event);
}

void Progress::reset()
{
    const int statusTop = layout.statusTop();
    const int panel = layout.panelHeight();
    const int iconWidth = inactiveIcon->width();
    setupButton->move(iconSlot->x() + 10 + iconWidth, statusTop - 4);
    iconSlot->move(15, statusTop);
    iconSlot->hide();
    inactiveIcon->hide();
    activeIcon->setVisible(userModel->currentIdx() < 0);
    statusTitle->move(iconSlot->x() + iconWidth + 7, iconSlot->y());
    loginButton->move(statusTitle->x() + 220, setupButton->y() - 3);
    statusPanel->setGeometry(0, 0, width(), panel);
    statusPanel->show();
    inactiveIcon->move(iconSlot->pos());
    activeIcon->move(iconSlot->pos());
    const int total = layout.totalCQGraphHeightIncludingMargins();
    clrLegend->move(layout.legends.leftWidth + 20, total + view->tabs()->height() + panel - 3);
    QWidget *window = host->windowWidget();
    const bool low = window && window->height() < host->progressDefaultHeight();
    infoText->move(setupButton->x() + setupButton->width() + 10, low ? statusTop - 9 : statusTop);
    statusText->move(statusTitle->x() + statusTitle->width() + 5, statusTitle->y());
    statusTitle->hide();
    statusText->hide();
    separatorLine->setFrameShape(QFrame::HLine);
    separatorLine->setFrameShadow(QFrame::Plain);
    separatorLine->setGeometry(0, panel - 1, statusPanel->width(), 1);

    resetHeight = layout.height;
    view->reset();
    if (!view->user().isNull() && view->ctx().count > 0) {
        showLegend();
    } else {
        leftLegend->hide();
        clrLegend->hide();
    }
    onProgress(lastRemaining, lastTotal, lastIsJournal, 0);
}

void Progress::showLegend()
{
    // The chart draws during its own construction, before the legends exist.
    if (!leftLegend || !clrLegend)
        return;
    view->show();
    leftLegend->show();
    clrLegend->show();
    const int panel = layout.panelHeight();
    leftLegend->setGeometry(3, view->tabs()->height() + panel + 1, layout.legends.leftWidth,
                            height() - panel - 15);
    leftLegend->repaint();
}

void Progress::onUserChanged(const UserId &user)
{
    showUserPanel();
    view->onUserChanged(user);
    reset();
}

void Progress::showUserPanel()
{
    statusText->hide();
    const UserId current = userModel->userIdx2userId(userModel->currentIdx());
    switch (current.kind()) {
    case UserId::LocalUser:
        statusTitle->hide();
        inactiveIcon->hide();
        activeIcon->hide();
        infoText->show();
        setupButton->show();
        break;
    case UserId::NullUser:
        statusTitle->hide();
        setupButton->hide();
        infoText->hide();
        break;
    case UserId::CloudUser:
        setupButton->hide();
        infoText->hide();
        statusTitle->show();
        break;
    }
}

void Progress::cloudAvailable(bool)
{
    Nubo *cloud = host->progressCloud();
    const bool token = ClientTable::isCloudAndHasToken(view->user(), nullptr);
    const bool reachable = cloud && cloud->serverAvailable();
    int code = 0;
    if (!reachable)
        code = -4;
    else if (!token)
        code = -5;
    if (code != lastCloudReport.remaining || lastCloudReport.total != 0 ||
        lastCloudReport.isJournal)
        onProgress(code, 0, false, 0);
    lastCloudReport = CloudReport{code, 0, false, 0};
}

void Progress::onLogin(bool ok, int, QString, bool)
{
    onProgress(ok ? 0 : -1, 0, false, 0);
}

void Progress::onLoginButton()
{
    host->openCloudLogin();
}

void Progress::onProgress(int remaining, int total, bool isJournal, int state)
{
    lastRemaining = remaining;
    lastTotal = total;
    lastIsJournal = isJournal;
    lastState = state;
    loginButton->hide();
    UserClass *user = listUser();
    if (!user) {
        inactiveIcon->hide();
        iconSlot->hide();
        return;
    }
    iconSlot->hide();
    inactiveIcon->hide();
    activeIcon->hide();
    setupButton->hide();
    QString text;
    if (remaining == -4) {
        text = tr("Unavailable.");
    } else if (user->userId().kind() != UserId::CloudUser) {
        statusText->hide();
        setupButton->show();
        infoText->show();
        statusTitle->hide();
        return;
    } else if (remaining == -1 || user->getCloudToken(nullptr).isEmpty()) {
        text = tr("Not logged in.");
        loginButton->show();
    } else if (remaining == -2) {
        text = tr("Not syncing.");
    } else if (remaining != 0) {
        text = QStringLiteral("Sync in progress. ") + QString::number(total - remaining) +
               QStringLiteral(" of ") + QString::number(total) +
               (isJournal ? QStringLiteral(" journal ") : QStringLiteral(" session ")) +
               QStringLiteral("records up to date.");
        activeIcon->show();
    } else if (state >= 1 && state <= 6) {
        text = QStringLiteral("Connecting...");
    } else {
        text = QStringLiteral("In sync. ") + QString::number(view->ctx().count) +
               QStringLiteral(" sessions.");
    }
    statusText->setText(text);
    statusText->resize(1000, statusText->height());
    statusText->show();
    infoText->hide();
    statusTitle->show();
}
