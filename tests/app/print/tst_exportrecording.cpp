// Exporting from a window that records from a virtual sensor: the thread
// reads its own connection while the recording goes on in the same window,
// the window's current session stays the recording, and the recording is
// stored when it ends.

#include "exportclass.h"
#include "exportthread.h"
#include "filepanels.h"
#include "primarytable.h"
#include "recordingfixture.h"
#include "session.h"
#include "sqlitefile.h"
#include "storedsessionfixture.h"
#include "usermodel.h"
#include "virtualsensorfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

class TstExportRecording : public QObject
{
    Q_OBJECT
private slots:
    void exportWhileRecording();
};

void TstExportRecording::exportWhileRecording()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    DocumentController *controller = rec.controller;
    const QString path = controller->path();
    const UserId user = controller->userModel().userIdx2userId(0);
    // Stored sessions large enough that the export overlaps the recording.
    constexpr int kStored = 60;
    QVERIFY(KyTest::storeSessions(controller->database(), user, kStored));

    QVERIFY(rec.startAndCalibrate());
    Session &recording = controller->primaryTable()->currentSession();
    const time_t recordingStart = recording.ibiStartTime;
    QVERIFY(recordingStart > 1700000000 + 1000 * kStored);

    const QString target = fixture.dir.filePath(QStringLiteral("during.json"));
    setFileDialogRunner([&](const FileDialogRequest &) { return target; });
    // The window's Export command opens the JSON dialog over its file.
    rec.window->on_exportSessions_triggered();
    ExportClass *dialog = controller->exportWindow();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), path);
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("rrOnly"))->isVisible());
    auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    QTreeWidgetItem *userItem = tree->topLevelItem(0)->child(0);
    QCOMPARE(userItem->childCount(), kStored);
    qobject_cast<QCheckBox *>(tree->itemWidget(userItem, 0))->setChecked(true);
    const int beatsBefore = recording.liveIbi.size();
    dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    ExportThread *thread = dialog->exportThread();
    QVERIFY(thread);
    QVERIFY(KyTest::waitUntil([&] { return thread->isFinished(); }, 60000));
    setFileDialogRunner(FileDialogRunner());

    // The window still holds the recording, and it went on growing.
    QCOMPARE(&controller->primaryTable()->currentSession(), &recording);
    QCOMPARE(recording.ibiStartTime, recordingStart);
    QVERIFY(KyTest::waitUntil([&] { return recording.liveIbi.size() > beatsBefore + 3; }, 20000));

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray sessions = QJsonDocument::fromJson(file.readAll())
                                    .object()
                                    .value(QStringLiteral("export"))
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QStringLiteral("sessions"))
                                    .toArray();
    QCOMPARE(sessions.size(), kStored);
    for (const QJsonValue &session : sessions) {
        QVERIFY(session.toObject().value(QStringLiteral("IBIStartTime")).toDouble() <
                recordingStart);
        QCOMPARE(session.toObject().value(QStringLiteral("LiveIBI")).toArray().size(), 600);
    }

    // Long enough to be kept; the stop stores it beside the others.
    QTest::qWait(40000);
    controller->onTcpXmlMsg(3, QString());
    QVERIFY(rec.waitForEnd());
    QCOMPARE(KyTest::sqlite3(path, "select count(*) from Session where ValidStatus = 1"),
             QString::number(kStored + 1));
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select count(*) from Session where "
                                                  "IBIStartTime = %1")
                                       .arg(qint64(recordingStart))),
             QStringLiteral("1"));
}

QTEST_MAIN(TstExportRecording)
#include "tst_exportrecording.moc"
