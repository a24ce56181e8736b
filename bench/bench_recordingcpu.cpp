// CPU time of the whole program per minute of recording: a real document
// window offscreen records from the virtual pulse sensor at its real rate
// (65 bpm, breathing at 0.1 Hz) through the device SDK, with everything a
// recording runs in the program (graphs, pacer, strip, inspector, live-data
// server, session store). The virtual sensor's clock thread stands for the
// sensor's own hardware and is taken off, as in bench_livesession, whose
// SDK-only figure is the baseline. Two layouts below the HRV graph: "Pulse"
// beside "Accumulated Coherence" (which a recording keeps in sight) and
// "Pulse" beside "Power Spectrum", the first with or without the mandala. The
// program's figure is split into the GUI thread (where the drawing is) and
// the device SDK's threads. An idle run measures the window with a stored
// session in view. A games-view run records with the games view in the
// window instead of the session view: its start page, or one of the applets
// that follow the session.
//
// Offscreen by default; with --xcb the benchmark starts an Xvfb of its own
// (1600 x 1000) and draws on it through the xcb platform.

#include "accumgraphcontainer.h"
#include "benchqt.h"
#include "clienttable.h"
#include "cocoawebkit.h"
#include "document.h"
#include "documentcontroller.h"
#include "fakeapplicationwindow.h"
#include "fonts.h"
#include "nativewidget.h"
#include "splitters.h"
#include "storedsessionfixture.h"
#include "userclass.h"
#include "virtualsensorfixture.h"
#include "webkitapp.h"

#include <QApplication>
#include <QHash>
#include <QPaintEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds so far of the live threads that `take` accepts by name and
// thread id.
template <typename Take>
double threadsCpuSeconds(Take take)
{
    double seconds = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        std::string comm;
        std::getline(std::ifstream(folder + "/comm"), comm);
        if (!take(comm, std::atol(task->d_name)))
            continue;
        double ns = 0;
        std::ifstream(folder + "/schedstat") >> ns;
        seconds += ns * 1e-9;
    }
    closedir(tasks);
    return seconds;
}

double threadCpuSeconds(const std::string &name)
{
    return threadsCpuSeconds([&](const std::string &comm, long) { return comm == name; });
}

double guiThreadCpuSeconds()
{
    const long main = long(getpid());
    return threadsCpuSeconds([main](const std::string &, long tid) { return tid == main; });
}

// The SDK's threads: every thread but the GUI thread, Qt's own (named Q...,
// "Qt ..."), the sensor's stand-in clock and the live-data server's.
double sdkCpuSeconds()
{
    const long main = long(getpid());
    return threadsCpuSeconds([main](const std::string &comm, long tid) {
        return tid != main && comm.rfind("Q", 0) != 0 && comm != "VirtualUsbClock" &&
               comm.rfind("gmain", 0) != 0 && comm.rfind("gdbus", 0) != 0 &&
               comm.rfind("dconf", 0) != 0 && comm != "KyronaMac";
    });
}

// With KY_PAINT_COUNTS set, the paints of each widget class while measuring
// (count and painted pixels), to see where the drawing goes.
class PaintCounter : public QObject
{
public:
    struct Tally
    {
        int paints = 0;
        qint64 pixels = 0;
    };
    QHash<QString, Tally> tally;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            QString name = QString::fromLatin1(watched->metaObject()->className());
            if (auto *parent = watched->parent())
                name +=
                    QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
            if (!watched->objectName().isEmpty())
                name += QStringLiteral(" '") + watched->objectName() + QStringLiteral("'");
            Tally &t = tally[name];
            ++t.paints;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                t.pixels += qint64(r.width()) * r.height();
        }
        return false;
    }
    void print(double seconds) const
    {
        for (auto i = tally.begin(); i != tally.end(); ++i)
            std::fprintf(stderr, "%8.2f/s %10lld px/s  %s\n", i->paints / seconds,
                         (long long)(double(i->pixels) / seconds), qPrintable(i.key()));
    }
};

