/*
 * Checks how a Splitters object moves six graphs among three panes, pane 0 above and panes 1 and 2
 * side by side below. Most tests use the real document window from PanesFixture; BarePanes builds
 * the object on plain widgets where no window is needed. Graphs are moved by populate(), select(),
 * setEnable() or a menu item, and checkPlaces() then compares panes, parents and menu marks. Menu
 * choices also set bits in the statistics, while layout calls leave them alone. The last test
 * feeds pulse samples to the window and measures how much is painted again.
 */
#include "breathpacer.h"
#include "cwidget.h"
#include "documentui.h"
#include "hrgraphcontainer.h"
#include "imagediff.h"
#include "messagecapture.h"
#include "paintspy.h"
#include "panesfixture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "pulsegraphcontainer.h"
#include "splitters.h"
#include "statistics.h"
#include "viewgrab.h"
#include "viewmode.h"

#include <QBoxLayout>
#include <QMenu>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

const QString kHrv = QStringLiteral("HRV");
const QString kAccum = QStringLiteral("Accumulated Coherence");
const QString kAverage = QStringLiteral("Spectrum Average");
const QString kSpectrum = QStringLiteral("Power Spectrum");
const QString kRatio = QStringLiteral("Coherence Ratio");
const QString kPulse = QStringLiteral("Pulse");
// Built from the constants above it, so it has to follow them in this file. Its order is that of
// the menus, since the tests compare it with their item texts.
const QStringList kBottomNames = {kAccum, kAverage, kSpectrum, kRatio, kPulse};
const QStringList kAllNames = QStringList{kHrv} + kBottomNames;

// Gives null when the menu has no such item. checkPlaces() tests for that; callers that trigger
// the result directly rely on the name being there.
QAction *itemOf(QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions())
        if (action->text() == name)
            return action;
    return nullptr;
}

// Keeps the menu's order and repeats, so comparing with kBottomNames also finds a misplaced or
// doubled item.
QStringList texts(const QMenu *menu)
{
    QStringList list;
    for (QAction *action : menu->actions())
        list << action->text();
    return list;
}

// The pop-down item and the View submenu entry of a name, for pane 1 or 2.
struct Entries
{
    QAction *popDown;
    QAction *view;
};

// A pane manager on plain widgets, for what needs no window.
struct BarePanes
{
    BarePanes()
    {
        auto *topLayout = new QVBoxLayout(&top);
        bottom = new QWidget(&top);
        new QHBoxLayout(bottom);
        topLayout->addWidget(bottom);
        pacer = new QWidget(&top);
        marker = new QWidget(&top);
        panes = std::make_unique<Splitters>(&central, &top, bottom, pacer, marker, &left, &right,
                                            &statistics);
        // HRV is registered for pane 0 alone, while each of the other five registers one and the
        // same frame for panes 1 and 2. A graph is thus a single widget that moves between places,
        // which is why choosing the other pane's graph has to swap the two.
        for (const QString &name : kAllNames) {
            auto *frame = new QFrame(&central);
            frames.insert(name, frame);
            if (name == kHrv) {
                panes->addToPool(frame, 0, name, nullptr, Splitters::Wide);
            } else {
                for (int loc : {1, 2})
                    panes->addToPool(frame, loc, name, nullptr,
                                     name == kPulse ? Splitters::Narrow : Splitters::Wide);
            }
        }
    }

    QWidget central;
    QWidget top;
    QWidget *bottom;
    QWidget *pacer;
    QWidget *marker;
    QMenu left;
    QMenu right;
    Statistics statistics;
    QMap<QString, QFrame *> frames;
    // Declared last and so destroyed first, while the widgets, menus and statistics whose
    // addresses it was given still exist.
    std::unique_ptr<Splitters> panes;
};

// Receives what a frame tells its pane.
struct SizeSpy : public Notifiable
{
    void notifyEvent(QEvent *event) override
    {
        if (event->type() == GraphSizeEvent::kType) {
            auto *sizeEvent = static_cast<GraphSizeEvent *>(event);
            events.append(QRect(sizeEvent->position(), sizeEvent->size()));
        }
    }
    QList<QRect> events;
};

} // namespace

