/*
 * Builds a document window, with or without a stored session, brings it to a given size and state,
 * and measures what is drawn. Two kinds of measurement are used: TextFit and PaintRecord return
 * lists of problems that must be empty, while other tests grab widgets as images or map scene
 * coordinates and check them directly. The Window helper does the common setup, and sizeOf() turns
 * a row's size name into pixels. The font set in initTestCase() applies to every window, so the
 * results depend on it. Screenshots are written along the way, but no check reads them.
 */
#include "bigcoherencebars.h"
#include "document.h"
#include "documentfixture.h"
#include "documentui.h"
#include "fonts.h"
#include "highdpi.h"
#include "hrgraphcontainer.h"
#include "hrv.h"
#include "inspector.h"
#include "inspectorlabels.h"
#include "journal.h"
#include "legend.h"
#include "nativewidget.h"
#include "paintrecord.h"
#include "placementcheck.h"
#include "preferences.h"
#include "signalwait.h"
#include "splitters.h"
#include "statusandcontrol.h"
#include "storedsessionfixture.h"
#include "testenvironment.h"
#include "textfit.h"
#include "ui_statusandcontrol.h"
#include "usermodel.h"
#include "viewgraphtool.h"
#include "zidezuzgraph.h"

#include <QDir>
#include <QGraphicsPathItem>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

// Every text of the document window can be read at the window's minimum
// size, its default size and a maximized one on a 1600 x 1000 screen, with
// and without a stored session in view, whatever the lower panes show: the
// widgets' texts fit their rectangles, painted texts stay in their widgets
// and clear of each other, and the graphs' curves stay in their plots.
class TstReadable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stripShares_data();
    void stripShares();
    void ratioScale_data();
    void ratioScale();
    void inspectorPill_data();
    void inspectorPill();
    void walk_data();
    void walk();
    void dialogWalk_data();
    void dialogWalk();
    void dialogsOpenOverTheWindow_data();
    void dialogsOpenOverTheWindow();
    void windowMovedOnScreen();
    void mandalaGraphsOnTheDarkWindow();
    void hrvTraceStaysOnItsScale_data();
    void hrvTraceStaysOnItsScale();
    void hrvScaleMeetsItsGrid_data();
    void hrvScaleMeetsItsGrid();
};

namespace {

using TextFit::kMaximized;

// One test's window with everything behind it. A failed setup leaves the window pointer null, so
// each test checks that pointer before it goes on.
struct Window
{
    explicit Window(bool stored)
    {
        const QString path = fixture.databaseWithOneUser();
        if (stored) {
            // The callback fills the session in before it is written, and the id that comes back
            // is used below to bring the session into view.
            session = KyTest::storeSession(path, [](Session &s) {
                KyTest::fillSession(s, {600, 1200, 120, 640, true, 1700000000});
                s.tags = {{95.0, QStringLiteral("Deep breath"), QStringLiteral("eyes closed")}};
            });
            // Returning here leaves the window null, so a session that could not be stored shows
            // up as a failed check in the test.
            if (session.isNull())
                return;
        }
        window = fixture.open(path);
        if (!window)
            return;
        // The database holds a single user, at index 0, who is made current before the session is
        // brought into view.
        window->getUserModel()->setCurrentIdx(0);
        if (stored) {
            // The order matters: the view mode and the session in view come first, and the replay
            // then draws that session.
            window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, session);
            window->setSessionInView(session);
            // Drawn whole, as choosing it in the inspector draws it.
            window->replaySession(Document::ReplayDrawAll);
            KyTest::waitUntil([this] { return !window->controller.compressedHRV(); }, 1000);
        }
        // Taken once the setup is over and before any test resizes the window, so it is the size
        // the window opened with.
        defaultSize = window->size();
    }

    // Tests call this and not the window's own resize, so that the layout has settled before
    // anything is measured or grabbed.
    void resize(const QSize &size)
    {
        window->resize(size);
        QApplication::processEvents();
        // Panes lay themselves out a millisecond after a resize.
        QTest::qWait(20);
    }

