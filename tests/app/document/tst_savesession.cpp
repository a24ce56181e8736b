// Storing a finished recording: a real window records from the virtual
// sensor through the device SDK, and the file is checked with sqlite3.

#include "filepanels.h"
#include "hrv.h"
#include "inspectormodel.h"
#include "nubo.h"
#include "primarytable.h"
#include "recordingfixture.h"
#include "sessionrecovery.h"
#include "sessiontag.h"
#include "splitters.h"
#include "sqlitefile.h"
#include "toolbaractions.h"
#include "virtualhandheldfixture.h"
#include "virtualsensorfixture.h"

#include <QDir>
#include <QFile>
#include <QGraphicsItem>
#include <QProcess>
#include <QScopeGuard>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextEdit>
#include <QtTest>

#include <unistd.h>

namespace {

// Goes from the current index of the controller's user model to the user id, in the text form that
// the Session and Journal rows hold. The tests both write this value (the journal entry) and
// compare against it (the saved row).
QString userOf(DocumentController *controller)
{
    UserModel &users = controller->userModel();
    return users.userIdx2userId(users.currentIdx()).toString();
}

// A journal entry written while the recording runs, as the journal dialog
// leaves it.
void addRunningJournalEntry(DocumentController *controller)
{
    // Runs on the controller's own open connection rather than through the sqlite3 tool, so the
    // entry enters the database the way the program's own writes do.
    QSqlQuery query(*controller->database());
    query.prepare(QStringLiteral("insert into journal (JournalUuid, UserUuid, SessionUuid, "
                                 "Content) values ('j-1', :user, :session, 'felt calm')"));
    query.bindValue(QStringLiteral(":user"), userOf(controller));
    // The entry is bound to the placeholder id of a running recording. When the recording ends,
    // this link has to be resolved: to the new session's id after a save, or to null when the run
    // was too short.
    query.bindValue(QStringLiteral(":session"),
                    SessionId::kSessionRecordingInProgressId().toString());
    // QVERIFY returns from this helper alone. The calling test is marked as failed but carries on
    // with its next line.
    QVERIFY(query.exec());
}

// Answers an annotation dialog: the title, the note, OK.
std::function<void(QDialog *)> annotate(const QString &title, const QString &note = QString())
{
    // The strings are captured by value because the function runs later, when the dialog opens,
    // and by then the arguments of annotate() are gone.
    return [=](QDialog *dialog) {
        // The fields are found by object name and used without a null check, so renaming either
        // widget in the dialog crashes the tests here instead of failing a comparison.
        dialog->findChild<QLineEdit *>(QStringLiteral("tagLineEdit"))->setText(title);
        dialog->findChild<QTextEdit *>(QStringLiteral("notesTextEdit"))->setPlainText(note);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    };
}

// The graph's viewport pixel of a session time.
QPoint graphPoint(const HRV &graph, double seconds)
{
    // The scene x is the distance from the graph's time origin times its scale: with an origin of
    // 0 and 10 pixels per second, 5 s lies at x = 50. mapFromScene then accounts for scrolling, so
    // the point must be computed right before the click, while the graph still has that position.
    // The height of 100 is arbitrary for the time.
    return graph.mapFromScene(QPointF((seconds - graph.timeOrigin) * graph.pixelsPerSecond(), 100));
}

} // namespace

// Each recording test creates the virtual device first, then the document fixture, then the
// window. Destruction runs the other way, so the window goes while fixture and device still exist.
// The recordings run in real time, which is why the tests wait for tens of seconds.
class TestSaveSession : public QObject
{
    Q_OBJECT
private slots:
    void fortySecondsStored();
    void tenSecondsNotStored();
    void deviceDescriptionWithoutManager();
    void handheldAsSensor();
    void fullDiskKeepsTheRecording();
    void markerDialogAcrossTheNextStart();
};