class TestSplitters : public QObject
{
    Q_OBJECT
private slots:
    void windowPanes();
    void steps();
    void coherenceRatioFixesRightPane();
    void statisticsBits_data();
    void statisticsBits();
    void userChoicesCountOnly();
    void wrapperOnce();
    void wrapperResize();
    void badInput();
    void menuEntries();
    void pulseScrollRepaintsTheNewestStrip();

private:
    // Each frame in exactly one place, and the menus checked as the panes show.
    static void checkPlaces(Document *window, const char *step);
};

// Checks what has to hold after a change: a shown graph is alone in its pane's client area, no
// graph is in two panes, and a bottom menu marks a shown graph exactly when its own pane shows it.
// With the ratio on the left, its left entries are checked and its right ones are not. A failed
// check returns from this function but not from the caller, which has to ask currentTestFailed()
// if it is to stop.
void TestSplitters::checkPlaces(Document *window, const char *step)
{
    Splitters *s = window->splitters;
    QSet<QFrame *> shown;
    for (int loc = 0; loc < 3; ++loc) {
        const QString name = s->current(loc);
        QFrame *frame = s->pooled(name);
        QVERIFY2(frame, step);
        QVERIFY2(frame->parentWidget() == s->pane(loc)->clientArea(), step);
        QVERIFY2(s->pane(loc)->clientArea()->layout()->count() == 1, step);
        QVERIFY2(!shown.contains(frame), step);
        shown.insert(frame);
        for (int other = 1; other < 3; ++other) {
            // HRV is on neither bottom menu, so a missing entry is passed over here.
            QAction *item = itemOf(s->pane(other)->contentMenu(), name);
            if (item)
                QVERIFY2(item->isChecked() == (other == loc), step);
            QAction *entry = s->menuActions(other).actions.value(name);
            if (entry)
                QVERIFY2(entry->isChecked() == (other == loc), step);
        }
    }
    // The others are parked, or, never shown yet, hidden where they were made.
    for (const QString &name : kAllNames) {
        QFrame *frame = s->pooled(name);
        if (!shown.contains(frame))
            QVERIFY2(frame->parentWidget() == s->parking() ||
                         (frame->parentWidget() == window && frame->isHidden()),
                     qPrintable(QString(step) + " " + name));
    }
}

