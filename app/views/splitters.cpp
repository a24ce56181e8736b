/*
 * Decides which graph stands in which of three panes: 0 at the top, 1 at the bottom left and 2 at
 * the bottom right. addToPool() registers a frame under a name, and that name is the key for
 * everything else: select() puts a pooled graph into a pane through insertIntoCWidget(), and
 * populate() arranges all three panes with it. m_current remembers the name shown in each pane,
 * and frames that are replaced are parented to m_parking. A graph has to be pooled before it can
 * be selected. Choices made in a pane or a menu arrive at onSelection() and onMenuSelect(), which
 * count them and call select().
 */
#include "splitters.h"

#include "cwidget.h"
#include "highdpi.h"
#include "kylog.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "statistics.h"
#include "usersettings.h"

#include <QAction>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QResizeEvent>

namespace {

// Tells populate() to leave a bottom pane alone. It is compared before select() is called, which
// would look it up as a graph name.
const QString kUnchanged = QStringLiteral("unchanged");
const QString kCoherenceRatio = QStringLiteral("Coherence Ratio");

int px(int value)
{
    return int(double(KyHiDPI(value)));
}

QBoxLayout *boxLayout(QWidget *widget)
{
    // Null also for a widget whose layout is missing or of another kind; callers then skip the
    // insertion.
    return widget ? qobject_cast<QBoxLayout *>(widget->layout()) : nullptr;
}

// The pane's area for a graph's own controls, in its title bar.
QWidget *customArea(CWidget *pane)
{
    return pane->findChild<QWidget *>(QStringLiteral("customWidget"));
}

quint32 graphBit(const QString &name)
{
    static const QMap<QString, quint32> bits = {
        {QStringLiteral("Accumulated Coherence"), Statistics::AccumulatedCoherence},
        {QStringLiteral("Spectrum Average"), Statistics::SpectrumAverage},
        {QStringLiteral("Power Spectrum"), Statistics::PowerSpectrum},
        {kCoherenceRatio, Statistics::CoherenceRatio},
        {QStringLiteral("Pulse"), Statistics::Pulse},
    };
    // An unlisted name gives 0, which setStatistics() takes as nothing to record.
    return bits.value(name, 0);
}

} // namespace

// X -----------------------------------------------------------------------------

X::X(QWidget *parent, Splitters *owner, QWidget *pacer, QWidget *marker)
    : QFrame(parent)
    , m_owner(owner)
    , m_pacer(pacer)
    , m_marker(marker)
{}

X::~X() = default;

void X::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Reports the wrapper's whole size, columns included. The event lives on the stack, so it is
    // valid only during the call.
    if (Notifiable *pane = notifiable()) {
        GraphSizeEvent sizeEvent(QPoint(0, 0), size());
        pane->notifyEvent(&sizeEvent);
    }
    // The columns follow the height but keep their own width; either may be null.
    for (QWidget *column : {m_pacer, m_marker}) {
        if (column)
            column->resize(column->width(), height());
    }
}

// Splitters::Actions ----------------------------------------------------------------

void Splitters::Actions::setConnection(QString &name)
{
    // The unique connection keeps a repeated call from making one click run onMenuSelect() twice.
    if (QAction *action = actions.value(name))
        QObject::connect(action, &QAction::triggered, owner, &Splitters::onMenuSelect,
                         Qt::UniqueConnection);
}

void Splitters::Actions::setEnabled(QString &name, bool enabled)
{
    if (QAction *action = actions.value(name))
        action->setEnabled(enabled);
}

void Splitters::Actions::removeFromMenu(QMenu *menu, QString &name)
{
    // Taking the entry out makes later calls for this name do nothing. QMenu::removeAction()
    // detaches the action without deleting it.
    QAction *action = actions.take(name);
    if (action && menu)
        menu->removeAction(action);
}

void Splitters::Actions::setChecked(QString &name, bool on)
{
    if (QAction *action = actions.value(name))
        action->setChecked(on);
}

// Splitters ---------------------------------------------------------------------------

