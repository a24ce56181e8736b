/*
 * Builds the visible tool bar of a document window and keeps it in step with the toolbar model.
 * Calls from the model enter through MacToolbarFunctions, which passes them on to the
 * ToolbarController it owns, and that controller holds the pull-downs, the view tabs and two
 * groups of shortcut buttons. The user's input travels the other way: a pull-down choice goes to
 * the model or the document, while shortcut clicks reach their slots once connectShortcuts() has
 * been called. An event filter on the tool bar and the window resizes a spacer so that the tabs
 * stay in the middle.
 */
#include "mactoolbarfunctions.h"

#include "document.h"
#include "highdpi.h"
#include "kylog.h"
#include "tabcontroller.h"
#include "toolbaractions.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Each shortcut segment's action, in segment order.
using ShortcutSlot = void (ToolbarActions::*)();
// Indexed by segment number in connectShortcuts(), so the order has to match segmentText() and
// segmentToolTip(): segment 2 is labelled "Notes" and reaches onJournalClicked.
const ShortcutSlot kShortcutSlots[6] = {
    &ToolbarActions::onNubeta,         &ToolbarActions::onZidezuz,
    &ToolbarActions::onJournalClicked, &ToolbarActions::onInspectorClicked,
    &ToolbarActions::onWebkitContent,  &ToolbarActions::onHelpClicked};

// A segment outside 0 to 5 falls through the switch and gets a null string, which leaves its
// button without text.
QString segmentText(int segment)
{
    switch (segment) {
    case 0:
        return ToolbarUI::tr("Cloud");
    case 1:
        return ToolbarUI::tr("Zidezuz");
    case 2:
        return ToolbarUI::tr("Notes");
    case 3:
        return ToolbarUI::tr("Info");
    case 4:
        return ToolbarUI::tr("Library");
    case 5:
        return ToolbarUI::tr("Help");
    }
    return QString();
}

// The tip can differ from the label: segment 0 reads "Cloud" and its tip is "Nubeta". The range is
// checked before the array is indexed.
QString segmentToolTip(int segment)
{
    static const char *const names[6] = {"Nubeta",    "Zidezuz", "Journal",
                                         "Inspector", "Library", "Help"};
    return segment >= 0 && segment < 6 ? QString::fromLatin1(names[segment]) : QString();
}

} // namespace

// Pull-downs ---------------------------------------------------------------------------

PullDownController::PullDownController(int which, ToolbarController *toolbarController,
                                       QObject *parent)
    : QObject(parent)
    , which(which)
    , toolbarController(toolbarController)
    , m_popup(new QComboBox)
{
    // addItem() leaves a name that is already set alone, so these two have to equal the
    // identifiers passed there.
    m_popup->setObjectName(which == 0 ? QStringLiteral("UserPulldown")
                                      : QStringLiteral("ChallengePulldown"));
    m_popup->setAccessibleName(which == 0 ? QStringLiteral("Users") : QStringLiteral("Challenge"));
    // A fixed width, as a pop-up of a native tool bar has: long names are
    // cut, and the tabs stay centred in the narrowest window.
    m_popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_popup->setFixedWidth(KyHiDPI(150));
    m_popup->setFocusPolicy(Qt::NoFocus);
    // activated is emitted for a choice by the user, not for setCurrentIndex() or clear(). The
    // model can therefore update the pop-up through MacToolbarFunctions without being called back.
    connect(m_popup, QOverload<int>::of(&QComboBox::activated), this, &PullDownController::change);
}

// Once the pop-up is in the tool bar it has a parent, which deletes it. It is deleted here just
// when it was never placed, and the QPointer is null if the tool bar went first.
PullDownController::~PullDownController()
{
    if (m_popup && !m_popup->parent())
        delete m_popup;
}

QWidget *PullDownController::pullDownView() const
{
    return m_popup.data();
}

// The index is handed on unchanged and counts from 0, separators included.
void PullDownController::change(int index)
{
    if (!toolbarController)
        return;
    if (which == 0) {
        if (ToolbarUI *model = toolbarController->toolbarUI())
            model->filterUserChanged(index);
    } else if (Document *document = toolbarController->document()) {
        document->onChallengeChanged(index);
    }
}

// Shortcut buttons ---------------------------------------------------------------------