    DocumentFixture fixture;
    SessionId session;
    Document *window = nullptr;
    QSize defaultSize;
};

// The result of saving is ignored: a picture that cannot be written does not fail a test.
void saveScreenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    widget->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// Any name other than "minimum" and "maximized" gives the default size. "maximized" is a fixed
// size applied by an ordinary resize; the window state itself stays as it is.
QSize sizeOf(const Window &w, const QString &which)
{
    if (which == QLatin1String("minimum"))
        return w.window->minimumSize();
    if (which == QLatin1String("maximized"))
        return kMaximized;
    return w.defaultSize;
}

} // namespace

// Runs once before the tests. If the home directory is not isolated the check fails, and Qt Test
// then runs none of the tests, which keeps them away from a user's real settings.
void TstReadable::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    // As the program does at start-up.
    Fonts::installSubstitutes();
    // The offscreen platform's default font is fontconfig's 12 pt; on X11
    // without a desktop's settings it is the generic theme's, as users see it.
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
}

void TstReadable::stripShares_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("all low") << 0;
    QTest::newRow("all medium") << 1;
    QTest::newRow("all high") << 2;
}

// Gives one level the whole share, so that its label shows "100%", the longest text a share can
// have, and then looks for cut texts in the strip.
void TstReadable::stripShares()
{
    QFETCH(int, level);
    Window w(false);
    QVERIFY(w.window);
    StatusAndControl *strip = w.window->statusAndControl;
    // Both scores carry the same level and only the last argument differs, so no other level gets
    // a share. With level 1 the medium label must read "100%".
    strip->onScore(level, 0, 1.0f, 60.0f, nullptr, 1000);
    strip->onScore(level, 0, 1.0f, 60.0f, nullptr, 6000);
    const Ui_StatusAndControlClass *form = strip->form();
    // The array's order has to match the level numbers: 0 is low, 1 medium and 2 high.
    const QLabel *shares[] = {form->loCoherence, form->medCoherence, form->hiCoherence};
    QCOMPARE(shares[level]->text(), QStringLiteral("100%"));
    saveScreenshot(form->widget, QStringLiteral("strip-shares-%1").arg(level));
    const QStringList cut = TextFit::overflows(form->widget);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TstReadable::ratioScale_data()
{
    QTest::addColumn<QString>("size");
    QTest::newRow("default") << "default";
    QTest::newRow("maximized") << "maximized";
}

// Looks only at the labels of the ratio graph's scale; the rest of the window is covered by
// walk().
void TstReadable::ratioScale()
{
    QFETCH(QString, size);
    Window w(false);
    QVERIFY(w.window);
    w.window->splitters->populate(QStringLiteral("HRV"), QStringLiteral("Accumulated Coherence"),
                                  QStringLiteral("Coherence Ratio"));
    w.resize(sizeOf(w, size));
    BigCoherenceBars *ratios = w.window->ratios;
    QVERIFY(ratios->isVisible());
    QList<QLabel *> scale;
    // The scale's labels are recognised by their text, a percentage or a plain "0". The count of
    // three then guards the search, since an empty list would let the final check pass without
    // testing anything.
    for (QLabel *label : ratios->findChildren<QLabel *>())
        if (label->text().endsWith(QLatin1Char('%')) || label->text() == QLatin1String("0"))
            scale << label;
    QCOMPARE(scale.size(), 3);
    saveScreenshot(ratios, QStringLiteral("coherence-ratio-") + size);
    const QStringList cut = TextFit::overflows(w.window);
    QStringList scaleCut;
    // The overflows are collected for the whole window, so only lines that begin with the
    // description of a scale label are kept.
    for (QLabel *label : scale)
        for (const QString &line : cut)
            if (line.startsWith(TextFit::describe(label)))
                scaleCut << line;
    QVERIFY2(scaleCut.isEmpty(), qPrintable(scaleCut.join(QLatin1Char('\n'))));
}

void TstReadable::inspectorPill_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("text");
    QTest::newRow("no session") << false << "No Current Session";
    QTest::newRow("recording") << true << "Recording in Progress";
}