Splitters::Splitters(QWidget *central, QWidget *top, QWidget *bottom, QWidget *pacer,
                     QWidget *marker, QMenu *bottomLeftMenu, QMenu *bottomRightMenu,
                     Statistics *statistics)
    : QObject(nullptr)
    , m_central(central)
    , m_top(top)
    , m_bottom(bottom)
    , m_pacer(pacer)
    , m_marker(marker)
    , m_statistics(statistics)
    , m_menus{nullptr, bottomLeftMenu, bottomRightMenu}
{
    m_parking.setObjectName(QStringLiteral("parking"));
    // setConnection() uses the owner as receiver, so it has to be set before the first graph is
    // added.
    for (Actions &actions : m_actions)
        actions.owner = this;

    m_horizontalLine = blackLine(m_top, false);
    m_horizontalLine->setObjectName(QStringLiteral("horizontalLine"));
    if (QBoxLayout *layout = boxLayout(m_top))
        layout->insertWidget(1, m_horizontalLine);

    // Added first, the line ends up between the bottom panes: select() inserts pane 1 at the front
    // of this layout and appends pane 2.
    m_verticalLine = blackLine(m_bottom, true);
    if (QBoxLayout *layout = boxLayout(m_bottom))
        layout->addWidget(m_verticalLine);

    m_panes[0] = new CWidget(m_top, 0);
    m_panes[1] = new CWidget(m_bottom, 1);
    m_panes[2] = new CWidget(m_bottom, 2);
    for (CWidget *pane : m_panes) {
        pane->setTitle(QString());
        connect(pane, &CWidget::selected, this, &Splitters::onSelection);
    }
}

Splitters::~Splitters() = default;

QWidget *Splitters::blackLine(QWidget *parent, bool vertical)
{
    auto *line = new QWidget(parent);
    if (vertical) {
        line->setMinimumSize(1, 0);
        line->setMaximumSize(1, QWIDGETSIZE_MAX);
    } else {
        line->setMinimumSize(0, 1);
        line->setMaximumSize(QWIDGETSIZE_MAX, 1);
    }
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: black"));
    return line;
}

bool Splitters::isWide(int loc, const QString &name) const
{
    // addToPool() records widths for panes 1 and 2 only, so pane 0 and unknown names give false.
    return validPane(loc) && m_wide[loc].value(name, false);
}

bool Splitters::acceptable(const char *operation, int loc, const QString &name,
                           bool mustBePooled) const
{
    // The pane number is checked first because callers index their arrays with it once this
    // returns true. Only addToPool() passes false for `mustBePooled`, since its name is yet to be
    // stored.
    if (!validPane(loc)) {
        Ky::warn() << operation << "no pane" << loc << "for" << name;
        return false;
    }
    if (mustBePooled && !m_pool.contains(name)) {
        Ky::warn() << operation << "no graph" << name << "for pane" << loc;
        return false;
    }
    return true;
}

void Splitters::addToPool(QFrame *frame, int loc, QString name, QPixmap *icon, WideOrNarrow kind)
{
    if (!frame || !acceptable("addToPool", loc, name, false))
        return;
    frame->setObjectName(name);
    QFrame *entry = frame;
    // Pane 0 shows a wrapper holding the graph, a line and the optional pacer and marker columns.
    // The wrapper is built once and takes over the graph's object name; later names for pane 0 are
    // pooled with the same wrapper.
    if (loc == 0) {
        if (!m_wrapper) {
            m_wrapper = new X(m_top, this, m_pacer, m_marker);
            m_wrapper->setObjectName(name);
            frame->setObjectName(QStringLiteral("realHRV"));
            auto *layout = new QHBoxLayout(m_wrapper);
            layout->setObjectName(QStringLiteral("topPlusPacerLayout"));
            layout->setSpacing(0);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(frame);
            layout->addWidget(blackLine(m_wrapper, true));
            if (m_pacer)
                layout->addWidget(m_pacer);
            if (m_marker)
                layout->addWidget(m_marker);
        }
        entry = m_wrapper;
    }

    m_pool.insert(name, entry);
    if (icon)
        m_icons.insert(name, *icon);

    // Only the bottom panes offer a choice of graphs. The test for an existing action keeps a
    // repeated call from adding a second menu entry.
    if (loc != 0 && !m_actions[loc].actions.contains(name)) {
        m_panes[loc]->addContentItem(name);
        if (QMenu *menu = m_menus[loc]) {
            QAction *action = menu->addAction(name);
            action->setCheckable(true);
            m_actions[loc].actions.insert(name, action);
        }
        m_wide[loc].insert(name, kind != Narrow);
        m_actions[loc].setConnection(name);
    }

    if (auto *client = dynamic_cast<CWidgetClient *>(entry))
        m_customs.insert(name, client->customWidget());
}