// Checks the window as it comes up, before a test changes a pane: the order of panes and lines in
// their layouts, the starting graphs and the menus.
void TestSplitters::windowPanes()
{
    PanesFixture f;
    QVERIFY(f.window);
    Splitters *s = f.window->splitters;
    QVERIFY(s);
    DocumentUi *ui = f.window->getUi();

    // Top to bottom: pane 0, the line, the bottom row of pane 1, a line and pane 2.
    QBoxLayout *column = qobject_cast<QBoxLayout *>(ui->top->layout());
    QCOMPARE(column->indexOf(s->pane(0)), 0);
    QCOMPARE(column->indexOf(s->horizontalLine()), 1);
    QCOMPARE(column->indexOf(ui->bottom), 2);
    QCOMPARE(s->horizontalLine()->objectName(), QStringLiteral("horizontalLine"));
    QCOMPARE(s->horizontalLine()->height(), 1);
    QBoxLayout *row = qobject_cast<QBoxLayout *>(ui->bottom->layout());
    QCOMPARE(row->indexOf(s->pane(1)), 0);
    QCOMPARE(row->indexOf(s->verticalLine()), 1);
    QCOMPARE(row->indexOf(s->pane(2)), 2);
    QCOMPARE(s->verticalLine()->width(), 1);
    QVERIFY(ui->bottom->maximumHeight() == 240);

    // After the window's four layouts, its idle session view shows the
    // accumulated coherence left and the coherence ratio right.
    QCOMPARE(s->current(0), kHrv);
    QCOMPARE(s->current(1), kAccum);
    QCOMPARE(s->current(2), kRatio);
    // The wrapper carries the pool name HRV, and the graph inside it is called realHRV. The
    // wrapper reports to pane 0, so the inner graph has no listener of its own.
    QCOMPARE(s->wrapper()->objectName(), kHrv);
    QCOMPARE(f.window->hrGraph->objectName(), QStringLiteral("realHRV"));
    QCOMPARE(s->wrapper()->layout()->objectName(), QStringLiteral("topPlusPacerLayout"));
    QCOMPARE(s->wrapper()->layout()->indexOf(f.window->hrGraph), 0);
    QCOMPARE(s->wrapper()->layout()->indexOf(f.window->breathPacer), 2);
    QCOMPARE(s->wrapper()->layout()->indexOf(f.window->breathMarker), 3);
    QCOMPARE(f.window->hrGraph->notifiable(), nullptr);
    QCOMPARE(s->wrapper()->notifiable(), s->pane(0));
    checkPlaces(f.window, "window");

    // Both bottom menus list the five graphs; the average is greyed out.
    QCOMPARE(texts(ui->viewMenu.actions.bottomLeft), kBottomNames);
    QCOMPARE(texts(ui->viewMenu.actions.bottomRight), kBottomNames);
    for (int loc : {1, 2}) {
        QCOMPARE(texts(s->pane(loc)->contentMenu()), kBottomNames);
        for (const QString &name : kBottomNames) {
            QCOMPARE(itemOf(s->pane(loc)->contentMenu(), name)->isEnabled(), name != kAverage);
            QCOMPARE(s->menuActions(loc).actions.value(name)->isEnabled(), name != kAverage);
        }
        QCOMPARE(s->isWide(loc, kPulse), false);
        QCOMPARE(s->isWide(loc, kAccum), true);
    }
    QVERIFY(s->menuActions(0).actions.isEmpty());
    // Pulse below the panes' black lines, in white frames.
    const QImage image = f.window->grab().toImage();
    // The points are in widget coordinates but the image is in device pixels, so they are scaled:
    // at a pixel ratio of 2, x 100 becomes 200.
    const QPoint onLine = s->horizontalLine()->mapTo(f.window, QPoint(100, 0));
    QCOMPARE(image.pixelColor(onLine * image.devicePixelRatio()), QColor(Qt::black));
    const QPoint onVertical = s->verticalLine()->mapTo(f.window, QPoint(0, 100));
    QCOMPARE(image.pixelColor(onVertical * image.devicePixelRatio()), QColor(Qt::black));
}