// Follows one recording from start to stored row: challenge level, journal entry and tag are set
// before or during the run, and after the stop the row, the summary cache, the sync request and
// the window are compared with them.
void TestSaveSession::fortySecondsStored()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    const QString path = rec.controller->path();
    // Set before the start; the saved ChallengeLevel is compared with this 2 further down.
    rec.window->toolbarActions->setChallenge(2);
    QVERIFY(rec.startAndCalibrate());
    addRunningJournalEntry(rec.controller);
    // Both observers are registered while the recording runs. The counterpart is the check near
    // the end that the list is empty again.
    QVERIFY(rec.controller->isObserverSet(DocumentController::PulseObserver, rec.window));
    QVERIFY(rec.controller->isObserverSet(DocumentController::LiveBeatObserver,
                                          rec.controller->primaryTable()));
    // The click below aims at second 5, so the run must be well past that point. Together with the
    // 30 s wait after the tag this makes the forty seconds of recording.
    QTest::qWait(10000);
    // A tag made with shift-click during the run shows at once and goes into
    // the saved row.
    HRV &graph = rec.window->hrGraph->graph;
    // The answer is queued before the click, because the click is what opens the dialog it is
    // meant for.
    fixture.responder.answerWith(annotate(QStringLiteral("Breath"), QStringLiteral("slow")));
    QTest::mouseClick(graph.viewport(), Qt::LeftButton, Qt::ShiftModifier, graphPoint(graph, 5));
    QTRY_COMPARE(fixture.responder.pendingAnswers(), 0);
    QTRY_COMPARE(graph.tagItems().size(), 1);
    QTest::qWait(30000);
    // Command 3 is the stop and command 2 the start; the text argument stays empty for both.
    rec.controller->onTcpXmlMsg(3, QString());
    QVERIFY(rec.waitForEnd());

    const QString rows = KyTest::sqlite3(path, "select count(*) from Session");
    QCOMPARE(rows, QStringLiteral("1"));
    // The sqlite3 tool separates columns with '|', so the split gives the ten selected columns in
    // order, and the indexes below follow the select list. Adding a column in the middle shifts
    // them.
    const QStringList row =
        KyTest::sqlite3(path, "select SessionUuid, ValidStatus, UserUuid, Achievement, "
                              "AvgCoherence, ChallengeLevel, OSTypeCode, SensorTypeCode, "
                              "CoreModuleVersion, SoftwareVer from Session")
            .split('|');
    QCOMPARE(row.size(), 10);
    const SessionId saved = SessionId(row.at(0));
    QCOMPARE(row.at(1), QStringLiteral("1"));
    QCOMPARE(row.at(2), userOf(rec.controller));
    QCOMPARE(row.at(5), QStringLiteral("2"));
    QCOMPARE(row.at(6), QStringLiteral("6"));
    // SensorTypeCode is 2 for this sensor; the handheld test expects 4 in the same column.
    QCOMPARE(row.at(7), QStringLiteral("2"));
    QCOMPARE(row.at(8), QString::number(rec.manager->core().rev()));
    QCOMPARE(row.at(9), QStringLiteral("3.6.1"));
    const QList<SessionTag> tags =
        SessionTag::convertFromString(KyTest::sqlite3(path, "select Tags from Session"));
    QCOMPARE(tags.size(), 1);
    QCOMPARE(tags.first().title, QStringLiteral("Breath"));
    QCOMPARE(tags.first().note, QStringLiteral("slow"));
    // The tag time comes from a pixel position, so it is compared with a tolerance of one second
    // instead of exactly.
    QVERIFY(qAbs(tags.first().time - 5.0) < 1.0);

    // Both figures over the row's own coherence values.
    QSqlQuery query(*rec.controller->database());
    // Read through QSqlQuery because the column is a binary array of floats, which the text output
    // of the sqlite3 tool cannot carry faithfully.
    QVERIFY(query.exec("select EntrainmentParameter from Session"));
    QVERIFY(query.next());
    const QVector<float> values = PrimaryTable::convertBlobToVector<float>(query.value(0));
    QVERIFY(values.size() >= 2);
    // Achievement is a whole number and must match exactly, while AvgCoherence has gone through a
    // decimal text form and is allowed a difference below 0.001.
    QCOMPARE(row.at(3).toInt(), PrimaryTable::Gamification::CAint(values));
    QVERIFY(qAbs(row.at(4).toDouble() - PrimaryTable::Gamification::CQ(values)) < 1e-3);

    // The save has moved the entry from the placeholder id to the id of the new row.
    QCOMPARE(KyTest::sqlite3(path, "select SessionUuid from Journal where JournalUuid = 'j-1'"),
             saved.toString());
    // The summary cache must know the session and its journal text right after the save, without
    // the database being opened again.
    QVERIFY(rec.controller->inspectorModel()->summaries.contains(saved));
    QCOMPARE(rec.controller->inspectorModel()->summaries.value(saved).journalText,
             QStringLiteral("felt calm"));
    QCOMPARE(rec.controller->cloud()->forceSyncRequests(), 1);
    QCOMPARE(rec.window->getSessionInView(), saved);
    QVERIFY(rec.ordinaryLine() != QStringLiteral("Session not saved (too short)."));
    QVERIFY(rec.controller->observers().isEmpty());

    // A TCP stop while idle stores nothing more.
    rec.controller->onTcpXmlMsg(3, QString());
    // Gives the event loop time to run anything the second stop might have queued before the rows
    // are counted again.
    QTest::qWait(200);
    QCOMPARE(KyTest::sqlite3(path, "select count(*) from Session"), QStringLiteral("1"));
}