// Takes away the entries by which a graph is chosen in this pane. The frame itself stays in
// m_pool, so select() still accepts the name, and a pane showing it goes on doing so.
void Splitters::removeFromPool(int loc, QString name)
{
    if (!acceptable("removeFromPool", loc, name, true))
        return;
    m_panes[loc]->removeContentItem(name);
    m_actions[loc].removeFromMenu(m_menus[loc], name);
}

void Splitters::insertIntoCWidget(QString name, int loc)
{
    if (!acceptable("insertIntoCWidget", loc, name, true))
        return;
    CWidget *pane = m_panes[loc];
    QFrame *frame = m_pool.value(name);

    // Set before the frame is laid out, so that the resize events this causes already go to the
    // new pane.
    if (auto *notifier = dynamic_cast<Notifier *>(frame))
        notifier->setNotifiable(pane);

    QLayout *client = pane->clientArea()->layout();
    if (QLayoutItem *item = client->itemAt(0)) {
        QWidget *shown = item->widget();
        // removeItem() hands the layout item over to the caller, so it is deleted here; the widget
        // it referred to lives on.
        client->removeItem(item);
        delete item;
        // The graph shown so far goes to the parking widget, so that it is
        // never left visible outside a pane.
        if (shown && shown != frame)
            shown->setParent(&m_parking);
    }
    client->addWidget(frame);

    auto icon = m_icons.find(name);
    if (icon != m_icons.end())
        pane->setIcon(*icon);

    pane->show();
    // QWidget::setParent() hides a widget, so a frame coming back from parking has to be shown
    // again.
    frame->show();
    pane->setZ();

    QWidget *area = customArea(pane);
    QWidget *custom = m_customs.value(name);
    // Exchanges the controls in the title bar: the previous widget is hidden, not deleted, as its
    // graph may return. A graph without controls of its own hides the whole area.
    if (area && custom) {
        if (QLayout *areaLayout = area->layout()) {
            if (QLayoutItem *item = areaLayout->takeAt(0)) {
                if (QWidget *previous = item->widget())
                    previous->hide();
                delete item;
            }
            area->resize(custom->size());
            areaLayout->addWidget(custom);
            custom->show();
        }
        area->show();
    } else if (area) {
        area->hide();
    }
    client->update();
}

void Splitters::select(int loc, QString name)
{
    if (!acceptable("select", loc, name, true))
        return;
    CWidget *pane = m_panes[loc];
    QString old = m_current[loc];
    const int other = loc == 1 ? 2 : 1;

    // The old graph leaves first. Its name is kept in `old`, because the exchange further down may
    // still need it.
    if (!old.isEmpty()) {
        if (QFrame *frame = m_pool.value(old))
            frame->setParent(&m_parking);
        pane->setContentItemChecked(old, false);
        m_actions[loc].setChecked(old, false);
    }

    insertIntoCWidget(name, loc);

    // Qt takes a widget out of its present layout before adding it again, so a repeated selection
    // moves the pane and does not duplicate it.
    if (loc == 2) {
        if (QBoxLayout *row = boxLayout(m_bottom))
            row->addWidget(pane);
    } else if (QBoxLayout *layout = boxLayout(loc == 0 ? m_top : m_bottom)) {
        layout->insertWidget(0, pane);
    }

    for (int i = 0; i < 3; ++i) {
        m_panes[i]->setContentItemChecked(name, i == loc);
        m_actions[i].setChecked(name, i == loc);
    }

    // A graph shown at the top cannot be picked below. The old name is enabled before the new one
    // is disabled, so selecting the same graph again leaves it disabled.
    if (loc == 0) {
        for (int i : {1, 2}) {
            if (!old.isEmpty())
                m_panes[i]->setContentItemEnable(old, true);
            m_panes[i]->setContentItemEnable(name, false);
        }
    } else if (m_current[other] == name) {
        // The graph moves over from the other bottom pane, which takes this
        // pane's graph in exchange.
        if (old.isEmpty()) {
            // There is nothing to give in exchange, so the other pane just stops claiming the
            // graph.
            m_current[other].clear();
        } else {
            // With A in pane 1 and B in pane 2, selecting B for pane 1 parks A, moves B over and
            // then puts A into pane 2.
            insertIntoCWidget(old, other);
            if (QBoxLayout *row = boxLayout(m_bottom))
                row->insertWidget(loc == 1 ? 2 : 0, m_panes[other]);
            m_panes[other]->setContentItemChecked(old, true);
            m_actions[other].setChecked(old, true);
            m_current[other] = old;
            m_pool.value(old)->update();
            // A size that differs by one pixel makes Qt deliver a resize event, which an unchanged
            // size would not.
            m_bottom->resize(m_bottom->size() + QSize(1, 1));
        }
    }

    // Written last, since the comparison with the other pane above relies on the state before the
    // change.
    m_current[loc] = name;
    m_pool.value(name)->update();
    m_bottom->setMaximumHeight(px(240));
}

