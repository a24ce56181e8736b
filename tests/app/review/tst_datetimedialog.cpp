/*
 * Checks that answering the inspector's date dialog moves a stored session as a whole or leaves it
 * as it was. Moving holds one session, its store and an inspector with a fixed clock; change()
 * presses the date and answers the dialog. times() reads the eight columns back through the
 * sqlite3 tool, and shifted() builds the text they should give. The tests compare the row, the
 * summary cache and the labels, because a move has to reach all three together. The expected label
 * texts are in US formats.
 */
#include "datetimedialog.h"
#include "dialogresponder.h"
#include "inspector.h"
#include "inspectormodel.h"
#include "messagecapture.h"
#include "reviewfixture.h"
#include "sqlitefile.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

// Moving a stored session to another start from the inspector's date: the
// limits against an injected clock, the labels, and the eight time columns
// of the row as the sqlite3 tool reads them.
class TstDateTimeDialog : public QObject
{
    Q_OBJECT
private slots:
    void limits_data();
    void limits();
    void endTimeWrapsPastMidnight();
    void cancelChangesNothing();
    void onlyStoredSessionsOpenIt_data();
    void onlyStoredSessionsOpenIt();
    void refusedShiftLeavesRowCacheAndLabels();
    void layout();
};

namespace {

// shifted() and the midnight test depend on this column order, a start and an end four times over.
// The query needs no WHERE because each Moving stores a single session in its own database.
const char kTimes[] = "SELECT DateCreated, LastModified, PulseStartTime, PulseEndTime, "
                      "IBIStartTime, IBIEndTime, ZoneEPStartTime, ZoneEPEndTime FROM Session";

QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

struct Moving
{
    explicit Moving(const QDateTime &start, qint64 length = 600, const QVariantMap &overrides = {})
    {
        QVERIFY(store.addSession(id, UserId::temporaryUserId(), start.toSecsSinceEpoch(), length,
                                 overrides));
        // The cache has to hold the row before the session is shown, because the labels are filled
        // from the cache.
        store.model.fromDatabase(&store.table);
        inspector = std::make_unique<Inspector>(&store.users, &store.model, &tabs);
        // The clock reads now at each call, which keeps the limits independent of the day the test
        // runs. It captures this, so a Moving must not be copied or moved.
        inspector->setClock([this] { return now; });
        inspector->onSessionChanged(id);
    }

    QString times() { return KyTest::sqlite3(store.path(), QLatin1String(kTimes)); }
    QLabel *label(const char *name)
    {
        return inspector->sessionPage()->findChild<QLabel *>(QLatin1String(name));
    }

