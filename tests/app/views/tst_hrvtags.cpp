// Annotations on the HRV graph of a stored session, in a temporary database:
// Shift-clicks answered by the dialog responder, Alt-right-clicks on markers.
#include "dialogresponder.h"
#include "hrvfixture.h"
#include "messagecapture.h"
#include "signalwait.h"
#include "storedhrvsession.h"
#include "storefixture.h"
#include "tag.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <cmath>

// Each test builds its own TaggedWindow and queues answers in a DialogResponder before it clicks.
// An annotation is then looked for as a marker in tagItems(), as text in the Tags column and,
// where nothing may be stored, in the table's session as well.
class TstHrvTags : public QObject
{
    Q_OBJECT
private slots:
    void shiftClickStoresTag();
    void clickAfterLastBeatTagsLastBeat();
    void nothingStoredWithoutSessionOrOnCancel_data();
    void nothingStoredWithoutSessionOrOnCancel();
    void otherSessionInTableStoresNothing();
    void altRightClickRemovesTag();
    void clickOnMarkerOpensItsDialog();
    void resetWhileMarkerDialogOpen();
    void hiddenAnnotations();
};

namespace {

const time_t kStart = 1700000000;

// A stored four-minute session, loaded into the table and shown on the graph
// as the window shows a stored session.
struct TaggedWindow
{
    // The members exist before this body runs, and the session must be stored before it can be
    // shown. A failed check in a constructor could not end the test, so the result goes into
    // loaded, which each test verifies first.
    TaggedWindow()
    {
        id = StoredHrv::storeSwingingSession(store, user, kStart);
        loaded = StoredHrv::showStoredSession(store, w, id);
    }

    bool loaded = false;

    QString tagsColumn()
    {
        // Read from the database with SQL and not from the table in memory, so it shows what was
        // really stored. A null column gives an empty string.
        return store.db
            .scalar(QStringLiteral("SELECT Tags FROM Session WHERE SessionUuid = :id"),
                    {{QStringLiteral(":id"), id.toString()}})
            .toString();
    }

    // The viewport pixel of a session time on the graph.
    QPoint at(double t)
    {
        // The reverse of posToTime(): the scene x is the time since timeOrigin multiplied by the
        // scale. The result is a whole pixel, so a click there can mean a slightly different time
        // than t. It holds only for the scale at the moment of the call.
        HRV &g = w.graph();
        return g.mapFromScene(QPointF((t - g.timeOrigin) * g.pixelsPerSecond(), 100));
    }

    void shiftClick(const QPoint &pos)
    {
        QTest::mouseClick(w.graph().viewport(), Qt::LeftButton, Qt::ShiftModifier, pos);
    }

    // The order matters at the end: members are destroyed in reverse, so the window goes first,
    // while the store its session came from still exists.
    StoreWindow store;
    UserId user = UserId::temporaryUserId();
    SessionId id;
    HrvWindow w;
};

// Fills the dialog and presses one of its buttons.
std::function<void(QDialog *)> fillAndPress(const QString &title, const QString &note,
                                            QDialogButtonBox::StandardButton button)
{
    // Captured by value, because the function runs only when a dialog opens, long after the
    // arguments of this call are gone.
    return [=](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("tagLineEdit"))->setText(title);
        dialog->findChild<QTextEdit *>(QStringLiteral("notesTextEdit"))->setPlainText(note);
        // Clicking the real button sends the answer through the dialog's own handling of OK or
        // Cancel.
        dialog->findChild<QDialogButtonBox *>()->button(button)->click();
    };
}

// Shift-clicks 40 s into the session and answers the dialog with the title
// "Old": the new marker, null when none came.
TagItem *addMarker(TaggedWindow &t, KyTest::DialogResponder &responder, const QString &note)
{
    // The graph must have no marker yet: the wait below is for exactly one, and the first in the
    // list is taken as the new one.
    HRV &g = t.w.graph();
    // Queued before the click, so that the answer is ready when the dialog opens.
    responder.answerWith(fillAndPress(QStringLiteral("Old"), note, QDialogButtonBox::Ok));
    t.shiftClick(t.at(40));
    if (!KyTest::waitUntil([&] { return g.tagItems().size() == 1; }))
        return nullptr;
    return static_cast<TagItem *>(g.tagItems().first());
}

} // namespace