void Splitters::populate(QString top, QString left, QString right)
{
    PreferencesModel *settings = UserSettings::store();
    // In full-screen mode the arrangement stays as it is; without a settings store this check is
    // skipped.
    if (settings && settings->get(PrefStrings::HRV_FULL_SCREEN_FLAG).toBool())
        return;

    // The wanted top graph still stands in a bottom pane, so the bottom panes change first. In the
    // reverse order select() would find that name as the bottom pane's old graph and park the
    // frame just placed at the top.
    if ((m_current[1] == top || m_current[2] == top) && !left.isEmpty() && !right.isEmpty()) {
        if (left != kUnchanged)
            select(1, left);
        if (right != kUnchanged)
            select(2, right);
        select(0, top);
        return;
    }

    select(0, top);
    if (left.isEmpty() && right.isEmpty()) {
        // Parking the bottom area hides it with both panes, while m_current keeps their names. The
        // other branch puts it back below the horizontal line and shows it again.
        m_bottom->setParent(&m_parking);
    } else if (QBoxLayout *layout = boxLayout(m_top)) {
        layout->insertWidget(2, m_bottom);
        m_bottom->show();
    }
    if (!left.isEmpty() && left != kUnchanged)
        select(1, left);
    if (!right.isEmpty() && right != kUnchanged)
        select(2, right);
    if (right == kCoherenceRatio) {
        CWidget *pane = m_panes[2];
        // Equal limits pin the pane to 310 by 240 scaled pixels; the height matches the maximum
        // that select() sets for the bottom area.
        pane->setMinimumWidth(px(310));
        pane->setMaximumWidth(px(310));
        pane->setMinimumHeight(px(240));
        pane->setMaximumHeight(px(240));
    }
}

void Splitters::setEnable(QString name, bool enable, QString substitute)
{
    const auto enableEverywhere = [&](bool on) {
        for (int i = 0; i < 3; ++i) {
            m_panes[i]->setContentItemEnable(name, on);
            m_actions[i].setEnabled(name, on);
        }
    };
    const auto switchPanes = [this](const QString &from, const QString &to) {
        for (int i = 0; i < 3; ++i) {
            // The pane's name is read anew in each round because select() can change another pane
            // too. The test for an empty name keeps panes without a graph from matching an empty
            // substitute.
            if (m_current[i] == from && !from.isEmpty())
                select(i, to);
        }
    };
    if (enable) {
        // Enabling comes before the switch, because select() disables the name in the bottom panes
        // when it lands at the top, and that has to last.
        enableEverywhere(true);
        switchPanes(substitute, name);
    } else {
        // Here the switch comes first: when select() replaces the top graph it enables the old
        // name below again, which would undo an earlier disabling.
        switchPanes(name, substitute);
        enableEverywhere(false);
    }
}

void Splitters::setStatistics(QString name)
{
    if (const quint32 bit = graphBit(name); bit && m_statistics)
        m_statistics->setGraphFlag(bit);
}

void Splitters::onSelection(QAction *action, int loc)
{
    if (!action)
        return;
    // The action's text is the graph's name, the same key that m_pool uses.
    setStatistics(action->text());
    select(loc, action->text());
}

void Splitters::onMenuSelect()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // The same graph may be listed in both menus, so the text cannot tell the pane.
    // QMenu::addAction() makes the menu the action's parent, and that identifies it; any other
    // parent is ignored.
    auto *menu = qobject_cast<QMenu *>(action->parent());
    int loc = 0;
    if (menu && menu == m_menus[1])
        loc = 1;
    else if (menu && menu == m_menus[2])
        loc = 2;
    else
        return;
    setStatistics(action->text());
    select(loc, action->text());
}
