#pragma once

#include "dialogresponder.h"
#include "documentwindow.h"
#include "nubo.h"
#include "progress.h"
#include "progresshoststandin.h"
#include "testenvironment.h"
#include "viewmode.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QWidget>

#include <memory>

class DocumentController;
class MyGraphicsScene;
class PreferencesModel;

// A cloud client whose service state and sync pass the test sets.
class ScriptedCloud : public Nubo
{
    Q_OBJECT
public:
    using Nubo::Nubo;
    bool isSyncing() const override { return syncing; }
    void onHousekeeping() override { ++housekeepingSteps; }
    void setReachable(bool reachable)
    {
        setServerStatus(reachable ? ServerAvailable : ServerUnavailable);
    }

    bool syncing = false;
    int housekeepingSteps = 0;
};

// The document window as the progress page sees it: it builds the page
// over a fresh scene as the window does, and records what the page asks
// of it.
class PageHost : public QWidget, public KyTest::ProgressHostStandIn, public DocumentWindow
{
    Q_OBJECT
public:
    PageHost();
    void attach(DocumentController *controller);
    ~PageHost() override;

    // Deletes the page and its scene and builds them again.
    Progress *build(bool newestFirst);
    void drop();

    QWidget *windowWidget() override { return this; }
    Viewmode *getViewmode() override { return &mode; }
    void toggleProgressDateOrder() override;

    // DocumentWindow: what the controller reaches of its window.
    Document *document() override { return nullptr; }
    void info(const QString &, bool) override {}
    void sessionRequest(const SessionId &, bool) override {}
    Progress *progress() override { return page; }
    MandalaControl *mandala() override { return nullptr; }
    void onWebkitContent() override {}
    void connectClipboardCommands(QObject *receiver, std::function<void()> copy,
                                  std::function<void()> paste) override
    {
        connect(this, &PageHost::copy, receiver, std::move(copy));
        connect(this, &PageHost::paste, receiver, std::move(paste));
    }
    void replaySession() override {}
    void resetLayout() override {}
    void addJournal() override {}
    void openJournal(const SessionId &, bool) override {}

    ScriptedCloud *cloud = nullptr;
    Viewmode mode;
    Progress *page = nullptr;
    MyGraphicsScene *scene = nullptr;
    bool newestFirst = true;

signals:
    void copy();
    void paste();
};

// One database file with users and stored sessions, its controller, and the
// window stand-in that shows its progress page, with a settings store for
// the users' tokens and a responder for the questions.
class ProgressFixture
{
public:
    enum Kind
    {
        Local,
        Cloud,
        CloudWithToken,
        CloudReadOnly,
    };
    struct Figures
    {
        float medium = 30;
        float high = 20;
        int achievement = 40;
        float coherence = 2.0f;
        int level = 2;
    };

    ProgressFixture();
    ~ProgressFixture();

    UserId addUser(const QString &first, const QString &last, Kind kind = Local);
    // Stored sessions one day apart from `start`, oldest first; `figures`
    // gives each session's figures in turn (the last one repeats).
    QList<SessionId> addSessions(const UserId &user, int count, const QList<Figures> &figures = {},
                                 qint64 start = 1700000000);
    // Reloads the summary cache from the file, makes the user current and
    // builds the page in a shown window of this size.
    Progress *show(const UserId &current, QSize size = QSize(1100, 690), bool newestFirst = true);
    void makeCurrent(const UserId &user);

    DocumentController *controller() const { return m_controller.get(); }
    QString path() const { return m_dir.filePath(QStringLiteral("progress.kydb")); }
    QString sqlite(const QString &sql) const;

    // The view's viewport as painted, and a scene point on it.
    static QImage grabChart(ProgressView *view);
    static QPoint onViewport(ProgressView *view, QPointF scenePoint);
    // Clicks the chart at a scene point.
    static void click(ProgressView *view, QPointF scenePoint,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static bool near(QRgb pixel, const QColor &colour, int tolerance);
    static void saveScreenshot(QWidget *widget, const QString &name);

    KyTest::ScratchDir m_dir;
    std::unique_ptr<PreferencesModel> m_prefs;
    std::unique_ptr<DocumentController> m_controller;
    std::unique_ptr<PageHost> host;
    KyTest::DialogResponder responder;
};