ShortcutsController::ShortcutsController(const QString &name, int first,
                                         ToolbarController *toolbarController, QObject *parent)
    : QObject(parent)
    , toolbarController(toolbarController)
    , m_view(new QWidget)
    , m_first(first)
{
    m_view->setObjectName(name);
    auto *layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Button names, labels and tips use the window-wide segment number: with first = 3 the buttons
    // become segment3, segment4 and segment5.
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton(m_view);
        const int segment = first + i;
        button->setObjectName(QStringLiteral("segment%1").arg(segment));
        button->setText(segmentText(segment));
        button->setToolTip(segmentToolTip(segment));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(false);
        // Six segments and the pull-downs fit beside the centred tabs in
        // the narrowest window.
        button->setFixedSize(KyHiDPI(QSize(56, 28)));
        QFont font = button->font();
        font.setPixelSize(int(double(KyHiDPI(11))));
        button->setFont(font);
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        // Stored by position within the group, so segment() takes 0 to 2 and callers convert with
        // segment % 3.
        m_buttons.append(button);
    }
}

// Same ownership rule as for the pull-downs: a view that has a parent is left to that parent.
ShortcutsController::~ShortcutsController()
{
    if (m_view && !m_view->parent())
        delete m_view;
}

AdaptiveSpace::AdaptiveSpace(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AdaptiveSpace"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(0, 1);
}

void AdaptiveSpace::setSpaceWidth(int width)
{
    // The stored width also feeds sizeHint() and minimumSizeHint(), so it is updated before the
    // fixed size, whose change makes the layout ask again. A negative width becomes 0.
    m_width = std::max(0, width);
    setFixedSize(m_width, 1);
}

// The toolbar --------------------------------------------------------------------------

QStringList ToolbarController::defaultItemIdentifiers()
{
    return {QStringLiteral("UserPulldown"),  QStringLiteral("ChallengePulldown"),
            QStringLiteral("AdaptiveSpace"), QStringLiteral("TabMatrix"),
            QStringLiteral("FlexibleSpace"), QStringLiteral("Shortcuts1"),
            QStringLiteral("BlankButton"),   QStringLiteral("Shortcuts2")};
}

ToolbarController::ToolbarController(Document *document, ToolbarUI *toolbarUI)
    : m_document(document)
    , m_toolbarUI(toolbarUI)
{
    // No QObject parent is passed to these helpers, because the unique_ptr members own them and a
    // parent would delete them a second time.
    m_userPullDown = std::make_unique<PullDownController>(0, this, nullptr);
    m_challengePullDown = std::make_unique<PullDownController>(1, this, nullptr);
    m_tab = std::make_unique<TabController>(this, toolbarUI, nullptr);
    // The view is loaded before view() is handed to addItem() below, which leaves out an item that
    // has no widget.
    m_tab->loadView();
    m_shortcuts1 =
        std::make_unique<ShortcutsController>(QStringLiteral("Shortcuts1"), 0, this, nullptr);
    m_shortcuts2 =
        std::make_unique<ShortcutsController>(QStringLiteral("Shortcuts2"), 3, this, nullptr);

    QComboBox *challenge = m_challengePullDown->popup();
    // The entries are copied once, from the model's own combo box. An empty text stands for a
    // separator and still takes up a row, so an index means the same entry in both boxes.
    if (QComboBox *items = toolbarUI ? toolbarUI->challengePulldown : nullptr) {
        for (int i = 0; i < items->count(); ++i) {
            if (items->itemText(i).isEmpty())
                challenge->insertSeparator(challenge->count());
            else
                challenge->addItem(items->itemText(i));
        }
    }

    m_toolbar = new QToolBar(document);
    m_toolbar->setObjectName(QStringLiteral("MacDocumentToolbar"));
    m_toolbar->setWindowTitle(QStringLiteral("MacDocumentToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Together with the hidden toggle action below, this keeps the main window's own menu from
    // offering to hide the tool bar.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->toggleViewAction()->setVisible(false);

    // Added directly and not through addItem(), so the label is not found by item(). It comes
    // first, to the left of the user list.
    if (QLabel *label = toolbarUI ? toolbarUI->testServerLabel() : nullptr)
        m_toolbar->addWidget(label)->setObjectName(QStringLiteral("TestServerLabel"));

    auto *blank = new QLabel;
    blank->setPixmap(KyPixmap(QStringLiteral(":/kyronaQt/resources/blank")));
    auto *flexible = new QWidget;
    // Takes up the spare width after the tabs and so pushes the shortcut buttons to the right end.
    flexible->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    flexible->setMinimumWidth(0);
    m_adaptiveSpace = new AdaptiveSpace;

    addItem(QStringLiteral("UserPulldown"), m_userPullDown->pullDownView(),
            QStringLiteral("Choose someone"));
    addItem(QStringLiteral("ChallengePulldown"), challenge,
            QStringLiteral("Select Challenge Level"));
    addItem(QStringLiteral("AdaptiveSpace"), m_adaptiveSpace, QString());
    addItem(QStringLiteral("TabMatrix"), m_tab->view(), QString());
    addItem(QStringLiteral("FlexibleSpace"), flexible, QString());
    addItem(QStringLiteral("Shortcuts1"), m_shortcuts1->view(), QString());
    addItem(QStringLiteral("BlankButton"), blank, QString());
    addItem(QStringLiteral("Shortcuts2"), m_shortcuts2->view(), QString());

    if (document)
        document->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Both are watched, because the tab position depends on the window's width as well as on the
    // tool bar's layout.
    m_toolbar->installEventFilter(this);
    if (document)
        document->installEventFilter(this);
}

ToolbarController::~ToolbarController()
{
    if (m_toolbar)
        m_toolbar->removeEventFilter(this);
    if (m_document)
        m_document->removeEventFilter(this);
}

// The action gets the identifier as its name in any case, while the widget keeps a name it already
// has. Missing content is logged and skipped, which leaves the remaining items in order.
void ToolbarController::addItem(const QString &identifier, QWidget *content, const QString &toolTip)
{
    if (!content) {
        Ky::debug() << "Invalid itemContent:" << identifier;
        return;
    }
    if (content->objectName().isEmpty())
        content->setObjectName(identifier);
    if (!toolTip.isEmpty())
        content->setToolTip(toolTip);
    QAction *action = m_toolbar->addWidget(content);
    action->setObjectName(identifier);
    toolbarItems.insert(identifier, content);
}

bool ToolbarController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Show:
        if (watched != m_toolbar && watched != m_document)
            break;
        // At once for a grab that follows, and again once the tool bar has
        // laid out its items, so the space's left edge is where the layout
        // put it.
        if (event->type() != QEvent::LayoutRequest && !m_centring) {
            if (QLayout *layout = m_toolbar->layout())
                layout->activate();
            centreMatrix();
        }
        // A burst of events shares one deferred pass. With this controller as the timer's context,
        // the pass is dropped if the controller is gone by then.
        if (!m_centrePending) {
            m_centrePending = true;
            QTimer::singleShot(0, this, [this] {
                m_centrePending = false;
                centreMatrix();
            });
        }
        break;
    default:
        break;
    }
    // The events are observed and not consumed, so the tool bar and the window still handle them.
    return QObject::eventFilter(watched, event);
}