    // Runs the dialog from a press on the date, answering it with a new
    // start (OK) or Cancel; the dialog's result, or 1 when none opened.
    int change(const QDateTime &newStart, bool ok = true)
    {
        KyTest::DialogResponder responder;
        // The dialog ends with 0 for an accepted move and -1 for a refused or cancelled one, which
        // leaves 1 free to mean that none opened.
        int result = 1;
        // The answer is registered before the press, because result is read as soon as mouseClick
        // returns and the dialog must have opened and finished by then.
        responder.answerWith([&](QDialog *dialog) {
            auto *d = qobject_cast<DateTimeDialog *>(dialog);
            QObject::connect(dialog, &QDialog::finished, [&](int r) { result = r; });
            if (!d || !d->editor()) {
                dialog->reject();
                return;
            }
            d->editor()->setDateTime(newStart);
            d->buttons()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        QTest::mouseClick(inspector->dateLabel(), Qt::LeftButton);
        return result;
    }

    // The inspector is declared last and so destroyed first, while the store, the clock value and
    // the tabs it refers to still exist.
    ReviewStore store;
    SessionId id = SessionId::create();
    QDateTime now = local(2026, 6, 15, 12, 0);
    QTabWidget tabs;
    std::unique_ptr<Inspector> inspector;
};

// The row as sqlite3 prints it after a move by delta seconds. Start 1000, length 600 and delta 60
// give 1060|1660, repeated four times with bars between.
QString shifted(qint64 start, qint64 length, qint64 delta)
{
    QStringList columns;
    for (qint64 t : {start, start + length, start, start + length, start, start + length, start,
                     start + length})
        columns << QString::number(t + delta);
    return columns.join(QLatin1Char('|'));
}

} // namespace

void TstDateTimeDialog::limits_data()
{
    QTest::addColumn<QDateTime>("newStart");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("warning");
    // Must equal Moving::now, since the rows below are measured from it. They bracket both limits:
    // now itself passes and a minute later does not.
    const QDateTime now = local(2026, 6, 15, 12, 0);
    QTest::newRow("a minute ahead")
        << now.addSecs(60) << -1 << "Attempt to set date in the future, ignored";
    QTest::newRow("now") << now << 0 << "";
    // The lower limit counts days, not calendar years: 1800 days back passes and 1801 does not,
    // although five years are about 1826 days.
    QTest::newRow("1800 days back") << now.addDays(-1800) << 0 << "";
    QTest::newRow("1801 days back")
        << now.addDays(-1801) << -1 << "Attempt to set date > 5 years in past, ignored";
}

void TstDateTimeDialog::limits()
{
    QFETCH(QDateTime, newStart);
    QFETCH(QString, warning);
    const QDateTime start = local(2026, 6, 1, 10, 0);
    Moving m(start);
    const QString before = m.times();
    // Checks the untouched row with a delta of 0 first, so that a later match can only come from
    // the move.
    QCOMPARE(before, shifted(start.toSecsSinceEpoch(), 600, 0));
    KyTest::MessageCapture log;
    QTEST(m.change(newStart), "result");

    // One delta applies to all eight columns, which keeps the length at 600 seconds. From 1 June
    // 10:00 to 15 June 12:00 it is 14 days and 2 hours, 1216800 seconds.
    const qint64 delta = newStart.toSecsSinceEpoch() - start.toSecsSinceEpoch();
    if (warning.isEmpty()) {
        QCOMPARE(m.times(), shifted(start.toSecsSinceEpoch(), 600, delta));
        QCOMPARE(m.store.model.summaries.value(m.id).startedAt,
                 quint64(newStart.toSecsSinceEpoch()));
        QCOMPARE(m.inspector->getSessionDateTime(), newStart);
        QCOMPARE(m.inspector->dateLabel()->text(),
                 QLocale::system().toString(newStart.date(), QLocale::ShortFormat));
    } else {
        // A refused date is logged once and must leave the row, the cache and the label alone.
        QCOMPARE(log.count(warning), 1);
        QCOMPARE(m.times(), before);
        QCOMPARE(m.store.model.summaries.value(m.id).startedAt, quint64(start.toSecsSinceEpoch()));
        QCOMPARE(m.inspector->dateLabel()->text(), QStringLiteral("6/1/26"));
    }
}

void TstDateTimeDialog::endTimeWrapsPastMidnight()
{
    // 1200 seconds from 23:50 end at 00:10 on the next day, so the end label has to wrap.
    const QDateTime start = local(2026, 6, 10, 23, 50);
    // Stored zeros are no times and stay zero.
    Moving m(start, 1200, {{"PulseStartTime", 0}, {"ZoneEPStartTime", 0}, {"ZoneEPEndTime", 0}});
    QCOMPARE(m.label("endTime")->text(), QStringLiteral("12:10 am"));
    QCOMPARE(m.change(local(2026, 6, 10, 23, 55)), 0);
    QCOMPARE(m.label("startTime")->text(), QStringLiteral("11:55 pm"));
    QCOMPARE(m.label("endTime")->text(), QStringLiteral("12:15 am"));
    // The move is five minutes, 300 seconds. %1 is the new start and %2 the new end; the third,
    // seventh and eighth columns were stored as 0 and must not turn into 300.
    const qint64 s = start.toSecsSinceEpoch() + 300;
    QCOMPARE(m.times(), QStringLiteral("%1|%2|0|%2|%1|%2|0|0").arg(s).arg(s + 1200));
}

void TstDateTimeDialog::cancelChangesNothing()
{
    const QDateTime start = local(2026, 6, 1, 10, 0);
    Moving m(start);
    const QString before = m.times();
    // The date offered lies within the limits, so Cancel alone is what keeps it from being stored.
    QCOMPARE(m.change(local(2026, 5, 1, 9, 0), false), -1);
    QCOMPARE(m.times(), before);
    QCOMPARE(m.store.model.summaries.value(m.id).startedAt, quint64(start.toSecsSinceEpoch()));
    QCOMPARE(m.label("startTime")->text(), QStringLiteral("10:00 am"));
}

void TstDateTimeDialog::onlyStoredSessionsOpenIt_data()
{
    QTest::addColumn<SessionId>("shown");
    // None of these ids has a row to move: the null id and two reserved ones.
    QTest::newRow("no session") << SessionId();
    QTest::newRow("recording") << SessionId(SessionId::kSessionRecordingInProgressId());
    QTest::newRow("current") << SessionId(SessionId::kCurrentSessionId());
}

void TstDateTimeDialog::onlyStoredSessionsOpenIt()
{
    QFETCH(SessionId, shown);
    Moving m(local(2026, 6, 1, 10, 0));
    const QString before = m.times();
    // Moving showed the stored session first, so an inspector that kept the earlier id would open
    // the dialog here.
    m.inspector->onSessionChanged(shown);
    KyTest::MessageCapture log;
    KyTest::DialogResponder responder;
    m.inspector->changeDateTime();
    // Gives a dialog opened late from the event loop time to appear before the test claims that
    // none did.
    QTest::qWait(50);
    QVERIFY(responder.seen().isEmpty());
    QCOMPARE(log.count(QStringLiteral("attempt to set date/time for no session")), 1);
    QCOMPARE(m.times(), before);
}

void TstDateTimeDialog::refusedShiftLeavesRowCacheAndLabels()
{
    const QDateTime start = local(2026, 6, 1, 10, 0);
    Moving m(start);
    // The trigger aborts each row update on Session inside SQLite while reads still work, so the
    // write fails after the date itself has been accepted.
    QVERIFY(m.store.db.exec(QStringLiteral("CREATE TRIGGER frozen BEFORE UPDATE ON Session "
                                           "BEGIN SELECT RAISE(ABORT, 'frozen'); END")));
    const QString before = m.times();
    KyTest::DialogResponder warned;
    // The table's own warning of the failed change, then the date dialog.
    int result = 1;
    // The date dialog opens first, so its answer is queued first. Pressing OK there starts the
    // update, and the message box raised by its failure takes the second answer.
    warned.answerWith([&](QDialog *dialog) {
        auto *d = qobject_cast<DateTimeDialog *>(dialog);
        QVERIFY(d);
        QObject::connect(dialog, &QDialog::finished, [&](int r) { result = r; });
        d->editor()->setDateTime(local(2026, 5, 2, 8, 30));
        d->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    warned.answer(QMessageBox::Ok);
    m.inspector->changeDateTime();
    // No answer left over means that both the date dialog and the warning came up.
    QCOMPARE(warned.pendingAnswers(), 0);
    // The dialog still ends with 0, since the date was within the limits; the failed write is told
    // by the warning and not by this result.
    QCOMPARE(result, 0);
    QCOMPARE(m.times(), before);
    QCOMPARE(m.store.model.summaries.value(m.id).startedAt, quint64(start.toSecsSinceEpoch()));
    QCOMPARE(m.inspector->dateLabel()->text(), QStringLiteral("6/1/26"));
    QCOMPARE(m.label("startTime")->text(), QStringLiteral("10:00 am"));
    QCOMPARE(m.label("endTime")->text(), QStringLiteral("10:10 am"));
    QCOMPARE(KyTest::sqlite3(m.store.path(), QStringLiteral("PRAGMA integrity_check")),
             QStringLiteral("ok"));
}

void TstDateTimeDialog::layout()
{
    Moving m(local(2026, 6, 1, 10, 0));
    // Built directly and not run, so that its geometry can be measured without a responder.
    DateTimeDialog dialog(m.inspector.get());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Change Session Date/Time"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(dialog.windowFlags() & Qt::CustomizeWindowHint);
    auto *caption = dialog.findChild<QLabel *>();
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("Date/Time: "));
    QCOMPARE(caption->pos(), QPoint(20, 20));
    QDateTimeEdit *edit = dialog.editor();
    QCOMPARE(edit->pos(), QPoint(20 + caption->width(), 20));
    QCOMPARE(edit->dateTime(), local(2026, 6, 1, 10, 0));
    // The 40 is a margin of 20 on the left, where the caption starts, and 20 on the right of the
    // editor.
    QCOMPARE(dialog.width(), caption->width() + edit->width() + 40);
    QDialogButtonBox *buttons = dialog.buttons();
    // QRect::bottom() is the last row inside, so adding 21 leaves a gap of 20. An editor at y 20
    // and 24 high has bottom 43, and the buttons start at 64.
    QCOMPARE(buttons->geometry(),
             QRect(0, edit->geometry().bottom() + 21, dialog.width(), buttons->height()));
    // By the same count, 11 leaves 10 rows below the buttons: a bottom of 93 gives a height of
    // 104.
    QCOMPARE(dialog.height(), buttons->geometry().bottom() + 11);
}

QTEST_MAIN(TstDateTimeDialog)
#include "tst_datetimedialog.moc"