// The counterpart of the stored run: ten seconds are too short, so there is no valid row, no sync
// request and no session in view, but the journal entry must survive.
void TestSaveSession::tenSecondsNotStored()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    const QString path = rec.controller->path();
    QVERIFY(rec.startAndCalibrate());
    addRunningJournalEntry(rec.controller);
    QTest::qWait(10000);
    // This stop goes through the controller directly, not through a TCP command as in the
    // forty-second test.
    rec.controller->stopRecordingOrReplaying();
    QVERIFY(rec.waitForEnd());

    // The entry of the run stays, linked to no session, so that no later
    // save takes it onto its own.
    QCOMPARE(KyTest::sqlite3(path, "select count(*) from Journal where JournalUuid = 'j-1' and "
                                   "SessionUuid is null and Content = 'felt calm'"),
             QStringLiteral("1"));

    QCOMPARE(KyTest::sqlite3(path, "select count(*) from Session where ValidStatus = 1"),
             QStringLiteral("0"));
    QCOMPARE(rec.ordinaryLine(), QStringLiteral("Session not saved (too short)."));
    // The description of the run in progress is all the cache holds.
    QCOMPARE(rec.controller->inspectorModel()->summaries.keys(), QList<SessionId>{SessionId()});
    QCOMPARE(rec.controller->cloud()->forceSyncRequests(), 0);
    QVERIFY(rec.window->getSessionInView().isNull());
}

// No recording is needed here. The first half passes a null manager and expects the description of
// the computer itself; the second half compares the program's description with the one built from
// the real manager.
void TestSaveSession::deviceDescriptionWithoutManager()
{
    DocumentFixture fixture;
    const DeviceDescription description = DocumentController::getDeviceDescription(nullptr);
    QCOMPARE(description.osType, DeviceDescription::thisComputer().osType);
    QCOMPARE(DeviceDescription::softwareVerString(description.softwareVer),
             QStringLiteral("3.6.1"));
    // With a manager the program's own description takes the sensor fields.
    const DeviceDescription withSensor =
        DocumentController::getDeviceDescription(SensorManager::getInstance());
    QCOMPARE(fixture.app.deviceDescription.sensorType, withSensor.sensorType);
    QCOMPARE(fixture.app.deviceDescription.coreModuleVersion,
             QString::number(SensorManager::getInstance()->core().rev()));
}