void TstHrvTags::shiftClickStoresTag()
{
    // QSignalSpy can record only argument types known to the meta-type system, so the pointer type
    // is registered before the spy is made.
    qRegisterMetaType<TagItem *>();
    TaggedWindow t;
    QVERIFY(t.loaded);
    HRV &g = t.w.graph();
    KyTest::DialogResponder responder;
    responder.answerWith(
        fillAndPress(QStringLiteral("Breath"), QStringLiteral("slow now"), QDialogButtonBox::Ok));
    QSignalSpy added(t.w.frame, &HRGraphContainer::newTag);

    // A time between two beats.
    const QPoint click = t.at(60.25);
    // The expected time is read back from the clicked pixel, since rounding to a pixel moves it
    // away from 60.25. The checks below need the time the graph itself sees.
    const double time = g.posToTime(g.mapToScene(click)).count();
    QVERIFY(std::abs(time - 60.25) < 1);
    t.shiftClick(click);
    QVERIFY(KyTest::waitUntil([&] { return g.tagItems().size() == 1; }));
    QCOMPARE(responder.unexpectedCount(), 0);
    QCOMPARE(responder.seen().size(), 1);
    QCOMPARE(responder.seen().first().windowTitle, QStringLiteral("Annotations"));
    QCOMPARE(added.size(), 1);

    const QString column = t.tagsColumn();
    QVERIFY2(column.contains(QStringLiteral("TagRecords Count=1")), qPrintable(column));
    // The time is stored in whole milliseconds and cut, not rounded: 60.2538 s would be written as
    // 60253.
    QVERIFY2(column.contains(QStringLiteral("Msecs=%1").arg(qint64(std::trunc(time * 1000)))),
             qPrintable(column));
    const QList<SessionTag> tags = SessionTag::convertFromString(column);
    QCOMPARE(tags.size(), 1);
    QCOMPARE(tags.first().title, QStringLiteral("Breath"));
    QCOMPARE(tags.first().note, QStringLiteral("slow now"));

    // Anchored at the first beat not before the time, drawn at its height.
    auto *marker = static_cast<TagItem *>(g.tagItems().first());
    QCOMPARE(marker->note(), QStringLiteral("slow now"));
    QVERIFY(marker->toolTip().contains(QStringLiteral("slow now")));
    QCOMPARE(marker->title(), QStringLiteral("Breath"));
    // Walks to the first beat that is not before the marker. This ends inside the list only
    // because the click lies well before the last beat.
    int later = 0;
    while (g.points().at(later).time < marker->tagTime().count())
        ++later;
    // Strictly later: the marker keeps the clicked time for its x and takes only its height from
    // the beat that follows.
    QVERIFY(g.points().at(later).time > marker->tagTime().count());
    QCOMPARE(g.points().at(later).item, marker);
    QCOMPARE(marker->pos().y(), g.ibi2Y(g.points().at(later).value));
    // The beat before has another height, so the match above cannot come from the wrong neighbour.
    QVERIFY(marker->pos().y() != g.ibi2Y(g.points().at(later - 1).value));
    QCOMPARE(marker->pos().x(), (marker->tagTime().count() - g.timeOrigin) * g.pixelsPerSecond());
    QCOMPARE(marker->opacity(), 0.4);
    QCOMPARE(marker->boundingRect(), QRectF(0, 0, 60, 40));

    // A redraw puts it back at its beat.
    g.rescale();
    QCOMPARE(marker->scene(), g.scene());
    saveScreenshot(t.w.grab(), QStringLiteral("hrv-tagged.png"));
}

void TstHrvTags::clickAfterLastBeatTagsLastBeat()
{
    TaggedWindow t;
    QVERIFY(t.loaded);
    HRV &g = t.w.graph();
    KyTest::DialogResponder responder;
    responder.answerWith(fillAndPress(QStringLiteral("End"), QString(), QDialogButtonBox::Ok));
    const double last = g.points().last().time;
    // Three pixels from the right edge. The next check proves that this lies past the last beat,
    // since otherwise the test would only repeat an ordinary click.
    const QPoint click(g.viewport()->width() - 3, 100);
    QVERIFY(g.mapToScene(click).x() / g.pixelsPerSecond() + g.timeOrigin > last);
    t.shiftClick(click);
    QVERIFY(KyTest::waitUntil([&] { return g.tagItems().size() == 1; }));
    const QList<SessionTag> tags = SessionTag::convertFromString(t.tagsColumn());
    QCOMPARE(tags.size(), 1);
    // The clicked time is replaced by that of the last beat, cut to milliseconds: a beat at
    // 239.9876 s would come back as 239.987.
    QCOMPARE(tags.first().time, std::trunc(last * 1000) / 1000);
    QCOMPARE(g.points().last().item, g.tagItems().first());
}

void TstHrvTags::nothingStoredWithoutSessionOrOnCancel_data()
{
    // Two conditions are switched separately, and dialogs is the number of dialogs each row
    // expects. Only the cancel row opens one, so the other two show that the click is turned down
    // before anything is asked.
    QTest::addColumn<bool>("inView");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("no session in view") << false << true << 0;
    QTest::newRow("cancel") << true << true << 1;
    QTest::newRow("plain click") << true << false << 0;
}