void TstReadable::inspectorPill()
{
    QFETCH(bool, recording);
    QFETCH(QString, text);
    Window w(false);
    QVERIFY(w.window);
    auto *inspector = w.window->findChild<Inspector *>();
    QVERIFY(inspector);
    // Recording is signalled by a reserved session id, and a default-constructed id stands for no
    // session.
    inspector->onSessionChanged(recording ? SessionId::kSessionRecordingInProgressId()
                                          : SessionId());
    // The label that is named after the longest coherence duration also carries these two status
    // texts.
    auto *pill = w.window->findChild<MyLabel *>(QStringLiteral("longestCoherenceDuration"));
    QVERIFY(pill);
    QCOMPARE(pill->text(), text);
    const QImage image = pill->grab().toImage().convertToFormat(QImage::Format_RGB32);
    saveScreenshot(pill, QStringLiteral("inspector-pill-") + QTest::currentDataTag());
    // The pill's ends are round: white text in them has left the straight
    // middle; rows 6 to 13 of the ends' inner columns lie inside the pill.
    const int radius = image.height() / 2;
    int inMiddle = 0;
    // With a height of 20 the rows run from 6 to 13, the radius is 10, and light pixels are
    // refused in the 5 columns at each end. The outermost two columns are skipped, and pixels
    // below a lightness of 230 do not count as text.
    for (int y = 6; y < image.height() - 6; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            if (QColor(image.pixel(x, y)).lightness() < 230)
                continue;
            QVERIFY2(x >= radius / 2 && x < image.width() - radius / 2,
                     qPrintable(QStringLiteral("white at %1, %2").arg(x).arg(y)));
            ++inMiddle;
        }
    }
    // Without this a pill that drew no text at all would pass.
    QVERIFY(inMiddle > 0);
}

void TstReadable::walk_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    const QStringList sizes{"minimum", "default", "maximized"};
    // Each of the four graphs appears once on the left and once on the right, so all are seen in
    // both bottom panes.
    const QList<QPair<QString, QString>> panes{
        {"Accumulated Coherence", "Coherence Ratio"},
        {"Power Spectrum", "Pulse"},
        {"Coherence Ratio", "Accumulated Coherence"},
        {"Pulse", "Power Spectrum"},
    };
    // Three sizes, with and without a session, times four pane pairs and two further pages make 3
    // x 2 x 6 = 36 rows. The further pages use only the first pair of panes.
    for (const QString &size : sizes)
        for (bool stored : {false, true}) {
            for (const auto &pair : panes)
                QTest::addRow("%s %s session %s, %s", qPrintable(size), stored ? "stored" : "empty",
                              qPrintable(pair.first), qPrintable(pair.second))
                    << size << stored << "session" << pair.first << pair.second;
            for (const char *page : {"progress", "assessment"})
                QTest::addRow("%s %s %s", qPrintable(size), stored ? "stored" : "empty", page)
                    << size << stored << page << panes.first().first << panes.first().second;
        }
}

