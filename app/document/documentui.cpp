/*
 * Builds a document window's menus and central widgets, then joins the menu actions to the
 * window's slots. Each small menu struct creates its actions, puts them into a QMenu and keeps the
 * pointers, so other code reaches an entry by its member. DocumentUi holds these structs as
 * members, so its initializer list builds the menus in declaration order, with Help first because
 * Edit, User, View and Run are inserted in front of it. The constructor body then connects the
 * actions and lays out the widgets, into whose layouts the window later places its pages.
 */
#include "documentui.h"

#include "applicationwindow.h"
#include "document.h"
#include "kymenuaction.h"
#include "kyronaui.h"
#include "kywidgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

// Makes one menu action for the window. The name is read as Latin-1, so it has to stay plain text,
// while the visible text arrives already translated. An empty key sequence means no shortcut.
// TextHeuristicRole lets Qt on macOS move an entry to the application menu by its wording.
KyMenuAction *command(QMainWindow *window, const char *name, const QString &text,
                      const QKeySequence &shortcut = QKeySequence(), bool checkable = false)
{
    return new KyMenuAction(window, QString::fromLatin1(name), QAction::TextHeuristicRole, text,
                            shortcut, checkable);
}

} // namespace

// Extends a File menu that already exists, so the entries made here follow whatever that menu
// holds by now. Creating an action does not show it; its place comes from the addAction calls
// below.
DocFileMenu::DocFileMenu(QMainWindow *window, QMenu *fileMenu, QAction *quit)
    : menu(fileMenu)
{
    actions.closeDatabase = command(window, "closeDatabase", QObject::tr("&Close Database"));
    actions.saveAs = command(window, "saveAs", QObject::tr("&Save Copy As..."),
                             KyKeys::portable("Ctrl+Shift+S"));
    actions.syncKyrona2 = command(window, "syncKyrona2", QObject::tr("Sync Kyrona 2..."));
    actions.exportSessions = command(window, "exportSessions", QObject::tr("&Export Sessions..."));
    actions.print = command(window, "print", QObject::tr("&Print..."), KyKeys::portable("Ctrl+P"));
    // Borrowed from the File menu's own set: the pointer is only kept here, and the action is
    // neither created nor added again.
    actions.quit = quit;

    // Divides the document's entries from those already in the menu.
    menu->addSeparator();
    menu->addAction(actions.closeDatabase);
    menu->addAction(actions.saveAs);
    menu->addSeparator();
    menu->addAction(actions.syncKyrona2);
    menu->addSeparator();
    menu->addAction(actions.exportSessions);
    menu->addSeparator();
    menu->addAction(actions.print);
}

// The new menu is a child of the bar and goes with it. The help menu serves only as the anchor for
// the insertion.
EditMenu::EditMenu(QMenuBar *bar, QMainWindow *window, QMenu *help)
    : menu(new QMenu(bar))
{
    actions.cut = command(window, "cut", QObject::tr("Cut"), KyKeys::portable("Ctrl+X"));
    actions.copy = command(window, "copy", QObject::tr("Copy"), KyKeys::portable("Ctrl+C"));
    actions.paste = command(window, "paste", QObject::tr("Paste"), KyKeys::portable("Ctrl+V"));
    actions.selectAll =
        command(window, "selectAll", QObject::tr("Select All"), KyKeys::portable("Ctrl+A"));
    // The doubled backslash is a C++ escape, so the shortcut is Ctrl with a single backslash.
    actions.deleteSession =
        command(window, "deleteSession", QObject::tr("&Delete Selected Session"),
                KyKeys::portable("Ctrl+\\"));
    // Created and later connected like the others, but left out of the addAction calls below, so
    // triggering it in code still reaches the window's slot.
    actions.breathTimeForKy2 =
        command(window, "breathTimeForKy2", QObject::tr("Edit User's &Breath Cycle Time"));

    // insertMenu puts the menu directly to the left of Help. Each later one lands between the
    // previous one and Help, so Edit, User, View, Run on the bar follows the order in which
    // DocumentUi declares its members.
    bar->insertMenu(help->menuAction(), menu);
    menu->addAction(actions.cut);
    menu->addAction(actions.copy);
    menu->addAction(actions.paste);
    menu->addAction(actions.selectAll);
    menu->addAction(actions.deleteSession);
    menu->setTitle(QObject::tr("Edit"));
}

