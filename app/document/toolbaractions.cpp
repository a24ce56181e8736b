/*
 * Wires the toolbar model to the document, the user list and the inspector, and builds the pane
 * that holds the inspector. Calls from the program go down to the toolbar model or the inspector,
 * while the click slots go up to the document. Whether the pane may be seen rests on two flags
 * kept here: the user's own choice and whether showing it is allowed at the moment.
 */
#include "toolbaractions.h"

#include "document.h"
#include "highdpi.h"
#include "inspector.h"
#include "mactoolbarfunctions.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "toolbarui.h"
#include "usermodel.h"
#include "usersettings.h"

#include <QCloseEvent>
#include <QShowEvent>

MyTabWidget::MyTabWidget(QWidget *parent, Document *document)
    : QTabWidget(parent)
    , m_document(document)
{
    setObjectName(QStringLiteral("InspectorTab"));
}

void MyTabWidget::closeEvent(QCloseEvent *event)
{
    QTabWidget::closeEvent(event);
}

void MyTabWidget::showEvent(QShowEvent *event)
{
    // The signal goes out before the base class handles the event. Qt also sends show events when
    // a minimized window is restored, so slots must expect it more than once.
    emit showing();
    QTabWidget::showEvent(event);
}

ToolbarActions::ToolbarActions(Document *document, UserModel *userModel,
                               InspectorModel *inspectorModel)
    : QObject(document)
    , document(document)
    , userModel(userModel)
    , inspectorModel(inspectorModel)
{
    inspectorShown = false;
    inspectorAllowed = true;
    toolbarUI = new ToolbarUI(document);
    if (ToolbarController *bar = toolbarUI->macToolbarFunctions()->controller())
        bar->connectShortcuts(this);
    newInspector();
    paneHolder->hide();
    previousTab = 0;
}

// Can run again to replace the pane: deleting the old holder takes its child widgets along, and
// the pointers are then set to the new ones. On the first call paneHolder is null and the delete
// does nothing.
void ToolbarActions::newInspector()
{
    delete paneHolder;
    auto *holder = new QWidget(document);
    holder->setObjectName(QStringLiteral("InspectorHandle"));
    auto *container = new QWidget(holder);
    container->setObjectName(QStringLiteral("containerForInspectorHandle"));
    const QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    holder->setSizePolicy(policy);
    container->setSizePolicy(policy);

    tabWidget = new MyTabWidget(container, document);
    tabWidget->setSizePolicy(policy);
    tabWidget->setMaximumHeight(16777215);
    container->move(0, int(double(KyHiDPI(9.0))));
    connect(tabWidget, &QTabWidget::currentChanged, this, &ToolbarActions::onTabChange);

    inspector = new Inspector(userModel, inspectorModel, tabWidget);
    inspector->setHost(document);
    document->controller.setInspector(inspector);
    connect(inspector, &Inspector::breathReset, document, &Document::onBreathReset);
    // The receiver is this object, which stays while panes come and go. Without UniqueConnection a
    // second newInspector would make onLogin run twice for one login.
    if (Nubo *cloud = document->controller.cloud())
        connect(cloud, &Nubo::loginResult, this, &ToolbarActions::onLogin, Qt::UniqueConnection);

    // All three colour groups get the same grey, or the pane could change colour when its window
    // loses focus or is disabled.
    QPalette palette = holder->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, holder->backgroundRole(), QColor(0xEB, 0xEB, 0xEB));
    holder->setPalette(palette);
    holder->setAutoFillBackground(true);
    // The inspector is a widget where its pages exist; its height sets the
    // pane's least height.
    const auto *page = qobject_cast<const QWidget *>(static_cast<const QObject *>(inspector));
    holder->setMinimumSize(tabWidget->width(), page ? page->height() : 0);
    paneHolder = holder;
}

void ToolbarActions::updateUsers()
{
    toolbarUI->updateUsers(userModel);
}

void ToolbarActions::setUserIdx(int index)
{
    toolbarUI->userPulldown.setIndex(index);
    inspector->setUserId();
}

void ToolbarActions::setChallenge(ChallengeLevel level)
{
    toolbarUI->setChallengeLevel(level);
}

int ToolbarActions::challengeLevel()
{
    // Levels count from 1 and rows from 0, so row 2 gives level 3.
    return toolbarUI->getChallengePulldownIdx() + 1;
}

void ToolbarActions::cloudAvailable(bool available)
{
    toolbarUI->enableCloud(available);
}

void ToolbarActions::setZidezuzEnabled(bool enabled)
{
    toolbarUI->enableZidezuz(enabled);
}

void ToolbarActions::setInspectorTab(int index)
{
    tabWidget->setCurrentIndex(index);
}

void ToolbarActions::updateSession(SessionId id)
{
    inspector->onSessionChanged(id);
}

void ToolbarActions::updateBreathTime(double seconds)
{
    inspector->updateBreathTime(seconds);
}

void ToolbarActions::setInspectorCanBeShownState(bool allowed)
{
    // inspectorShown is left alone, so a pane the user had open comes back once showing is allowed
    // again.
    if (paneHolder)
        paneHolder->setVisible(allowed && inspectorShown);
    inspectorAllowed = allowed;
}

void ToolbarActions::onInspectorClicked()
{
    // While the inspector is not allowed a click changes nothing, neither the flag nor the saved
    // preference.
    if (!inspectorAllowed)
        return;
    const bool wasShown = inspectorShown;
    inspectorShown = !inspectorShown;
    if (wasShown) {
        paneHolder->hide();
        document->setMenuText(Document::MenuInspector, tr("Show Inspector"));
    } else {
        paneHolder->show();
        document->setMenuText(Document::MenuInspector, tr("Hide Inspector"));
    }
    if (PreferencesModel *settings = UserSettings::store()) {
        settings->set(PrefStrings::INSPECTOR_AT_STARTUP, inspectorShown);
        settings->sync();
    }
}

void ToolbarActions::onTabChange(int index)
{
    if (tabWidget && tabWidget->tabText(index) == QLatin1String("Hide")) {
        // The previous tab becomes the previous one again, or the next
        // "Hide" would find itself to go back to.
        const int back = previousTab;
        // When `back` is another tab, this emits currentChanged and the slot re-enters, taking the
        // ordinary path before the pane is hidden.
        tabWidget->setCurrentIndex(back);
        paneHolder->hide();
        previousTab = back;
        return;
    }
    previousTab = index;
}

void ToolbarActions::onLogin(bool ok, int kind, QString text, bool bReadOnly)
{
    // A login that succeeds but is read-only still leaves the Nubeta action disabled.
    toolbarUI->enableCloud(ok && !bReadOnly);
    inspector->onLogin(ok, kind, text, bReadOnly);
}

void ToolbarActions::onHelpClicked()
{
    document->on_help_triggered();
}

void ToolbarActions::onJournalClicked()
{
    document->aJournal(SessionId(), false);
}

void ToolbarActions::onNubeta()
{
    document->on_nubeta_triggered();
}

void ToolbarActions::onZidezuz()
{
    document->doZidezuz(Document::ZidezuzToolbar);
}

void ToolbarActions::onWebkitContent()
{
    document->on_library_triggered();
}

void ToolbarActions::onUserChanged(int) {}
