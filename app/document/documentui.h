#pragma once

#include <QObject>

class Document;
class FileMenu;
class HelpMenu;
class KyMenuAction;
class KyronaMenu;
class QAction;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QMainWindow;
class QMenu;
class QMenuBar;
class QVBoxLayout;
class QWidget;
class ResizeWidget;

// The document's own File entries, appended to the window's File menu.
struct DocFileMenu
{
    DocFileMenu(QMainWindow *window, QMenu *fileMenu, QAction *quit);

    QMenu *menu;
    struct Actions
    {
        KyMenuAction *closeDatabase;
        KyMenuAction *saveAs;
        KyMenuAction *syncKyrona2;
        KyMenuAction *exportSessions;
        KyMenuAction *print;
        QAction *quit;
    } actions;
};

// Edit, User, View and Run are each inserted in front of Help, so the bar
// reads File, Edit, User, View, Run, Help whatever order they are built in.
struct EditMenu
{
    EditMenu(QMenuBar *bar, QMainWindow *window, QMenu *help);

    QMenu *menu;
    struct Actions
    {
        KyMenuAction *cut;
        KyMenuAction *copy;
        KyMenuAction *paste;
        KyMenuAction *selectAll;
        KyMenuAction *deleteSession;
        // Reached only by number; never shown in a menu.
        KyMenuAction *breathTimeForKy2;
    } actions;
};

struct UserMenu
{
    UserMenu(QMenuBar *bar, QMainWindow *window, QMenu *help);

    QMenu *menu;
    struct Actions
    {
        KyMenuAction *newUser;
        QMenu *select;
        QMenu *deleteUser;
        QMenu *edit;
    } actions;
};

struct ViewMenu
{
    ViewMenu(QMenuBar *bar, QMainWindow *window, QMenu *help);

    QMenu *menu;
    struct Actions
    {
        KyMenuAction *inspector;
        KyMenuAction *annotations;
        KyMenuAction *breathPacer;
        KyMenuAction *progress;
        KyMenuAction *session;
        KyMenuAction *assessment;
        KyMenuAction *nubeta;
        KyMenuAction *journal;
        KyMenuAction *zidezuz;
        QMenu *games;
        struct Where
        {
            KyMenuAction *central;
            KyMenuAction *separate;
        } where;
        KyMenuAction *hrvScale;
        KyMenuAction *hrvFullScreen;
        KyMenuAction *compressHRVTimeScale;
        KyMenuAction *library;
        KyMenuAction *databaseFolder;
        KyMenuAction *mediaFolder;
        QMenu *bottomLeft;
        QMenu *bottomRight;
        KyMenuAction *resetLayout;
    } actions;
};

struct RunMenu
{
    RunMenu(QMenuBar *bar, QMainWindow *window, QMenu *help);

    QMenu *menu;
    struct Actions
    {
        KyMenuAction *startSession;
        KyMenuAction *replay;
        KyMenuAction *stop;
    } actions;
};

// The menus of one document window and its central widget tree, into which
// the window places its graphs, pages and session strip.
class DocumentUi : public QObject
{
    Q_OBJECT
public:
    DocumentUi(QMenuBar *bar, Document *document);
    ~DocumentUi() override;

    Document *document;
    QMenuBar *menuBar;
    HelpMenu *helpMenu;
    QMenu *helpQMenu;
    FileMenu *fileMenu;
    QMenu *fileQMenu;
    KyronaMenu *kyronaMenu;
    QMenu *kyronaQMenu;
    DocFileMenu docFileMenu;
    EditMenu editMenu;
    UserMenu userMenu;
    ViewMenu viewMenu;
    RunMenu runMenu;

    QWidget *centralWidget;
    QGridLayout *gridLayout;
    QWidget *top;
    QGridLayout *horizontalLayout;
    QVBoxLayout *verticalLayout;
    QWidget *bottom;
    QHBoxLayout *bottomHorizontalLayout;
    ResizeWidget *statusParent;
    QFrame *line;

private:
    void connectActions();
};