void TestSaveSession::handheldAsSensor()
{
    CCoreSpace::VirtualHandheld::Config config;
    // A single beat length of 1000 ms, which corresponds to 60 beats per minute.
    config.beatsMs = {1000};
    config.coherences100 = {120};
    KyTest::VirtualHandheldPlug plug(config);
    DocumentFixture fixture;
    RecordingWindow rec(fixture, QStringLiteral("handheld.kydb"));
    QVERIFY(rec.window);
    const QString path = rec.controller->path();
    QVERIFY(rec.startAndCalibrate());
    // The handheld gives neither a pulse wave nor its spectrum: no pane
    // offers them, and the panes are not filled with the pulse graph.
    Splitters *panes = rec.window->splitters;
    // Panes 1 and 2 are examined; pane 0 is left out.
    for (int pane = 1; pane < 3; ++pane) {
        for (const char *name : {"Pulse", "Spectrum Average", "Power Spectrum"})
            QVERIFY2(!panes->menuActions(pane).actions.contains(QLatin1String(name)), name);
        QVERIFY(panes->current(pane) != QLatin1String("Pulse"));
    }
    QTest::qWait(40000);
    rec.controller->stopRecordingOrReplaying();
    QVERIFY(rec.waitForEnd());
    // The select has no condition, so the comparison also proves that there is exactly one row: a
    // second one would add another line to the output.
    QCOMPARE(KyTest::sqlite3(path, "select ValidStatus, SensorTypeCode from Session"),
             QStringLiteral("1|4"));
}