// Runs a table of changes on one window. Each step starts from the panes that the one before left
// behind, so moving or removing a step means working out the expected graphs of the later ones
// again.
void TestSplitters::steps()
{
    PanesFixture f;
    QVERIFY(f.window);
    Splitters *s = f.window->splitters;
    DocumentUi *ui = f.window->getUi();
    QMenu *viewLeft = ui->viewMenu.actions.bottomLeft;
    QMenu *viewRight = ui->viewMenu.actions.bottomRight;
    const auto popDown = [s](int loc, const QString &name) {
        itemOf(s->pane(loc)->contentMenu(), name)->trigger();
    };
    // The four states come in the order left pop-down, left View, right pop-down, right View.
    const auto enabledBelow = [s](const QString &name) {
        QList<bool> states;
        for (int loc : {1, 2})
            states << itemOf(s->pane(loc)->contentMenu(), name)->isEnabled()
                   << s->menuActions(loc).actions.value(name)->isEnabled();
        return states;
    };
    const QList<bool> on = {true, true, true, true};
    const QList<bool> off = {false, false, false, false};
    // Taken before the first step and compared later: putting other graphs on the right must leave
    // the pane's size limits as they were.
    const QSize rightMin = s->pane(2)->minimumSize();
    const QSize rightMax = s->pane(2)->maximumSize();
    // The steps start from Pulse left and the spectrum average right.
    s->populate(kHrv, kPulse, kAverage);

    // act makes the change, current lists the graphs expected in panes 0, 1 and 2, and check looks
    // at what is particular to the step.
    struct Step
    {
        const char *what;
        std::function<void()> act;
        QStringList current;
        std::function<void()> check;
    };
    // The swap step starts with Pulse left and the ratio right; choosing the ratio on the left
    // sends Pulse to the right. The last two steps mirror each other: disabling the average puts
    // the spectrum into the pane that showed it, and enabling it puts the average back where the
    // spectrum is.
    const QList<Step> table = {
        {"right pane from the View menu",
         [&] { itemOf(viewRight, kRatio)->trigger(); },
         {kHrv, kPulse, kRatio},
         [&] {
             QVERIFY(itemOf(viewRight, kRatio)->isChecked());
             QVERIFY(!itemOf(viewRight, kAverage)->isChecked());
         }},
        {"left takes the right graph: swap",
         [&] { popDown(1, kRatio); },
         {kHrv, kRatio, kPulse},
         [&] {
             QVERIFY(itemOf(viewLeft, kRatio)->isChecked());
             QVERIFY(itemOf(viewRight, kPulse)->isChecked());
             QVERIFY(!itemOf(viewLeft, kPulse)->isChecked());
             QVERIFY(!itemOf(viewRight, kRatio)->isChecked());
             // The graphs change places, not the panes: pane 2 is still last in the row.
             QCOMPARE(qobject_cast<QBoxLayout *>(ui->bottom->layout())->indexOf(s->pane(2)), 2);
             QVERIFY(saveScreenshot(f.window->grab().toImage(),
                                    QStringLiteral("panes-after-swap.png")));
         }},
        {"top takes another graph",
         [&] { s->select(0, kAccum); },
         {kAccum, kRatio, kPulse},
         [&] {
             // While the graph is on top, its pop-down items are off in both bottom panes and its
             // View entries stay on.
             QCOMPARE(enabledBelow(kAccum), QList<bool>({false, true, false, true}));
         }},
        {"top back to HRV",
         [&] { s->select(0, kHrv); },
         {kHrv, kRatio, kPulse},
         [&] {
             // Only the pop-down items follow the top pane; the View entries stay.
             QCOMPARE(enabledBelow(kAccum), on);
         }},
        {"HRV alone parks the bottom row",
         [&] { s->populate(kHrv, QString(), QString()); },
         {kHrv, kRatio, kPulse},
         [&] {
             // Parking the row leaves the contents of its panes alone, which is why this step
             // still expects the ratio and Pulse from current().
             QCOMPARE(ui->bottom->parentWidget(), s->parking());
             QVERIFY(!ui->bottom->isVisibleTo(f.window));
         }},
        {"a bottom name brings the row back, left unchanged",
         [&] { s->populate(kHrv, QStringLiteral("unchanged"), kAccum); },
         {kHrv, kRatio, kAccum},
         [&] {
             QCOMPARE(ui->bottom->parentWidget(), ui->top);
             QCOMPARE(qobject_cast<QBoxLayout *>(ui->top->layout())->indexOf(ui->bottom), 2);
             QVERIFY(ui->bottom->isVisibleTo(f.window));
         }},
        {"HRV full screen: populate does nothing",
         [&] {
             // Without the flag, the first call would put Pulse on the left and the second would
             // put the ratio on top. The flag is cleared at the end because the following steps
             // need populate() to work; the calls skipped meanwhile are not made up for.
             f.app.preferences()->set(PrefStrings::HRV_FULL_SCREEN_FLAG, true);
             s->populate(kHrv, kPulse, QString());
             s->populate(kRatio, QString(), QString());
             f.app.preferences()->set(PrefStrings::HRV_FULL_SCREEN_FLAG, false);
         },
         {kHrv, kRatio, kAccum},
         [&] { QCOMPARE(ui->bottom->parentWidget(), ui->top); }},
        {"the top graph shown below: bottom panes first",
         [&] { s->populate(kRatio, kPulse, kSpectrum); },
         {kRatio, kPulse, kSpectrum},
         [&] {
             // The ratio was in the left pane before this step, so Pulse has to take that pane
             // before the ratio can go on top.
             QCOMPARE(itemOf(s->pane(1)->contentMenu(), kRatio)->isEnabled(), false);
             QCOMPARE(itemOf(s->pane(2)->contentMenu(), kRatio)->isEnabled(), false);
             QCOMPARE(s->wrapper()->parentWidget(), s->parking());
             QCOMPARE(s->pane(2)->minimumSize(), rightMin);
             QCOMPARE(s->pane(2)->maximumSize(), rightMax);
         }},
        {"HRV back on top",
         [&] { s->populate(kHrv, QStringLiteral("unchanged"), QStringLiteral("unchanged")); },
         {kHrv, kPulse, kSpectrum},
         [&] { QCOMPARE(itemOf(s->pane(1)->contentMenu(), kRatio)->isEnabled(), true); }},
        {"right shows the average",
         [&] { s->select(2, kAverage); },
         {kHrv, kPulse, kAverage},
         [] {}},
        {"average disabled: switched, then greyed",
         [&] { s->setEnable(kAverage, false, kSpectrum); },
         {kHrv, kPulse, kSpectrum},
         [&] { QCOMPARE(enabledBelow(kAverage), off); }},
        {"average enabled: it takes the spectrum's pane again",
         [&] { s->setEnable(kAverage, true, kSpectrum); },
         {kHrv, kPulse, kAverage},
         [&] { QCOMPARE(enabledBelow(kAverage), on); }},
    };

    for (const Step &step : table) {
        step.act();
        for (int loc = 0; loc < 3; ++loc)
            QVERIFY2(s->current(loc) == step.current.at(loc),
                     qPrintable(QStringLiteral("%1: pane %2 shows %3")
                                    .arg(QLatin1String(step.what))
                                    .arg(loc)
                                    .arg(s->current(loc))));
        // A failure inside the lambda ends the lambda alone, so the loop has to ask for it; QFAIL
        // then adds which step it was.
        step.check();
        if (QTest::currentTestFailed())
            QFAIL(step.what);
        checkPlaces(f.window, step.what);
        if (QTest::currentTestFailed())
            return;
    }
}