template <typename Condition>
bool spinUntil(Condition condition, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The program's own event loop for that long: the measured thread sleeps
// whenever the program has nothing to do.
void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// A database at `path` with one user, Ada.
void addUser(const QString &path)
{
    DocumentController setup(path, nullptr);
    UserClass::ConstMembers identity;
    identity.firstName = QStringLiteral("Ada");
    identity.lastName = QStringLiteral("Lovelace");
    identity.userId = UserId::temporaryUserId();
    setup.clientTable()->addUser(UserClass(identity));
}

// A document window over `path`, shown and built; null when it did not open.
Document *openWindow(KyTest::FakeApplicationWindow &app, const QString &path)
{
    // The program's stand-ins for the fonts its forms name, as it installs
    // them at its start.
    Fonts::installSubstitutes();
    QPointer<Document> window = new Document(nullptr, path);
    app.addDocument(window);
    if (!spinUntil([&] { return window && window->isVisible() && !window->isConstructing(); },
                   20000))
        return nullptr;
    return window;
}

// The virtual pulse sensor behind its device node; null, with the
// benchmark skipped, when it cannot be plugged in.
std::unique_ptr<KyTest::VirtualSensorPlug> plugSensor(benchmark::State &state)
{
    try {
        return std::make_unique<KyTest::VirtualSensorPlug>(
            KyTest::VirtualSensorPlug::BehindNode, CCoreSpace::VirtualPulseSensor::Config{}, true);
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
}

// Starts the window's recording; false, with the benchmark skipped, when it
// did not calibrate.
bool startRecording(benchmark::State &state, QPointer<Document> &window)
{
    SensorManager::getInstance()->setActiveWindow(window);
    window->controller.startRecording();
    if (!spinUntil([&] { return window && window->viewmode.isCalibrated(); }, 30000)) {
        state.SkipWithError("the recording did not start");
        return false;
    }
    return true;
}

// The program's CPU time while its event loop runs for `seconds`: the whole
// process, the sensor's stand-in clock, the GUI thread and the SDK's threads.
struct Measurement
{
    double cpu = 0;
    double device = 0;
    double gui = 0;
    double sdk = 0;
    double wall = 0;
};

Measurement measure(double seconds)
{
    Measurement m;
    const double cpuBefore = processCpuSeconds();
    const double clockBefore = threadCpuSeconds("VirtualUsbClock");
    const double guiBefore = guiThreadCpuSeconds();
    const double sdkBefore = sdkCpuSeconds();
    const auto wallBefore = Clock::now();
    PaintCounter counter;
    if (qEnvironmentVariableIsSet("KY_PAINT_COUNTS"))
        qApp->installEventFilter(&counter);
    runFor(seconds);
    qApp->removeEventFilter(&counter);
    counter.print(seconds);
    m.cpu = processCpuSeconds() - cpuBefore;
    m.device = threadCpuSeconds("VirtualUsbClock") - clockBefore;
    m.gui = guiThreadCpuSeconds() - guiBefore;
    m.sdk = sdkCpuSeconds() - sdkBefore;
    m.wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    return m;
}

// Ends the recording and closes the window.
void endRecording(QPointer<Document> &window)
{
    window->controller.stopRecordingOrReplaying();
    spinUntil([&] { return !SensorManager::getInstance()->isRunning(); }, 20000);
    delete window.data();
    QApplication::processEvents();
}

void BM_RecordingCpu(benchmark::State &state)
{
    const double sessionSeconds = double(state.range(0));
    const bool spectrumBelow = state.range(1) != 0;
    const bool mandala = state.range(2) != 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cpu.kydb"));
    addUser(path);
    KyTest::FakeApplicationWindow app;
    const std::unique_ptr<KyTest::VirtualSensorPlug> plug = plugSensor(state);
    if (!plug)
        return;

    for (auto _ : state) {
        QPointer<Document> window = openWindow(app, path);
        if (!window) {
            state.SkipWithError("the window did not open");
            break;
        }
        if (mandala) {
            app.setZidezuzAvailable(true);
            window->doZidezuz(Document::ZidezuzShown);
        }
        runFor(0.5);
        if (!startRecording(state, window))
            break;
        // The first score brings the accumulated score into a pane, and so
        // does the first score after the calibration again: the layout
        // measured is chosen after each.
        const auto layout = [&] {
            window->splitters->select(1, QStringLiteral("Pulse"));
            window->splitters->select(2, spectrumBelow ? QStringLiteral("Power Spectrum")
                                                       : QStringLiteral("Accumulated Coherence"));
        };
        QObject::connect(window->accumGraph, &AccumGraphContainer::started, window, layout);
        spinUntil([&] { return window && window->accumGraph->accum()->started; }, 20000);
        layout();
        runFor(1.0);
        const auto below = [&] {
            return window->splitters->current(1) + QStringLiteral(" | ") +
                   window->splitters->current(2);
        };
        const QString started = below();

        const Measurement m = measure(sessionSeconds);
        state.counters["program_cpu_s_per_min"] = (m.cpu - m.device) / m.wall * 60.0;
        state.counters["program_without_sdk_pct_core"] =
            (m.cpu - m.device - m.sdk) / m.wall * 100.0;
        state.counters["gui_thread_pct_core"] = m.gui / m.wall * 100.0;
        state.counters["sdk_threads_pct_core"] = m.sdk / m.wall * 100.0;
        state.counters["virtual_device_cpu_s_per_min"] = m.device / m.wall * 60.0;
        // The graphs below the HRV graph when the measurement began and
        // ended (the recording's first minute may change them).
        state.SetLabel((started + QStringLiteral(" -> ") + below()).toStdString());

        endRecording(window);
    }
}
BENCHMARK(BM_RecordingCpu)
    ->ArgNames({"seconds", "spectrum", "mandala"})
    ->Args({60, 0, 0})
    ->Args({60, 1, 0})
    ->Args({60, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A recording in the games view: the window shows the start page of the
// applets (0) or one of the applets, "Coherence Light" (1) or "Balloon" (2),
// while the session runs.
void BM_GamesCpu(benchmark::State &state)
{
    const double sessionSeconds = double(state.range(0));
    const int page = int(state.range(1));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("games.kydb"));
    addUser(path);
    KyTest::FakeApplicationWindow app;
    const std::unique_ptr<KyTest::VirtualSensorPlug> plug = plugSensor(state);
    if (!plug)
        return;

    for (auto _ : state) {
        QPointer<Document> window = openWindow(app, path);
        if (!window) {
            state.SkipWithError("the window did not open");
            break;
        }
        window->setViewMode(Viewmode::AppletView, Viewmode::NotRecording, SessionId());
        WebKitApp *games = window->currentWebView;
        if (!games || !games->view()) {
            state.SkipWithError("no games view");
            break;
        }
        QUrl address = games->bridge()->startPageUrl();
        if (page > 0)
            address = address.resolved(QUrl(page == 1 ? QStringLiteral("coherence/index.html")
                                                      : QStringLiteral("balloon/index.html")));
        bool loaded = false;
        const auto connection =
            QObject::connect(games->view(), &QWebView::loadFinished,
                             [&](bool ok) { loaded = ok && games->view()->url() == address; });
        if (games->view()->url() != address)
            games->view()->load(address);
        else
            loaded = !games->view()->page()->mainFrame()->toHtml().isEmpty();
        if (!spinUntil([&] { return loaded; }, 20000)) {
            state.SkipWithError("the page did not load");
            break;
        }
        QObject::disconnect(connection);
        runFor(0.5);
        if (!startRecording(state, window))
            break;
        runFor(1.0);

        const Measurement m = measure(sessionSeconds);
        state.counters["program_without_sdk_pct_core"] =
            (m.cpu - m.device - m.sdk) / m.wall * 100.0;
        state.counters["gui_thread_pct_core"] = m.gui / m.wall * 100.0;
        state.counters["sdk_threads_pct_core"] = m.sdk / m.wall * 100.0;
        // The page shown at the end: folder and file.
        state.SetLabel(games->view()->url().toString().section(QLatin1Char('/'), -2).toStdString());

        endRecording(window);
    }
}
BENCHMARK(BM_GamesCpu)
    ->ArgNames({"seconds", "page"})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Args({60, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The window idle with a stored session in view, the mandala open or not.
void BM_IdleCpu(benchmark::State &state)
{
    const double seconds = double(state.range(0));
    const bool mandala = state.range(1) != 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("idle.kydb"));
    const SessionId stored = KyTest::storeSession(path, [](Session &) {});
    if (stored.isNull()) {
        state.SkipWithError("no stored session");
        return;
    }
    addUser(path);
    KyTest::FakeApplicationWindow app;
    for (auto _ : state) {
        QPointer<Document> window = openWindow(app, path);
        if (!window) {
            state.SkipWithError("the window did not open");
            break;
        }
        window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, stored);
        window->setSessionInView(stored);
        if (mandala) {
            app.setZidezuzAvailable(true);
            window->doZidezuz(Document::ZidezuzShown);
        }
        runFor(2.0);
        const Measurement m = measure(seconds);
        state.counters["program_pct_core"] = m.cpu / m.wall * 100.0;
        state.counters["gui_thread_pct_core"] = m.gui / m.wall * 100.0;
        delete window.data();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_IdleCpu)
    ->ArgNames({"seconds", "mandala"})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// An X server of the benchmark's own, started with an argument list; gone
// with the benchmark.
struct Xvfb
{
    pid_t pid = 0;
    bool start(const char *display)
    {
        const std::string socket = std::string("/tmp/.X11-unix/X") + (display + 1);
        std::string screen = "1600x1000x24";
        char *args[] = {const_cast<char *>("Xvfb"),
                        const_cast<char *>(display),
                        const_cast<char *>("-screen"),
                        const_cast<char *>("0"),
                        screen.data(),
                        const_cast<char *>("-nolisten"),
                        const_cast<char *>("tcp"),
                        nullptr};
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, args, environ) != 0)
            return false;
        struct stat info
        {};
        for (int i = 0; i < 100; ++i) {
            if (stat(socket.c_str(), &info) == 0)
                return true;
            usleep(100 * 1000);
        }
        return false;
    }
    ~Xvfb()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    Xvfb xvfb;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--xcb")
            continue;
        for (int j = i; j < argc - 1; ++j)
            argv[j] = argv[j + 1];
        --argc;
        const char *display = ":67";
        if (!xvfb.start(display)) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        break;
    }
    // Offscreen, with settings and documents of its own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    return KyBench::runWithQt(argc, argv);
}