void TstHrvTags::nothingStoredWithoutSessionOrOnCancel()
{
    QFETCH(bool, inView);
    QFETCH(bool, shift);
    TaggedWindow t;
    QVERIFY(t.loaded);
    HRV &g = t.w.graph();
    // Only the id in view is emptied; the graph still shows its beats, so the missing session
    // alone must stop the click.
    if (!inView)
        t.w.host.inView = SessionId();
    KyTest::DialogResponder responder;
    responder.answerWith(
        fillAndPress(QStringLiteral("No"), QStringLiteral("no"), QDialogButtonBox::Cancel));
    QTest::mouseClick(g.viewport(), Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier,
                      t.at(30));
    // There is no event to wait for when nothing should happen, so a fixed pause gives a late
    // dialog or marker time to show up.
    QTest::qWait(100);
    QTEST(int(responder.seen().size()), "dialogs");
    QCOMPARE(responder.unexpectedCount(), 0);
    QVERIFY(g.tagItems().isEmpty());
    QVERIFY(t.tagsColumn().isEmpty());
    QVERIFY(t.store.s().tags.isEmpty());
    // The clicked time must not stay behind after Cancel, where a later annotation could pick it
    // up.
    QCOMPARE(g.pendingTagTime(), 0.0);
}

void TstHrvTags::otherSessionInTableStoresNothing()
{
    TaggedWindow t;
    QVERIFY(t.loaded);
    HRV &g = t.w.graph();
    // The table now holds another stored session than the one annotated.
    Session other(t.store.db.connection(), &t.store.table);
    // It starts 5000 s later and lasts 240 s, so the two sessions do not overlap.
    StoreFixture::fillValidSession(other, t.user, kStart + 5000, 240);
    other.validStatus = 1;
    const SessionId otherId = other.toDatabase(false, false, true, true);
    // From here the table's session and the one in view on the graph differ, which is the state
    // under test.
    QVERIFY(t.store.table.fromDatabase(otherId));

    KyTest::MessageCapture log;
    KyTest::DialogResponder responder;
    responder.answerWith(fillAndPress(QStringLiteral("Lost"), QString(), QDialogButtonBox::Ok));
    t.shiftClick(t.at(45));
    // The dialog still opens and takes its OK; the mismatch shows only when the tag is to be
    // stored.
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 1; }));
    QTest::qWait(50);
    QVERIFY(g.tagItems().isEmpty());
    QVERIFY(t.tagsColumn().isEmpty());
    QVERIFY(t.store.s().tags.isEmpty());
    // The other session's row is checked too: a tag written to whatever the table holds would end
    // up on the wrong recording.
    QVERIFY(t.store.db
                .scalar(QStringLiteral("SELECT Tags FROM Session WHERE SessionUuid = :id"),
                        {{QStringLiteral(":id"), otherId.toString()}})
                .toString()
                .isEmpty());
    // The user's text is dropped, so the log must say so, and only once.
    QCOMPARE(log.count(QStringLiteral("the tag is not stored")), 1);
}

void TstHrvTags::altRightClickRemovesTag()
{
    TaggedWindow t;
    QVERIFY(t.loaded);
    HRV &g = t.w.graph();
    KyTest::DialogResponder responder;
    // The answers are used in the order they were queued: "One" for the click at 40 s, "Two" for
    // the one at 90 s.
    responder.answerWith(fillAndPress(QStringLiteral("One"), QString(), QDialogButtonBox::Ok));
    responder.answerWith(fillAndPress(QStringLiteral("Two"), QString(), QDialogButtonBox::Ok));
    t.shiftClick(t.at(40));
    QVERIFY(KyTest::waitUntil([&] { return g.tagItems().size() == 1; }));
    t.shiftClick(t.at(90));
    QVERIFY(KyTest::waitUntil([&] { return g.tagItems().size() == 2; }));
    QCOMPARE(SessionTag::convertFromString(t.tagsColumn()).size(), 2);

    // A QPointer turns null when its object is destroyed, so the deletion can be observed without
    // touching a dead marker.
    QPointer<TagItem> first = static_cast<TagItem *>(g.tagItems().first());
    // (20, 20) in the marker's own coordinates lies inside its 60 by 40 rectangle. It goes through
    // the scene to a viewport pixel, so the click hits wherever the marker is drawn.
    const QPoint onMarker = g.mapFromScene(first->mapToScene(QPointF(20, 20)));
    QTest::mouseClick(g.viewport(), Qt::RightButton, Qt::AltModifier, onMarker);
    // The marker leaves the list within the click, but its object may be deleted later, which is
    // why the next line waits.
    QCOMPARE(g.tagItems().size(), 1);
    QVERIFY(KyTest::waitUntil([&] { return first.isNull(); }));
    const QList<SessionTag> left = SessionTag::convertFromString(t.tagsColumn());
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().title, QStringLiteral("Two"));
    // Both queued answers are used up, so a question before the removal would have been counted
    // here.
    QCOMPARE(responder.unexpectedCount(), 0);
}