// The right pane's size is free until the coherence ratio is put there, which fixes it at 310 x
// 240. The limit stays when Pulse replaces the ratio.
void TestSplitters::coherenceRatioFixesRightPane()
{
    BarePanes bare;
    Splitters *s = bare.panes.get();
    const QSize freeMax = s->pane(2)->maximumSize();
    s->populate(kHrv, kAccum, kSpectrum);
    QCOMPARE(s->pane(2)->maximumSize(), freeMax);
    s->populate(kHrv, kAccum, kRatio);
    QCOMPARE(s->pane(2)->minimumSize(), QSize(310, 240));
    QCOMPARE(s->pane(2)->maximumSize(), QSize(310, 240));
    s->populate(kHrv, kAccum, kPulse);
    QCOMPARE(s->current(2), kPulse);
    QCOMPARE(s->pane(2)->maximumSize(), QSize(310, 240));
    QCOMPARE(bare.statistics.graphFlags(), 0u);
}

void TestSplitters::statisticsBits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("bit");
    // Each bottom graph has a bit of its own, so the flags of several choices can be combined. HRV
    // and a name outside the pool have none and leave the flags at 0.
    QTest::newRow("accumulated") << kAccum << 0x01u;
    QTest::newRow("average") << kAverage << 0x02u;
    QTest::newRow("spectrum") << kSpectrum << 0x04u;
    QTest::newRow("ratio") << kRatio << 0x08u;
    QTest::newRow("pulse") << kPulse << 0x10u;
    QTest::newRow("HRV") << kHrv << 0u;
    QTest::newRow("unknown") << QStringLiteral("Mandala") << 0u;
}

void TestSplitters::statisticsBits()
{
    QFETCH(QString, name);
    QFETCH(uint, bit);
    BarePanes bare;
    bare.panes->setStatistics(name);
    QCOMPARE(bare.statistics.graphFlags(), quint32(bit));
    // The bit is set and not added: adding 0x01 twice would give 0x02, the bit of the average.
    bare.panes->setStatistics(name);
    QCOMPARE(bare.statistics.graphFlags(), quint32(bit));
}

void TestSplitters::userChoicesCountOnly()
{
    PanesFixture f;
    QVERIFY(f.window);
    Splitters *s = f.window->splitters;
    Statistics &statistics = f.window->getDocumentController()->statistics();
    // The window's own layouts are not the user's choices.
    QCOMPARE(statistics.graphFlags(), 0u);
    // These calls change the panes as a menu would but leave the flags alone. Triggering a menu
    // item is what counts: Pulse gives 0x10, and the accumulated coherence after it 0x10 | 0x01 =
    // 0x11.
    s->populate(kHrv, kRatio, kAccum);
    s->select(1, kSpectrum);
    QCOMPARE(statistics.graphFlags(), 0u);

    itemOf(s->pane(2)->contentMenu(), kPulse)->trigger();
    QCOMPARE(statistics.graphFlags(), 0x10u);
    itemOf(f.window->getUi()->viewMenu.actions.bottomLeft, kAccum)->trigger();
    QCOMPARE(statistics.graphFlags(), 0x11u);
    // The bottom menus have no HRV item, so an action with that text is handed straight to the
    // handler.
    QAction hrv(kHrv);
    s->onSelection(&hrv, 0);
    QCOMPARE(statistics.graphFlags(), 0x11u);
    QCOMPARE(s->current(0), kHrv);
}

