#include "cwidget.h"

#include "highdpi.h"
#include "kywidgets.h"

#include <QCursor>
#include <QResizeEvent>

namespace {
int s(int v)
{
    return int(double(KyHiDPI(v)));
}
} // namespace

GraphSizeEvent::~GraphSizeEvent() = default;
Notifiable::~Notifiable() = default;

CWidget::CWidget(QWidget *parent, int frameNumber)
    : QFrame(parent)
    , Notifiable(QString())
    , m_frameNumber(frameNumber)
    , m_titlePosition(0, 0)
    , m_clientSize(-1, -1)
{
    m_ui.setupUi(this);

    const KyPixmap arrow(QStringLiteral(":/kyronaQt/resources/popDownArrow"));
    // The form's plain button gives way to a scaled one in the same place.
    delete m_ui.pushButton;
    auto *button = new KyPushButton(this);
    button->setObjectName(QStringLiteral("pushButton"));
    button->setGeometry(KyHiDPI(QRect(622, 22, 16, 16)));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    button->setMaximumSize(KyHiDPI(QSize(16, 16)));
    button->setIcon(QIcon(arrow));
    button->setFlat(true);
    button->setToolTip(tr("Click to change graph or display selection"));
    m_ui.pushButton = button;

    connect(button, &QPushButton::clicked, this, &CWidget::onContentRequest);

    // The title bar draws nothing of its own; its parts stand on the pane
    // itself, each where the bar would place it. A widget stacked over a
    // scrolling graph keeps Qt from moving the graph's pixels beneath it, so
    // that each scroll would draw the whole width of the bar again; so only
    // the parts that show something cover the graph.
    for (QWidget *part : {static_cast<QWidget *>(m_ui.title), static_cast<QWidget *>(m_ui.msg),
                          m_ui.customWidget}) {
        part->setParent(this);
        part->show();
    }
    m_ui.widget->hide();
    showTitleParts();
}

CWidget::~CWidget() = default;

void CWidget::setTitle(const QString &title)
{
    m_ui.title->setText(title);
    showTitleParts();
    update();
}

void CWidget::setIcon(QPixmap &icon)
{
    m_ui.title->setPixmap(icon);
    showTitleParts();
}

void CWidget::setMsg(const QString &msg)
{
    m_ui.msg->setText(msg);
    showTitleParts();
    update();
}

void CWidget::showTitleParts()
{
    // An empty title or message line shows nothing and stays off the graph.
    const bool bar = m_frameNumber != 0;
    m_ui.title->setVisible(bar && (!m_ui.title->text().isEmpty() ||
                                   !m_ui.title->pixmap(Qt::ReturnByValue).isNull()));
    m_ui.msg->setVisible(bar && !m_ui.msg->text().isEmpty());
}

void CWidget::resizeEvent(QResizeEvent *event)
{
    const int w = event->size().width();
    const int h = event->size().height();
    m_ui.frame->setGeometry(0, 0, w, h);

    int titleWidth;
    if (m_clientSize.height() >= 110) {
        titleWidth = m_clientSize.width();
    } else {
        const QSize margin = KyHiDPI(QSize(10, 10));
        m_clientSize =
            QSize(m_ui.frame->width() - margin.width(), m_ui.frame->height() - margin.height());
        titleWidth = m_clientSize.width();
    }

    m_ui.widget->setGeometry(m_titlePosition.x(), m_titlePosition.y(), titleWidth, s(55));
    QPushButton *button = m_ui.pushButton;
    button->move(m_ui.widget->width() - button->width() - s(5), s(5));
    // The bar's parts, placed in the bar's own coordinates.
    const QPoint bar = m_ui.widget->pos();
    m_ui.title->move(bar + QPoint(5, 0));
    m_ui.msg->move(bar + QPoint((m_clientSize.width() - m_ui.msg->width()) / 2, s(30)));
    QWidget *extra = m_ui.customWidget;
    extra->move(bar +
                QPoint(m_ui.widget->width() - button->width() - s(10) - extra->width(), s(3)));
    setZ();
}

void CWidget::setZ()
{
    m_ui.customWidget->raise();
    m_ui.pushButton->raise();
    m_ui.msg->raise();
    m_ui.title->raise();
    m_ui.horizontalLayout->setSpacing(0);
    if (m_frameNumber == 0) {
        for (QWidget *w :
             {static_cast<QWidget *>(m_ui.widget), static_cast<QWidget *>(m_ui.pushButton),
              static_cast<QWidget *>(m_ui.msg), static_cast<QWidget *>(m_ui.title),
              m_ui.customWidget})
            w->hide();
    }
}

void CWidget::notifyEvent(QEvent *event)
{
    if (event->type() != GraphSizeEvent::kType)
        return;
    const auto *sizeEvent = static_cast<GraphSizeEvent *>(event);
    m_titlePosition = sizeEvent->position();
    m_clientSize = sizeEvent->size();
}

void CWidget::addContentItem(const QString &name)
{
    QAction *action = m_items.value(name);
    if (!action) {
        action = new QAction(name, this);
        action->setCheckable(true);
        m_items.insert(name, action);
    }
    m_menu.addAction(action);
    connect(action, &QAction::triggered, this, &CWidget::onContentSelect, Qt::UniqueConnection);
}

void CWidget::removeContentItem(const QString &name)
{
    QAction *action = m_items.value(name);
    if (!action)
        return;
    m_menu.removeAction(action);
    disconnect(action, nullptr, this, nullptr);
}

void CWidget::setContentItemEnable(const QString &name, bool enable)
{
    if (QAction *action = m_items.value(name))
        action->setEnabled(enable);
}

void CWidget::setContentItemChecked(const QString &name, bool checked)
{
    if (QAction *action = m_items.value(name))
        action->setChecked(checked);
}

void CWidget::onContentRequest(bool)
{
    m_menu.exec(QCursor::pos());
}

void CWidget::onContentSelect(bool)
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        emit selected(action, m_frameNumber);
}