void TstHrvTags::clickOnMarkerOpensItsDialog()
{
    TaggedWindow t;
    QVERIFY(t.loaded);
    HRV &g = t.w.graph();
    KyTest::DialogResponder responder;
    TagItem *marker = addMarker(t, responder, QStringLiteral("n"));
    QVERIFY(marker);

    QString shownTitle, shownNote;
    // The old texts are read before fillAndPress() overwrites them. Capturing by reference works
    // because the dialog is answered while this function is still waiting.
    responder.answerWith([&](QDialog *dialog) {
        shownTitle = dialog->findChild<QLineEdit *>(QStringLiteral("tagLineEdit"))->text();
        shownNote = dialog->findChild<QTextEdit *>(QStringLiteral("notesTextEdit"))->toPlainText();
        fillAndPress(QStringLiteral("New"), QStringLiteral("<b>m</b>"),
                     QDialogButtonBox::Ok)(dialog);
    });
    // No modifier is needed on a marker, whereas a plain click elsewhere on the graph opens
    // nothing.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier,
                      g.mapFromScene(marker->mapToScene(QPointF(20, 20))));
    // The second dialog seen, since addMarker() already accounts for the first.
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 2; }));
    QVERIFY(KyTest::waitUntil([&] { return marker->title() == QLatin1String("New"); }));
    QCOMPARE(shownTitle, QStringLiteral("Old"));
    QCOMPARE(shownNote, QStringLiteral("n"));
    QCOMPARE(marker->note(), QStringLiteral("<b>m</b>"));
    // Shown as typed, not as markup.
    QVERIFY(marker->toolTip().contains(QStringLiteral("&lt;b&gt;m&lt;/b&gt;")));
    // The graph must let go of the edited marker once the dialog is done.
    QCOMPARE(g.pendingTagItem, nullptr);
    // The edit changed the marker in place and did not add another.
    QCOMPARE(g.tagItems().size(), 1);
}

// A start command or the end of a replay resets the graph while a marker's
// dialog is open: the reset deletes the marker, and OK has nothing to edit.
void TstHrvTags::resetWhileMarkerDialogOpen()
{
    TaggedWindow t;
    QVERIFY(t.loaded);
    HRV &g = t.w.graph();
    KyTest::DialogResponder responder;
    TagItem *marker = addMarker(t, responder, QString());
    QVERIFY(marker);

    // The reset runs while the dialog is open, before OK is pressed. After it the marker pointer
    // is dead, so the test does not use it again.
    responder.answerWith([&](QDialog *dialog) {
        g.reset();
        fillAndPress(QStringLiteral("New"), QString(), QDialogButtonBox::Ok)(dialog);
    });
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier,
                      g.mapFromScene(marker->mapToScene(QPointF(20, 20))));
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 2; }));
    // Zero shows that the queued function, and with it the reset, really ran.
    QCOMPARE(responder.pendingAnswers(), 0);
    QVERIFY(g.tagItems().isEmpty());
    QCOMPARE(g.pendingTagItem, nullptr);
    // The edit of a marker that is gone changes nothing stored.
    const QList<SessionTag> stored = SessionTag::convertFromString(t.tagsColumn());
    // The reset clears the graph only: the stored tag is still there, with its old title.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().title, QStringLiteral("Old"));
}

void TstHrvTags::hiddenAnnotations()
{
    TaggedWindow t;
    QVERIFY(t.loaded);
    HRV &g = t.w.graph();
    // The Tag dialog is never shown here. Its field and record are set by hand, and tagItem()
    // makes a marker from them.
    Tag factory(&g, t.id, Tag::duration(0), &t.store.table);
    factory.ui.tagLineEdit->setText(QStringLiteral("Stored"));
    factory.record.time = 75.25;
    TagItem *loose = factory.tagItem();
    // Before it joins a graph there is no scale, so x holds milliseconds: 75.25 s gives 75250.
    QCOMPARE(loose->pos(), QPointF(75250, 0)); // not on a graph yet
    loose->addTo(&g);
    factory.record.time = 1e6; // after the last beat: not added
    TagItem *late = factory.tagItem();
    late->addTo(&g);
    QCOMPARE(g.tagItems().size(), 1);
    // A marker that was turned away has no scene to own it, so the test deletes it at the end.
    QCOMPARE(late->scene(), nullptr);
    QVERIFY(t.tagsColumn().isEmpty()); // the factory stores nothing

    g.toggleAnnotations(false);
    QVERIFY(!loose->isVisible());
    g.toggleAnnotations(true);
    QVERIFY(loose->isVisible());
    delete late;
}

QTEST_MAIN(TstHrvTags)
#include "tst_hrvtags.moc"