// Registering HRV a second time must neither build a second wrapper nor take over the new frame.
// The frame keeps no parent, so the unique_ptr is still its owner.
void TestSplitters::wrapperOnce()
{
    PanesFixture f;
    QVERIFY(f.window);
    Splitters *s = f.window->splitters;
    X *wrapper = s->wrapper();
    auto frame = std::make_unique<QFrame>();
    s->addToPool(frame.get(), 0, kHrv, nullptr, Splitters::Wide);
    QCOMPARE(s->wrapper(), wrapper);
    QCOMPARE(s->pooled(kHrv), wrapper);
    QCOMPARE(f.window->findChildren<X *>().size(), 1);
    QCOMPARE(frame->parentWidget(), nullptr);
    QCOMPARE(wrapper->customWidget(), nullptr);

    // A second registration for a bottom pane adds no second item.
    s->addToPool(f.window->pulseGraph, 1, kPulse, nullptr, Splitters::Narrow);
    QCOMPARE(texts(s->pane(1)->contentMenu()), kBottomNames);
    QCOMPARE(texts(f.window->getUi()->viewMenu.actions.bottomLeft), kBottomNames);
}

void TestSplitters::wrapperResize()
{
    PanesFixture f;
    QVERIFY(f.window);
    X *wrapper = f.window->splitters->wrapper();
    CWidget *top = f.window->splitters->pane(0);
    // Takes the place of pane 0 as the wrapper's listener. It is destroyed before the window, so
    // the wrapper is given back to its pane further down.
    SizeSpy spy;
    wrapper->setNotifiable(&spy);
    wrapper->resize(700, 420);
    QCOMPARE(spy.events, QList<QRect>({QRect(0, 0, 700, 420)}));
    QCOMPARE(f.window->breathPacer->height(), 420);
    QCOMPARE(f.window->breathMarker->height(), 420);
    QCOMPARE(f.window->breathPacer->width(), 59);

    // Through its own pane: the pane learns the wrapper's size.
    wrapper->setNotifiable(top);
    f.window->resize(1250, 900);
    // The wrapper was left 700 px wide, so a width above 1000 shows that the window's layout has
    // reached it.
    QVERIFY(QTest::qWaitFor([&] { return wrapper->width() > 1000; }));
    QCOMPARE(top->clientSize(), wrapper->size());
    QCOMPARE(top->titlePosition(), QPoint(0, 0));
}

// Sends pane numbers outside 0 to 2 and an unknown name to the pane calls. Each call must log
// exactly one warning and leave the shown graphs, the frames' parents and the left menus as they
// were.
void TestSplitters::badInput()
{
    PanesFixture f;
    QVERIFY(f.window);
    Splitters *s = f.window->splitters;
    const QStringList before = {s->current(0), s->current(1), s->current(2)};
    QMap<QString, QWidget *> parents;
    for (const QString &name : kAllNames)
        parents.insert(name, s->pooled(name)->parentWidget());
    const QStringList leftItems = texts(s->pane(1)->contentMenu());
    const QStringList leftView = texts(f.window->getUi()->viewMenu.actions.bottomLeft);

    const QList<std::function<void()>> calls = {
        [&] { s->select(3, kPulse); },
        [&] { s->select(-1, kPulse); },
        [&] { s->select(1, QStringLiteral("Mandala")); },
        [&] { s->insertIntoCWidget(kAccum, 3); },
        [&] { s->insertIntoCWidget(QStringLiteral("Mandala"), 2); },
        [&] { s->removeFromPool(3, kPulse); },
        [&] { s->removeFromPool(1, QStringLiteral("Mandala")); },
    };
    for (int i = 0; i < calls.size(); ++i) {
        // A new capture for each call keeps the count at 1 instead of letting it add up over the
        // seven calls.
        KyTest::MessageCapture capture;
        calls.at(i)();
        QVERIFY2(capture.count(QtWarningMsg) == 1, qPrintable(QString::number(i)));
        QCOMPARE(QStringList({s->current(0), s->current(1), s->current(2)}), before);
        for (const QString &name : kAllNames)
            QCOMPARE(s->pooled(name)->parentWidget(), parents.value(name));
        QCOMPARE(texts(s->pane(1)->contentMenu()), leftItems);
        QCOMPARE(texts(f.window->getUi()->viewMenu.actions.bottomLeft), leftView);
    }
    checkPlaces(f.window, "bad input");

    // An entry of another menu is no pane's choice.
    QMenu elsewhere;
    // Its text is a valid graph name, so the foreign menu alone must make onMenuSelect() ignore
    // it.
    QAction *stray = elsewhere.addAction(kAccum);
    connect(stray, &QAction::triggered, s, &Splitters::onMenuSelect);
    stray->trigger();
    QCOMPARE(QStringList({s->current(0), s->current(1), s->current(2)}), before);
    // The accumulated coherence is on the left from the start, so the panes could look unchanged
    // even if the choice had been accepted; the flags would then show 0x01.
    QCOMPARE(f.window->getDocumentController()->statistics().graphFlags(), 0u);
}