void TstReadable::walk()
{
    QFETCH(QString, size);
    QFETCH(bool, stored);
    QFETCH(QString, page);
    QFETCH(QString, left);
    QFETCH(QString, right);
    Window w(stored);
    QVERIFY(w.window);
    w.window->splitters->populate(QStringLiteral("HRV"), left, right);
    if (page != QLatin1String("session")) {
        // The page name becomes a slot name, "progress" giving "on_progress_triggered". Calling it
        // by name returns false when there is no such slot, so a misspelt page fails here.
        const QByteArray slot = "on_" + page.toLatin1() + "_triggered";
        QVERIFY(QMetaObject::invokeMethod(w.window, slot.constData()));
    }
    w.resize(sizeOf(w, size));
    // One picture is kept for each page, session state and size, such as
    // "window-session-stored-maximized". The test on the left pane leaves out the other pane
    // pairs, which would overwrite the same file.
    if (size != QLatin1String("minimum") && left == QLatin1String("Accumulated Coherence"))
        saveScreenshot(w.window, QStringLiteral("window-%1-%2%3")
                                     .arg(page, stored ? "stored" : "empty",
                                          size == QLatin1String("default") ? "" : "-maximized"));
    // Both lists are joined before the check, so one failure reports cut widget texts and painting
    // problems together.
    QStringList cut = TextFit::overflows(w.window);
    cut << PaintRecord::problems(w.window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TstReadable::dialogWalk_data()
{
    QTest::addColumn<QString>("dialog");
    for (const char *dialog : {"preferences", "export sessions", "mandala", "hrv scale", "journal"})
        QTest::newRow(dialog) << dialog;
}

// Opens one dialog in the way that suits it, then measures it as it first appears and once more on
// each page of its tabs. Texts "hrv scale" and "mandala" choose a branch; "journal" is what
// remains for the last one.
void TstReadable::dialogWalk()
{
    QFETCH(QString, dialog);
    Window w(true);
    QVERIFY(w.window);
    // The dialogs walked here are the test's to close.
    for (const char *name :
         {"Preferences", "ExportClass", "Journal", "NativeWidget", "ViewGraphTool"})
        w.fixture.responder.leaveAlone(QString::fromLatin1(name));
    // The pointer turns null if the dialog is deleted while events are processed, and the check
    // inside the tab loop then ends the test before the widget is used again.
    QPointer<QWidget> shown;
    if (dialog == QLatin1String("preferences")) {
        shown = Preferences::openFor(w.window, w.fixture.app.preferences());
    } else if (dialog == QLatin1String("export sessions")) {
        QVERIFY(DocumentFixture::trigger(w.window->getUi()->docFileMenu.actions.exportSessions));
        // The export dialog is not reached through a member of the window, so it is looked for
        // among the visible top-level widgets by its class name.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("ExportClass") && top->isVisible())
                shown = top;
    } else if (dialog == QLatin1String("mandala")) {
        w.fixture.app.setZidezuzAvailable(true);
        w.window->doZidezuz(Document::ZidezuzShown);
        shown = w.window->zidezuz;
    } else if (dialog == QLatin1String("hrv scale")) {
        QVERIFY(DocumentFixture::trigger(w.window->getUi()->viewMenu.actions.hrvScale));
        shown = w.window->viewGraphTool;
    } else {
        QVERIFY(DocumentFixture::trigger(w.window->getUi()->viewMenu.actions.journal));
        shown = w.window->journal;
    }
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    // The replacement changes the local string itself, which is harmless only because the branches
    // above have already compared it. "export sessions" is saved as "dialog-export-sessions".
    saveScreenshot(shown, QStringLiteral("dialog-") + dialog.replace(QLatin1Char(' '), '-'));
    QStringList cut = TextFit::overflows(shown);
    cut << PaintRecord::problems(shown);
    // Every page of a tabbed dialog.
    for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // The new page is laid out and painted through events, so they have to run before it
            // is measured.
            QApplication::processEvents();
            QVERIFY(shown);
            cut << TextFit::overflows(shown) << PaintRecord::problems(shown);
        }
    }
    // Texts outside the tabs are measured again with every page, so one cut text would otherwise
    // be listed several times.
    cut.removeDuplicates();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    shown->close();
}

void TstReadable::dialogsOpenOverTheWindow_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("preferences") << "preferences";
    QTest::newRow("export sessions") << "export sessions";
}