UserMenu::UserMenu(QMenuBar *bar, QMainWindow *window, QMenu *help)
    : menu(new QMenu(bar))
{
    actions.newUser = command(window, "newUser", QObject::tr("&New..."));
    // These three submenus start empty. Document::fillUserMenus clears and refills them with one
    // entry per user, and leaves read-only users out of the Edit submenu.
    actions.select = new QMenu(QObject::tr("&Select"), menu);
    actions.deleteUser = new QMenu(QObject::tr("Delete User"), menu);
    actions.edit = new QMenu(QObject::tr("Edit"), menu);

    bar->insertMenu(help->menuAction(), menu);
    menu->addAction(actions.newUser);
    // A submenu enters its parent through its menuAction, which is also what would have to be
    // hidden or disabled to affect the whole submenu.
    menu->addAction(actions.select->menuAction());
    menu->addAction(actions.deleteUser->menuAction());
    menu->addAction(actions.edit->menuAction());
    menu->setTitle(QObject::tr("&User"));
}

ViewMenu::ViewMenu(QMenuBar *bar, QMainWindow *window, QMenu *help)
    : menu(new QMenu(bar))
{
    auto &a = actions;
    a.inspector =
        command(window, "inspector", QObject::tr("Show &Inspector"), KyKeys::portable("Ctrl+I"));
    a.annotations = command(window, "annotations", QObject::tr("Show Annotations"),
                            KyKeys::portable("Ctrl+Shift+A"));
    a.breathPacer = command(window, "breathPacer", QObject::tr("Show Breath Pacer"),
                            KyKeys::portable("Ctrl+Alt+P"));
    a.progress = command(window, "progress", QObject::tr("Review &Progress"),
                         KyKeys::portable("Ctrl+Shift+P"));
    a.session = command(window, "session", QObject::tr("Session"), KyKeys::portable("Ctrl+Alt+S"));
    a.assessment =
        command(window, "assessment", QObject::tr("Assessment"), KyKeys::portable("Alt+Shift+A"));
    a.nubeta = command(window, "nubeta", QObject::tr("Nubeta"), KyKeys::portable("Meta+Ctrl+H"));
    a.journal = command(window, "journal", QObject::tr("Journal"), KyKeys::portable("Ctrl+J"));
    a.zidezuz = command(window, "zidezuz", QObject::tr("Zidezuz"), KyKeys::portable("Ctrl+M"));
    // Made without a title, which is set below together with the object name once its two entries
    // are in.
    a.games = new QMenu(menu);
    a.where.central = command(window, "central", QObject::tr("Central Window"));
    a.where.separate = command(window, "separate", QObject::tr("Separate Window"));
    a.hrvScale =
        command(window, "hrvScale", QObject::tr("Show HRV Scale"), KyKeys::portable("Ctrl+G"));
    // The only action here made checkable, so its triggered signal carries a meaningful checked
    // state.
    a.hrvFullScreen = command(window, "hrvFullScreen", QObject::tr("HRV Full Screen"),
                              KyKeys::portable("Ctrl+Shift+H"), true);
    a.compressHRVTimeScale =
        command(window, "compressHRVTimeScale", QObject::tr("&Compress HRV Time Scale"),
                KyKeys::portable("Ctrl+Shift+C"));
    a.library =
        command(window, "library", QObject::tr("Merivo Library"), KyKeys::portable("Ctrl+Alt+M"));
    a.databaseFolder = command(window, "databaseFolder", QObject::tr("Database Folder"));
    a.mediaFolder = command(window, "mediaFolder", QObject::tr("Media Folder"));
    // Both submenus are added to the menu without entries; nothing in this constructor fills them.
    a.bottomLeft = new QMenu(QObject::tr("Bottom &Left"), menu);
    a.bottomRight = new QMenu(QObject::tr("Bottom &Right"), menu);
    a.resetLayout = command(window, "resetLayout", QObject::tr("Reset Layout"),
                            KyKeys::portable("Ctrl+Shift+R"));

    a.games->addAction(a.where.central);
    a.games->addAction(a.where.separate);
    a.games->setTitle(QObject::tr("Games/Visualizers"));
    a.games->setObjectName(QStringLiteral("games"));

    // The order of the addAction calls from here on is the order on screen; the order of creation
    // above has no effect on it.
    bar->insertMenu(help->menuAction(), menu);
    menu->addAction(a.inspector);
    menu->addAction(a.annotations);
    menu->addAction(a.breathPacer);
    menu->addSeparator();
    menu->addAction(a.progress);
    menu->addAction(a.session);
    menu->addAction(a.assessment);
    menu->addAction(a.nubeta);
    menu->addAction(a.journal);
    menu->addAction(a.zidezuz);
    menu->addAction(a.games->menuAction());
    menu->addSeparator();
    menu->addAction(a.hrvScale);
    menu->addAction(a.hrvFullScreen);
    menu->addAction(a.compressHRVTimeScale);
    menu->addAction(a.library);
    menu->addSeparator();
    menu->addAction(a.databaseFolder);
    menu->addAction(a.mediaFolder);
    menu->addSeparator();
    menu->addAction(a.bottomLeft->menuAction());
    menu->addAction(a.bottomRight->menuAction());
    menu->addSeparator();
    menu->addAction(a.resetLayout);
    menu->setTitle(QObject::tr("&View"));
}