void TestSplitters::menuEntries()
{
    PanesFixture f;
    QVERIFY(f.window);
    Splitters *s = f.window->splitters;
    QMenu *viewLeft = f.window->getUi()->viewMenu.actions.bottomLeft;

    // Removing from the pool takes the graph out of both menus of that pane
    // only; the frame stays selectable.
    s->removeFromPool(1, kSpectrum);
    QStringList expected = kBottomNames;
    expected.removeAll(kSpectrum);
    QCOMPARE(texts(s->pane(1)->contentMenu()), expected);
    QCOMPARE(texts(viewLeft), expected);
    QCOMPARE(texts(s->pane(2)->contentMenu()), kBottomNames);
    s->removeFromPool(1, kSpectrum);
    QCOMPARE(texts(s->pane(1)->contentMenu()), expected);
    QCOMPARE(texts(viewLeft), expected);
    // Taking a graph off the menus does not take its frame away, so select() still finds it by
    // name.
    s->select(1, kSpectrum);
    QCOMPARE(s->current(1), kSpectrum);

    // The entry records on their own: a second removal equals the first, an
    // unknown name makes no entry.
    QMenu menu;
    Splitters::Actions actions;
    actions.owner = s;
    QString pulse = kPulse;
    QString ratio = kRatio;
    QString unknown = QStringLiteral("Mandala");
    for (QString *name : {&pulse, &ratio}) {
        QAction *action = menu.addAction(*name);
        action->setCheckable(true);
        actions.actions.insert(*name, action);
    }
    // The item in the menu and the entry in the record have to go together, so both are compared
    // after the removal.
    actions.removeFromMenu(&menu, pulse);
    QCOMPARE(texts(&menu), QStringList({kRatio}));
    QCOMPARE(actions.actions.keys(), QStringList({kRatio}));
    actions.removeFromMenu(&menu, pulse);
    QCOMPARE(texts(&menu), QStringList({kRatio}));
    QCOMPARE(actions.actions.keys(), QStringList({kRatio}));
    // Looking up a missing key with the operator[] of a Qt map would insert an empty entry, so the
    // size is checked after the call with the unknown name.
    actions.setChecked(unknown, true);
    QCOMPARE(actions.actions.size(), 1);
    QVERIFY(!actions.actions.contains(unknown));
    actions.setChecked(ratio, true);
    QVERIFY(actions.actions.value(ratio)->isChecked());
    actions.setEnabled(ratio, false);
    QVERIFY(!actions.actions.value(ratio)->isEnabled());
    actions.setEnabled(unknown, false);
    QCOMPARE(actions.actions.size(), 1);
}