// Notes where each dialog appears, closes it, and then compares the place with the window and the
// screen.
void TstReadable::dialogsOpenOverTheWindow()
{
    QFETCH(QString, dialog);
    Window w(true);
    QVERIFY(w.window);
    QRect shownAt;
    if (dialog == QLatin1String("preferences")) {
        QPointer<Preferences> preferences =
            Preferences::openFor(w.window, w.fixture.app.preferences());
        QVERIFY(preferences);
        QVERIFY(QTest::qWaitForWindowExposed(preferences));
        // The geometry is copied while the dialog is still open, because the dialog may be gone by
        // the time of the checks.
        shownAt = preferences->geometry();
        preferences->reject();
    } else {
        QVERIFY(DocumentFixture::trigger(w.window->getUi()->docFileMenu.actions.exportSessions));
        QWidget *exporter = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("ExportClass") && top->isVisible())
                exporter = top;
        QVERIFY(exporter);
        QVERIFY(QTest::qWaitForWindowExposed(exporter));
        shownAt = exporter->geometry();
        // Deleted here, before the fixture and its window are torn down at the end of the test.
        delete exporter;
    }
    // The rectangle starts out empty and therefore invalid, so this shows that a place was really
    // recorded.
    QVERIFY(shownAt.isValid());
    const QRect available = w.window->screen()->availableGeometry();
    // The dialogs fit the screen whole.
    QVERIFY(available.contains(shownAt));
    // The helper returns a description of what is wrong, and an empty text means that the place is
    // acceptable.
    const QString misplaced = KyTest::placementProblem(shownAt, w.window->geometry(), available);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
}

void TstReadable::windowMovedOnScreen()
{
    Window w(false);
    QVERIFY(w.window);
    w.fixture.app.setZidezuzAvailable(true);
    w.window->doZidezuz(Document::ZidezuzShown);
    QWidget *mandala = w.window->zidezuz;
    QVERIFY(mandala);
    QVERIFY(QTest::qWaitForWindowExposed(mandala));
    // A place from a larger screen, or from a screen gone since.
    mandala->hide();
    // The widget is moved while hidden, so it is the showing that has to bring its top left corner
    // back onto the screen. Its size plays no part in the check.
    mandala->move(2000, 1400);
    mandala->show();
    const QRect available = mandala->screen()->availableGeometry();
    QVERIFY(available.contains(mandala->geometry().topLeft()));
}

void TstReadable::mandalaGraphsOnTheDarkWindow()
{
    Window w(true);
    QVERIFY(w.window);
    w.fixture.app.setZidezuzAvailable(true);
    w.window->doZidezuz(Document::ZidezuzShown);
    QVERIFY(w.window->zidezuz);
    QVERIFY(QTest::qWaitForWindowExposed(w.window->zidezuz));
    saveScreenshot(w.window->zidezuz, QStringLiteral("mandala-stored"));
    const QList<GraphController *> graphs = w.window->zidezuz->findChildren<GraphController *>();
    // The loop below would pass with no graphs at all, so their number is checked first.
    QCOMPARE(graphs.size(), 2);
    // Returns the mean lightness from 0 to 255 and, if asked, counts the pixels above 200. With 10
    // pixels at 250 and 90 at 40 the mean is (2500 + 3600) / 100 = 61 and the count is 10, which
    // is dark with visible marks. An empty image gives 0, since the divisor is at least 1.
    auto lightness = [](const QImage &image, int *lightPixels) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int l = QColor(image.pixel(x, y)).lightness();
                sum += l;
                if (lightPixels && l > 200)
                    ++*lightPixels;
            }
        return int(sum / std::max(1, image.width() * image.height()));
    };
    for (GraphController *graph : graphs) {
        // The near-white time marks stand on the window's dark colour.
        int marks = 0;
        const QImage legend = graph->timeLegend->grab().toImage();
        // This call also fills the count of light pixels, so it has to stand before the check on
        // the marks.
        QVERIFY2(lightness(legend, &marks) < 80, qPrintable(graph->graphTitle->text()));
        QVERIFY2(marks > 0, qPrintable(graph->graphTitle->text()));
        QScrollBar *bar = graph->scroll->horizontalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY2(lightness(bar->grab().toImage(), nullptr) < 80,
                 qPrintable(graph->graphTitle->text()));
    }
}

void TstReadable::hrvTraceStaysOnItsScale_data()
{
    // The intervals are in milliseconds, and 60000 divided by them gives the rate: 600 is 100
    // beats a minute, 1500 is 40, and 850 is about 71.
    QTest::addColumn<int>("ibi");
    // The first beats come before the axis follows them.
    QTest::newRow("above the scale") << 600;
    QTest::newRow("below the scale") << 1500;
    QTest::newRow("on the scale") << 850;
}