void ToolbarController::centreMatrix()
{
    QWidget *matrix = m_tab ? m_tab->view() : nullptr;
    // The flag stops a second pass from starting inside a running one, since changing the space's
    // width can itself bring on layout events.
    if (m_centring || !m_toolbar || !matrix || !m_adaptiveSpace || !m_document)
        return;
    m_centring = true;
    // Measured from the space's own left edge, which nothing after it moves,
    // so a layout still pending cannot make the width swing.
    const int spaceX = m_adaptiveSpace->mapTo(m_document, QPoint(0, 0)).x();
    const int gap = m_toolbar->layout() ? m_toolbar->layout()->spacing() : 0;
    const int wanted = (m_document->width() - matrix->width()) / 2;
    // With a window 1000 wide, a matrix of 300, the space starting at 310 and a gap of 4, wanted
    // is 350 and the width 36. If the items on the left already reach past the wanted place, the
    // width is 0 and the tabs sit right of the middle.
    const int width = std::max(0, wanted - spaceX - gap);
    // Setting the width requests a new layout, which queues another pass; leaving an unchanged
    // width alone lets that sequence end.
    if (width != m_adaptiveSpace->width())
        m_adaptiveSpace->setSpaceWidth(width);
    m_centring = false;
}

void ToolbarController::tabClicked(int buttonId)
{
    // matrixButton() is given null here, so the button's number has to be stored in the matrix
    // beforehand.
    MatrixWithStates *matrix = m_tab->matrix();
    matrix->resetCurrentButton(buttonId);
    matrix->matrixButton(nullptr);
}

void ToolbarController::setTabIsSelected(bool selected, int buttonId)
{
    // Deselection is ignored: the matrix changes when a button is selected. Unlike tabClicked(),
    // this does not call matrixButton(), it just updates the display.
    if (!selected)
        return;
    MatrixWithStates *matrix = m_tab->matrix();
    matrix->resetCurrentButton(buttonId);
    matrix->resetSelected(buttonId);
    matrix->update();
}

