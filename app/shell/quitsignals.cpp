#include "quitsignals.h"

#include "kylog.h"
#include "kyronaqt.h"
#include "singleinstance.h"

#include <QApplication>
#include <QLocalServer>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

int wakeFds[2] = {-1, -1};

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) {
        Ky::warn() << "No quit on signals: socketpair failed";
        return;
    }
    m_notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onWake);
    struct sigaction action = {};
    action.sa_handler = &QuitSignals::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    if (wakeFds[0] >= 0) {
        ::close(wakeFds[0]);
        ::close(wakeFds[1]);
        wakeFds[0] = wakeFds[1] = -1;
    }
}

void QuitSignals::onSignal(int number)
{
    const char byte = char(number);
    if (::write(wakeFds[0], &byte, 1) < 0) {
        // Nothing that is safe in a signal handler can report it.
    }
}

void QuitSignals::onWake()
{
    char byte = 0;
    if (::read(wakeFds[1], &byte, 1) <= 0)
        return;
    Ky::info() << "Quit on signal" << int(byte);
    kyronaQt *window = kyronaQtInstance();
    if (!window) {
        QCoreApplication::quit();
        return;
    }
    if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        window->on_quit_triggered();
        return;
    }
    // A modal dialog runs its own event loop, and the dialog's caller would
    // go on in a program that has shut down: the shut-down runs now, to its
    // end, and the process ends with it.
    m_notifier->setEnabled(false);
    delete window;
    // This program serves later starts; its socket must not outlive it.
    QLocalServer::removeServer(SingleInstance::serverPath());
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}