void TstReadable::hrvTraceStaysOnItsScale()
{
    QFETCH(int, ibi);
    Window w(false);
    QVERIFY(w.window);
    HRV &graph = w.window->hrGraph->graph;
    // Each beat's time is the sum of the intervals so far: 600, 1200 and on to 4800 for the first
    // row.
    for (int j = 1; j <= 8; ++j)
        w.window->hrGraph->onIbi(ibi, 0, j * ibi);
    QApplication::processEvents();
    saveScreenshot(w.window->hrGraph, QStringLiteral("hrv-first-beats-") + QTest::currentDataTag());
    // The axis runs from the top line, at the top rate, to the time axis.
    const double top =
        graph.ibi2Y(Merivo::ibi_t(60000.0 / graph.topBpm(), Merivo::ibi_t::kResampled, 0));
    // A rate of R beats a minute lasts 60000 / R milliseconds, so the top rate is turned into an
    // interval before it is mapped. It has to land exactly on the graph's upper margin.
    QCOMPARE(top, double(graph.margin()));
    int segments = 0;
    // The scene holds other items as well, and only non-empty paths are taken as pieces of the
    // trace. Scene coordinates grow downwards, so a box must not start above the top line nor end
    // below the plot height.
    for (QGraphicsItem *item : graph.scene()->items()) {
        auto *path = qgraphicsitem_cast<QGraphicsPathItem *>(item);
        if (!path || path->path().isEmpty())
            continue;
        ++segments;
        const QRectF box = path->path().boundingRect();
        QVERIFY2(box.top() >= top && box.bottom() <= graph.plotHeight(),
                 qPrintable(QStringLiteral("%1 .. %2").arg(box.top()).arg(box.bottom())));
    }
    // Shows that at least one piece was drawn; an empty scene would otherwise pass.
    QVERIFY(segments > 0);
}

void TstReadable::hrvScaleMeetsItsGrid_data()
{
    QTest::addColumn<QString>("size");
    for (const char *size : {"minimum", "default", "maximized"})
        QTest::newRow(size) << size;
}

// The BPM scale's long ticks stand on the graph's grid lines, whatever the
// height of the graph's frame.
void TstReadable::hrvScaleMeetsItsGrid()
{
    QFETCH(QString, size);
    Window w(false);
    QVERIFY(w.window);
    w.resize(sizeOf(w, size));
    HRV &graph = w.window->hrGraph->graph;
    Legend *legend = graph.legend();
    QVERIFY(legend);
    // The loop below counts down by this step and would not end if it were zero.
    QVERIFY(graph.gridStep() > 0);
    const double lift = KyHiDPI::scaled3();
    // Walks the grid from the top rate down, so a top of 90 with a step of 10 visits 90, 80, 70
    // and so on until the bottom rate is passed.
    for (int rate = graph.topBpm(); rate >= graph.bottomBpm(); rate -= graph.gridStep()) {
        const double y = graph.ibi2Y(Merivo::ibi_t(60000.0 / rate, 1, 0));
        // The graph and its scale are separate views, so their scene coordinates cannot be
        // compared directly. Both points go through their view's transform and then into window
        // coordinates.
        const QPointF line = graph.viewport()->mapTo(w.window, QPoint()) +
                             graph.viewportTransform().map(QPointF(0, y));
        // The tick for a rate stands a small scaled distance higher in the scale's scene than the
        // line does in the graph's, and that distance is taken off before mapping.
        const QPointF tick = legend->viewport()->mapTo(w.window, QPoint()) +
                             legend->viewportTransform().map(QPointF(0, y - lift));
        // One pixel of difference is allowed for rounding.
        QVERIFY2(std::abs(tick.y() - line.y()) <= 1,
                 qPrintable(QStringLiteral("%1 bpm: tick at %2, line at %3")
                                .arg(rate)
                                .arg(tick.y())
                                .arg(line.y())));
    }
}

QTEST_MAIN(TstReadable)
#include "tst_readable.moc"