// The ampersand marks the mnemonic letter, and the three differ: R for the session, P for the
// replay and none for Stop.
RunMenu::RunMenu(QMenuBar *bar, QMainWindow *window, QMenu *help)
    : menu(new QMenu(bar))
{
    actions.startSession =
        command(window, "startSession", QObject::tr("H&RV Session"), KyKeys::portable("Ctrl+R"));
    actions.replay = command(window, "replay", QObject::tr("Re&play HRV Session"),
                             KyKeys::portable("Ctrl+Alt+R"));
    actions.stop =
        command(window, "stop", QObject::tr("Stop Session"), KyKeys::portable("Ctrl+Alt+Q"));

    bar->insertMenu(help->menuAction(), menu);
    menu->addAction(actions.startSession);
    menu->addAction(actions.replay);
    menu->addAction(actions.stop);
    menu->setTitle(QObject::tr("&Run"));
}

// Each menu action reaches the window's slot on_<its name>_triggered.
void DocumentUi::connectActions()
{
    // Dereferences all three shared menus, so this method may run only after the initializer list
    // has built them.
    connectCommonMenus(document, *kyronaMenu, *fileMenu, *helpMenu);
    // The window is the receiver, so Qt drops these connections when it is destroyed. The slot
    // type takes no arguments, and the checked state that triggered carries is discarded.
    const auto link = [this](QAction *action, void (Document::*slot)()) {
        QObject::connect(action, &QAction::triggered, document, slot);
    };
    const DocFileMenu::Actions &file = docFileMenu.actions;
    link(file.closeDatabase, &Document::on_closeDatabase_triggered);
    link(file.saveAs, &Document::on_saveAs_triggered);
    link(file.syncKyrona2, &Document::on_syncKyrona2_triggered);
    link(file.exportSessions, &Document::on_exportSessions_triggered);
    link(file.print, &Document::on_print_triggered);
    const EditMenu::Actions &edit = editMenu.actions;
    link(edit.cut, &Document::on_cut_triggered);
    link(edit.copy, &Document::on_copy_triggered);
    link(edit.paste, &Document::on_paste_triggered);
    link(edit.selectAll, &Document::on_selectAll_triggered);
    link(edit.deleteSession, &Document::on_deleteSession_triggered);
    link(edit.breathTimeForKy2, &Document::on_breathTimeForKy2_triggered);
    // Only the New entry is linked here. The per-user entries get their connections in
    // Document::fillUserMenus each time they are rebuilt.
    link(userMenu.actions.newUser, &Document::on_newUser_triggered);
    const ViewMenu::Actions &view = viewMenu.actions;
    link(view.inspector, &Document::on_inspector_triggered);
    link(view.annotations, &Document::on_annotations_triggered);
    link(view.breathPacer, &Document::on_breathPacer_triggered);
    link(view.progress, &Document::on_progress_triggered);
    link(view.session, &Document::on_session_triggered);
    link(view.assessment, &Document::on_assessment_triggered);
    link(view.nubeta, &Document::on_nubeta_triggered);
    link(view.journal, &Document::on_journal_triggered);
    link(view.zidezuz, &Document::on_zidezuz_triggered);
    link(view.where.central, &Document::on_central_triggered);
    link(view.where.separate, &Document::on_separate_triggered);
    link(view.hrvScale, &Document::on_hrvScale_triggered);
    // link accepts only slots without parameters, whereas a direct connect can also pass on the
    // checked state.
    QObject::connect(view.hrvFullScreen, &QAction::triggered, document,
                     &Document::on_hrvFullScreen_triggered);
    link(view.compressHRVTimeScale, &Document::on_compressHRVTimeScale_triggered);
    link(view.library, &Document::on_library_triggered);
    link(view.databaseFolder, &Document::on_databaseFolder_triggered);
    link(view.mediaFolder, &Document::on_mediaFolder_triggered);
    link(view.resetLayout, &Document::on_resetLayout_triggered);
    link(runMenu.actions.startSession, &Document::on_startSession_triggered);
    link(runMenu.actions.replay, &Document::on_replay_triggered);
    link(runMenu.actions.stop, &Document::on_stop_triggered);
}