// While a recording runs, each pulse batch scrolls the Pulse pane of the
// window: what is painted again is the strip that comes into sight with the
// newest segment, and what stands over the view (its title, the pane's
// button), not a band across the pane under its title bar; and the scroll
// bar, not what lies beneath it. The window then shows what a fresh drawing
// of the pane shows.
void TestSplitters::pulseScrollRepaintsTheNewestStrip()
{
    PanesFixture f;
    QVERIFY(f.window);
    Document *window = f.window;
    window->resize(1200, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Splitters *s = window->splitters;
    QAction *choice = s->menuActions(2).actions.value(QStringLiteral("Pulse"));
    QVERIFY(choice);
    choice->trigger();
    QCOMPARE(s->current(2), QStringLiteral("Pulse"));
    PulseGraphContainer *graph = window->pulseGraph;
    QVERIFY(graph->isVisible());
    Viewmode mode;
    mode.turnOnRecording();
    graph->onIbiReady(mode);

    // Batches of 30 samples at 256 Hz, as the sensor sends them.
    int sample = 0;
    // Each sample is a pair of time in ms and value: sample 30 is at 30 / 256 s, so its pair
    // starts with 1117, and the values swing between 80 and 920. QByteArray copies the local
    // array. Events are processed after each batch so that its repaint is done before the next
    // one; otherwise several could merge into one paint.
    const auto batch = [&] {
        qint32 pairs[60];
        for (int n = 0; n < 30; ++n, ++sample) {
            const double t = sample / 256.0;
            pairs[2 * n] = qint32(1000 + std::lround(t * 1000));
            pairs[2 * n + 1] = qint32(std::lround(500 + 420 * std::sin(2 * M_PI * 1.1 * t)));
        }
        graph->onPpg(QByteArray(reinterpret_cast<const char *>(pairs), sizeof pairs), false);
        QCoreApplication::processEvents();
    };
    // Twelve seconds fill the view.
    while (sample < 12 * 256)
        batch();

    // The spies start once the view is full, so the paints counted come from scrolling and not
    // from the filling. In a scroll area the contents are painted on the viewport.
    QWidget *viewport = graph->pulse->viewport();
    KyTest::PaintSpy spy(viewport);
    // The scroll bar's slider moves too; the bar paints all of itself, and
    // what lies beneath it (the pane, the window) is not painted first.
    KyTest::PaintSpy beneath(graph);
    const int batches = 60;
    for (int i = 0; i < batches; ++i)
        batch();
    QCOMPARE(spy.paints, batches);
    QCOMPARE(beneath.pixels, 0);
    // A batch moves the curve by 30 / 256 s at 80 px a second, 9.4 px; the
    // newest segment reaches back a few pixels more.
    const QSize covering = graph->titleRect().size();
    const QSize button = s->pane(2)->popDownButton()->size();
    // The strip may be up to 40 px wide, against 9.4 px of movement, over the viewport's full
    // height; the title and the button are allowed in full.
    const double bound = 40.0 * viewport->height() + covering.width() * covering.height() +
                         button.width() * button.height();
    const double perBatch = double(spy.pixels) / batches;
    QVERIFY2(perBatch < bound,
             qPrintable(QStringLiteral("%1 px a batch, bound %2").arg(perBatch).arg(bound)));

    const QImage shown = ViewGrab::shown(*graph);
    const QImage fresh = ViewGrab::drawnAfresh(*graph);
    QCOMPARE(shown.size(), fresh.size());
    // An antialiased line drawn in pieces, each inside its own clip, differs
    // from the line drawn at once by some levels of grey at a few pixels
    // where a piece's edge cut it; a part missed or left over differs by far
    // more, over many pixels.
    const auto [worst, apart] = KyTest::imageDifference(shown, fresh);
    // Counts the darker pixels of the fresh drawing as a measure of how much there is to compare.
    // The allowance below grows with it: 2000 such pixels let 100 differ.
    int ink = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x)
            ink += qGray(fresh.pixel(x, y)) < 200 ? 1 : 0;
    // Two blank drawings would be equal, so there must be something drawn. This also keeps the
    // allowance at 10 pixels or more.
    QVERIFY(ink > 200);
    QVERIFY2(worst <= 64 && apart <= ink / 20,
             qPrintable(QStringLiteral("%1 pixels up to %2 levels apart").arg(apart).arg(worst)));
}

// QTEST_MAIN creates the application object, which widgets need to exist first. The constants at
// the top of the file can be made before it because they are plain strings and lists.
QTEST_MAIN(TestSplitters)
#include "tst_splitters.moc"