void ToolbarController::onViewmode()
{
    if (m_document && m_document->centralWidget())
        m_document->centralWidget()->setFocus();
}

void ToolbarController::connectShortcuts(ToolbarActions *actions)
{
    for (int segment = 0; segment < 6; ++segment) {
        // Segment 4, for example, is button 1 of the second group. The unique connection keeps a
        // repeated call with the same object from running a slot twice per click.
        ShortcutsController *group = segment < 3 ? m_shortcuts1.get() : m_shortcuts2.get();
        connect(group->segment(segment % 3), &QToolButton::clicked, actions,
                kShortcutSlots[segment], Qt::UniqueConnection);
    }
}

// The model's side ---------------------------------------------------------------------

MacToolbarFunctions::MacToolbarFunctions(Document *document, ToolbarUI *toolbarUI)
{
    if (document)
        m_controller = std::make_unique<ToolbarController>(document, toolbarUI);
}

MacToolbarFunctions::~MacToolbarFunctions() = default;

void MacToolbarFunctions::onViewmodeChange(Viewmode *)
{
    if (m_controller)
        m_controller->onViewmode();
}

void MacToolbarFunctions::tabClicked(ToolbarUI::ButtonTypes type)
{
    if (m_controller)
        m_controller->tabClicked(type);
}

void MacToolbarFunctions::setIsSelected(ToolbarUI::ButtonTypes type, bool selected)
{
    if (m_controller)
        m_controller->setTabIsSelected(selected, type);
}

void MacToolbarFunctions::tabEnable(ToolbarUI::ButtonTypes type, bool enable)
{
    if (m_controller)
        m_controller->tab()->setEnabled(enable, type);
}

void MacToolbarFunctions::userPulldownSetEnabled(bool enable)
{
    if (m_controller)
        m_controller->userPullDown()->popup()->setEnabled(enable);
}

void MacToolbarFunctions::challengePulldownSetEnabled(bool enable)
{
    if (m_controller)
        m_controller->challengePullDown()->popup()->setEnabled(enable);
}

int MacToolbarFunctions::getChallengePulldownIdx()
{
    // Counts from 0, while setChallengeLevel() counts from 1. Without a controller the answer is
    // 0, the same as for the first entry.
    return m_controller ? m_controller->challengePullDown()->popup()->currentIndex() : 0;
}

void MacToolbarFunctions::setChallengeLevel(int level)
{
    // Level 3 selects index 2; level 0 would give -1, which clears the selection.
    if (m_controller)
        m_controller->challengePullDown()->popup()->setCurrentIndex(level - 1);
}

void MacToolbarFunctions::setEnabled(int segment, bool enable)
{
    // The range is checked first, because segment() returns null for a position it does not have
    // and the result is used directly.
    if (!m_controller || segment < 0 || segment > 5)
        return;
    ShortcutsController *group =
        segment < 3 ? m_controller->shortcuts1() : m_controller->shortcuts2();
    group->segment(segment % 3)->setEnabled(enable);
}

void MacToolbarFunctions::userlistSetIndex(int index)
{
    if (m_controller)
        m_controller->userPullDown()->popup()->setCurrentIndex(index);
}

void MacToolbarFunctions::userlistClear()
{
    if (m_controller)
        m_controller->userPullDown()->popup()->clear();
}

void MacToolbarFunctions::userlistDeleteItem(int index)
{
    if (m_controller)
        m_controller->userPullDown()->popup()->removeItem(index);
}

void MacToolbarFunctions::userlistSetText(const QString &text, int index)
{
    if (!m_controller)
        return;
    QComboBox *popup = m_controller->userPullDown()->popup();
    // The selection is noted before the text changes and set again afterwards, so renaming an
    // entry does not move it.
    const int selected = popup->currentIndex();
    popup->setItemText(index, text);
    popup->setCurrentIndex(selected);
}

void MacToolbarFunctions::userlistAddItem(const QString &text, int data, int index)
{
    if (!m_controller)
        return;
    QComboBox *popup = m_controller->userPullDown()->popup();
    // Fixed before the insertion, since count() grows with it: with three entries, -1 gives row 3,
    // and the data below goes to that same new row. A given index has to lie between 0 and count()
    // for both to hit the same row.
    const int at = index == -1 ? popup->count() : index;
    if (text.isEmpty())
        popup->insertSeparator(at);
    else
        popup->insertItem(at, text);
    popup->setItemData(at, data, Qt::UserRole);
}