// The initializers run in the order of the members in the class, not in the order written here, so
// moving a member can break the chain: the File menu needs Help's QMenu, the document's File
// entries need the File menu and its Quit, and the last four need Help as their anchor. Without an
// application window the Kyrona menu gets a null application menu.
DocumentUi::DocumentUi(QMenuBar *bar, Document *document)
    : QObject(document)
    , document(document)
    , menuBar(bar)
    , helpMenu(new HelpMenu(bar, document, this))
    , helpQMenu(helpMenu->menu)
    , fileMenu(new FileMenu(bar, document, this, helpQMenu))
    , fileQMenu(fileMenu->menu)
    , kyronaMenu(new KyronaMenu(bar, document, this,
                                ApplicationWindow::instance()
                                    ? ApplicationWindow::instance()->applicationMenu()
                                    : nullptr))
    , kyronaQMenu(kyronaMenu->menu)
    , docFileMenu(document, fileQMenu, fileMenu->actions.quit)
    , editMenu(bar, document, helpQMenu)
    , userMenu(bar, document, helpQMenu)
    , viewMenu(bar, document, helpQMenu)
    , runMenu(bar, document, helpQMenu)
{
    // Hands on the same Quit action that the File menu made, so there is one action and one
    // enabled state.
    kyronaMenu->addQuit(fileMenu->actions.quit);
    // Has to come after the whole initializer list, since it reads the actions of every menu
    // struct.
    connectActions();
    setObjectName(QStringLiteral("DocumentUi"));
    document->setObjectName(QStringLiteral("documentClass"));
    document->setWindowIcon(productWindowIcon());

    centralWidget = new QWidget(document);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    QSizePolicy expanding(QSizePolicy::Expanding, QSizePolicy::Expanding);
    expanding.setHorizontalStretch(0);
    expanding.setVerticalStretch(0);
    // A fresh QSizePolicy starts without the height-for-width flag, so it is copied from the
    // widget's present policy before that is replaced.
    expanding.setHeightForWidth(centralWidget->sizePolicy().hasHeightForWidth());
    centralWidget->setSizePolicy(expanding);

    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);

    // A grid despite its name, and made without a parent because addLayout below gives it one.
    // Document::onProgress places its page in cell 0, 0, the cell that top occupies here, after
    // moving top out.
    horizontalLayout = new QGridLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    horizontalLayout->setSizeConstraint(QLayout::SetNoConstraint);
    // Must follow setSpacing, which sets both directions: the result is 6 between rows and 0
    // between columns.
    horizontalLayout->setHorizontalSpacing(0);

    top = new QWidget(centralWidget);
    top->setObjectName(QStringLiteral("top"));
    verticalLayout = new QVBoxLayout(top);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    // A child of top, so it leaves and returns with top when the window moves that to another
    // parent.
    bottom = new QWidget(top);
    bottom->setObjectName(QStringLiteral("bottom"));
    QSizePolicy preferred(QSizePolicy::Preferred, QSizePolicy::Preferred);
    preferred.setHorizontalStretch(0);
    preferred.setVerticalStretch(0);
    preferred.setHeightForWidth(bottom->sizePolicy().hasHeightForWidth());
    bottom->setSizePolicy(preferred);
    bottomHorizontalLayout = new QHBoxLayout(bottom);
    bottomHorizontalLayout->setObjectName(QStringLiteral("bottomHorizontalLayout"));
    bottomHorizontalLayout->setSpacing(0);
    bottomHorizontalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addWidget(bottom);

    horizontalLayout->addWidget(top, 0, 0, 1, 1);
    // The outer grid has three rows: the page area in row 0, the line in row 1 and the session
    // strip in row 2. The row numbers fix the places, so adding the strip before the line does no
    // harm.
    gridLayout->addLayout(horizontalLayout, 0, 0, 1, 1);

    statusParent = new ResizeWidget(centralWidget);
    statusParent->setObjectName(QStringLiteral("statusParent"));
    // Maximum keeps the strip from growing beyond its size hint, so spare height goes to the
    // expanding parts.
    QSizePolicy strip(QSizePolicy::Preferred, QSizePolicy::Maximum);
    strip.setHorizontalStretch(0);
    strip.setVerticalStretch(0);
    strip.setHeightForWidth(statusParent->sizePolicy().hasHeightForWidth());
    statusParent->setSizePolicy(strip);
    // Equal minimum and maximum heights hold the strip at 60, while its width may range from 0 to
    // 16777215.
    statusParent->setMinimumSize(QSize(0, 60));
    statusParent->setMaximumSize(QSize(16777215, 60));
    gridLayout->addWidget(statusParent, 2, 0, 1, 1);

    line = new QFrame(centralWidget);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    gridLayout->addWidget(line, 1, 0, 1, 1);

    // The window takes ownership of the widget and with it the tree built above.
    document->setCentralWidget(centralWidget);
}

// Deletes nothing itself: the menus made here are children of the bar and the widgets belong to
// the window's central widget, so Qt's parent links free them.
DocumentUi::~DocumentUi() = default;