void TestSaveSession::fullDiskKeepsTheRecording()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system for the database needs root");
    // Recordings left by an earlier run would be counted with the one kept here, and the later
    // check expects exactly one.
    for (const QString &left : SessionRecovery::pending())
        QFile::remove(left);
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    const QString mount = fixture.dir.filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(mount));
    QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                               {"-t", "tmpfs", "-o", "size=4m", "tmpfs", mount}),
             0);
    // The guard also runs when a failed check leaves the test early. It is declared before the
    // window, so the window is destroyed first, and the lazy unmount (-l) detaches the file system
    // even if a file on it is still open.
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {"-l", mount}); });
    const QString other = fixture.databaseWithOneUser(QStringLiteral("other.kydb"));
    QVERIFY(!other.isEmpty());

    RecordingWindow rec(fixture, QStringLiteral("full/rec.kydb"));
    QVERIFY(rec.window);
    const QString path = rec.controller->path();
    QVERIFY(path.startsWith(mount));
    QVERIFY(rec.startAndCalibrate());

    // The disk fills while the recording runs.
    {
        QFile filler(mount + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        // Stops at the first short write or failed flush. With 64 KiB blocks a file system of 4
        // MiB takes at most 64 of them.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Hashed after the disk is full and while the recording runs. The same hash after the stop
    // shows that neither the run nor the failed save changed a byte of the database.
    const QByteArray before = KyTest::sha256(path);
    QVERIFY(!before.isEmpty());
    QTest::qWait(40000);

    // The failure is shown, the recording kept; the offer is declined.
    fixture.responder.answer(QMessageBox::Ok);
    // Answers are used in the order they are queued: OK for the failure message, then No for the
    // offer to store the recording elsewhere.
    fixture.responder.answer(QMessageBox::No);
    rec.controller->stopRecordingOrReplaying();
    QVERIFY(rec.waitForEnd());
    QVERIFY(KyTest::waitUntil([&] { return fixture.responder.pendingAnswers() == 0; }, 10000));
    QStringList texts;
    for (const KyTest::DialogResponder::Seen &seen : fixture.responder.seen())
        texts << seen.text;
    QVERIFY2(texts.size() == 2 && texts.at(0).contains("The session could not be saved into") &&
                 texts.at(1).contains("A session that could not be saved is kept in"),
             qPrintable(texts.join(" | ")));
    QCOMPARE(KyTest::sha256(path), before);
    QCOMPARE(KyTest::sqlite3(path, "pragma integrity_check"), QStringLiteral("ok"));
    QCOMPARE(KyTest::sqlite3(path, "select count(*) from Session"), QStringLiteral("0"));
    const QStringList kept = SessionRecovery::pending();
    QCOMPARE(kept.size(), 1);
    // In Qt's permission flags 0x0070 covers the group and 0x0007 everyone else. A file with
    // 0x6600 gives 0 here; one readable by others, 0x6644, would give 0x0044 and fail.
    QCOMPARE(int(QFileInfo(kept.first()).permissions() & 0x0077), 0);

    // Offered again, as at the next start: saved into the other database.
    QList<FileDialogRequest> panels;
    // The runner stands in for the file dialog: it notes the request and returns the second
    // database. It refers to local variables, so the guard below must put the previous runner back
    // before they go out of scope.
    const FileDialogRunner previous = setFileDialogRunner([&](const FileDialogRequest &request) {
        panels << request;
        return other;
    });
    auto restore = qScopeGuard([&] { setFileDialogRunner(previous); });
    // Yes takes up the offer, OK closes the message about the successful save.
    fixture.responder.answer(QMessageBox::Yes);
    fixture.responder.answer(QMessageBox::Ok);
    SessionRecovery::offerPending(nullptr);
    QCOMPARE(panels.size(), 1);
    QCOMPARE(panels.first().mode, FileDialogRequest::Mode::Open);
    QVERIFY(fixture.responder.seen().last().text.startsWith("The session was saved into"));
    QCOMPARE(KyTest::sqlite3(other, "select count(*) from Session where ValidStatus = 1"),
             QStringLiteral("1"));
    // The session must belong to the user of the database it was saved into. That database has one
    // user, so both queries give a single line.
    QCOMPARE(KyTest::sqlite3(other, "select UserUuid from Session"),
             KyTest::sqlite3(other, "select UserUuid from User"));
    QVERIFY(SessionRecovery::pending().isEmpty());
    QCOMPARE(KyTest::sha256(path), before);
    QCOMPARE(fixture.responder.unexpectedCount(), 0);
}

// A marker made during a recording stays on the graph after the stop, and
// its dialog can be open when a start command begins the next recording:
// the start clears the graph and deletes the marker under the dialog. OK
// then has nothing to edit, and nothing of it may land in the new recording.
void TestSaveSession::markerDialogAcrossTheNextStart()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    QVERIFY(rec.startAndCalibrate());
    HRV &graph = rec.window->hrGraph->graph;
    // Waits for samples beyond 3 s, so that the click at second 1 falls on a part of the graph
    // already recorded.
    QVERIFY(KyTest::waitUntil(
        [&] { return !graph.points().isEmpty() && graph.points().last().time > 3; }, 30000));
    fixture.responder.answerWith(annotate(QStringLiteral("Old")));
    QTest::mouseClick(graph.viewport(), Qt::LeftButton, Qt::ShiftModifier, graphPoint(graph, 1));
    QTRY_COMPARE(fixture.responder.pendingAnswers(), 0);
    QTRY_COMPARE(graph.tagItems().size(), 1);
    rec.controller->onTcpXmlMsg(3, QString());
    QVERIFY(rec.waitForEnd());
    QCOMPARE(graph.tagItems().size(), 1);
    // Valid only until the next start, which deletes the item. It is used once more, to compute
    // the click position, and that happens before the click opens the dialog.
    const QGraphicsItem *marker = graph.tagItems().first();

    // Set inside the dialog callback and checked after it, because a QVERIFY in the callback would
    // leave the callback and not the test.
    bool clearedUnderTheDialog = false;
    // Sends the start command while the marker's dialog is open, notes whether the graph was
    // cleared and the window records again, and only then fills in the dialog and presses OK.
    fixture.responder.answerWith([&](QDialog *dialog) {
        rec.controller->onTcpXmlMsg(2, QString());
        clearedUnderTheDialog = graph.tagItems().isEmpty() && rec.window->viewmode.isRecording();
        annotate(QStringLiteral("New"))(dialog);
    });
    // A plain click on the marker opens it for editing, whereas shift-click made it. The point
    // (20, 20) is in the marker's own coordinates.
    QTest::mouseClick(graph.viewport(), Qt::LeftButton, Qt::NoModifier,
                      graph.mapFromScene(marker->mapToScene(QPointF(20, 20))));
    QTRY_COMPARE(fixture.responder.pendingAnswers(), 0);
    // One dialog for making the marker and one for editing it; a third would mean that the late OK
    // had opened something more.
    QCOMPARE(fixture.responder.seen().size(), 2);
    QVERIFY(clearedUnderTheDialog);
    QVERIFY(graph.tagItems().isEmpty());
    // The graph alone is not enough: the tag must also be missing from the session record, from
    // which it would be saved.
    QVERIFY(rec.controller->primaryTable()->currentSession().tags.isEmpty());

    rec.controller->onTcpXmlMsg(3, QString());
    QVERIFY(rec.waitForEnd());
    QVERIFY(graph.tagItems().isEmpty());
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestSaveSession)
#include "tst_savesession.moc"
