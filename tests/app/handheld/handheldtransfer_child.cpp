// A program that transfers the sessions of a virtual handheld into a
// database file the way the transfer dialog does, one record at a time, and
// says after each how far it got; tests kill it part way.
//   handheldtransfer_child <database> <sessions> <ms between records>
#include "document.h"
#include "fakeapplicationwindow.h"
#include "handheldwindowfixture.h"
#include "kyrona2transfercontroller.h"
#include "signalwait.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <database> <sessions> <ms between records>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int sessions = QByteArray(argv[2]).toInt();
    const int pause = QByteArray(argv[3]).toInt();

    KyTest::FakeApplicationWindow host;
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(KyTest::storedSessions(sessions, 40));
    KyTest::VirtualHandheldPlug plug(config);
    QPointer<Document> window = new Document(nullptr, path);
    host.addDocument(window);
    if (!KyTest::waitUntil(
            [&] { return window && window->isVisible() && !window->isConstructing(); }, 30000))
        return 3;
    int added = 0;
    int duplicates = 0;
    {
        Kyrona2TransferController controller(window);
        if (!HandheldTest::readDump(controller, false))
            return 4;
        int count = 0;
        if (controller.parseSessions(&count) != Merivo::kSuccess || count != sessions)
            return 5;
        int processed = 0;
        while (processed < count) {
            processed = controller.toDatabase(&duplicates);
            std::printf("processed %d\n", processed);
            std::fflush(stdout);
            QTest::qWait(pause);
        }
        controller.closeDevice();
        added = controller.added();
    }
    std::printf("done added %d duplicates %d\n", added, duplicates);
    std::fflush(stdout);
    delete window;
    return 0;
}
