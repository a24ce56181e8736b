// Selecting slots of the progress chart with the mouse and the keyboard,
// and the session operations on the selection, checked on the file.
#include "documentcontroller.h"
#include "progress.h"
#include "progressfixture.h"
#include "storefixture.h"
#include "usermodel.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabBar>
#include <QtTest>

#include <memory>

namespace {

// A click in a table: the slot plus one of these.
constexpr int kControl = 1000;
// A click code is the slot plus 0, 1000 or 2000, so 2018 is a shift click on slot 18. Slots must
// stay below 1000, or they would read as another modifier. A negative code is a click on the bars
// of that slot.
constexpr int kShift = 2000;

// Joining the ids as text makes a compare depend on their order and number, and lets a failure
// print them.
QString ids(const QList<SessionId> &sessions)
{
    QStringList texts;
    for (const SessionId &id : sessions)
        texts << id.toString();
    return texts.join(QLatin1Char(','));
}

} // namespace

// Most tests build Ann's chart with chart(), select by real mouse events on the viewport, and then
// check the view, the signals or the database. Message boxes are answered from a queue that is
// filled before the call that opens them.
class TstProgressSelection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void selectionByMouse_data();
    void selectionByMouse();
    void clearing_data();
    void clearing();
    void hoverFollowsSelection_data();
    void hoverFollowsSelection();
    void doubleClickOpens();
    void selectAllForPrinting();
    void moveQuestion_data();
    void moveQuestion();
    void moveOnOk();
    void noMoveOffered_data();
    void noMoveOffered();
    void failedMoveLeavesThatSession();
    void deleteQuestion_data();
    void deleteQuestion();
    void copyAndPaste();

private:
    // The chart of `count` sessions of Ann in a shown window.
    ProgressView *chart(int count, ProgressFixture::Kind kind = ProgressFixture::Local);
    // Slots are 50 wide and the point is the middle of one: slot 3 gives x 175.
    QPointF slotPoint(int slot) const { return QPointF(slot * 50 + 25, 150); }
    // Slot 0 is the newest session while m_ids starts with the oldest, so the index runs
    // backwards: of 4 sessions, slot 0 is index 3 and slot 3 is index 0. A slot past the end gives
    // a default id.
    SessionId slotSession(int slot) const { return m_ids.value(m_ids.size() - 1 - slot); }

    std::unique_ptr<ProgressFixture> f;
    // Set by chart(), together with m_ids, so both are usable only after that call.
    UserId m_ann;
    QList<SessionId> m_ids;
};

void TstProgressSelection::init()
{
    f = std::make_unique<ProgressFixture>();
}

void TstProgressSelection::cleanup()
{
    QCOMPARE(f->responder.unexpectedCount(), 0);
    f.reset();
    // The test object outlives the fixture, so the ids are dropped by hand and none from an
    // earlier row can be taken for a current one.
    m_ids.clear();
}

// Adds Ann with her sessions and shows the page for her. It returns null when no page came up,
// which is why callers verify the view before using it.
ProgressView *TstProgressSelection::chart(int count, ProgressFixture::Kind kind)
{
    m_ann = f->addUser(QStringLiteral("Ann"), QStringLiteral("Berg"), kind);
    QList<ProgressFixture::Figures> figures;
    for (int i = 0; i < count; ++i) {
        ProgressFixture::Figures one;
        // Each session gets its own achievement, 10 for the oldest and one more for each later
        // one, so a moved session can be recognised by its figure.
        one.achievement = 10 + i;
        figures << one;
    }
    m_ids = f->addSessions(m_ann, count, figures);
    Progress *page = f->show(m_ann);
    return page ? page->progressView() : nullptr;
}

// The rows pin down the three kinds of click: a plain one replaces the selection, control toggles
// one slot, and shift stretches or trims what is selected.
void TstProgressSelection::selectionByMouse_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QList<int>>("selected");
    QTest::newRow("click with three selected")
        << QList<int>{3, kControl + 4, kControl + 5, 8} << QList<int>{8};
    QTest::newRow("control on a selected one")
        << QList<int>{3, kControl + 4, kControl + 5, kControl + 4} << QList<int>{3, 5};
    QTest::newRow("shift with none") << QList<int>{kShift + 6} << QList<int>{6};
    // From 3 to 8, a shift click on 1 lies before the range, so the start moves down and the end
    // stays at 8.
    QTest::newRow("shift before") << QList<int>{3, kShift + 8, kShift + 1}
                                  << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("shift after") << QList<int>{3, kShift + 8, kShift + 12}
                                 << QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The middle of 10 and 20 is 15. Slot 18 lies above it, so the upper end moves to 18 and 10
    // stays. The slots between were never selected and are not filled in.
    QTest::newRow("shift above the middle")
        << QList<int>{10, kControl + 20, kShift + 18} << QList<int>{10, 18};
    // Slot 12 lies below 15, so this time the lower end moves and 20 stays.
    QTest::newRow("shift below the middle")
        << QList<int>{10, kControl + 20, kShift + 12} << QList<int>{12, 20};
    // A shift click inside the selection keeps just that slot.
    QTest::newRow("shift on a selected one")
        << QList<int>{3, kShift + 8, kShift + 5} << QList<int>{5};
    // The minus sign sends the click to the bars of slot 7 at a lower height. Slot 0 cannot be
    // written this way.
    QTest::newRow("on a stacked bar") << QList<int>{-7} << QList<int>{7};
}

void TstProgressSelection::selectionByMouse()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QList<int>, selected);
    ProgressView *view = chart(25);
    QVERIFY(view);
    for (int click : clicks) {
        if (click < 0) {
            // The bars take the click themselves.
            ProgressFixture::click(view, QPointF(-click * 50 + 25, 400));
            continue;
        }
        // Shift is tested first, because its codes are also above kControl.
        const Qt::KeyboardModifiers modifiers = click >= kShift     ? Qt::ShiftModifier
                                                : click >= kControl ? Qt::ControlModifier
                                                                    : Qt::NoModifier;
        ProgressFixture::click(view, slotPoint(click % 1000), modifiers);
    }
    // The slots are expected in rising order, whatever the order of the clicks.
    QCOMPARE(view->selectedSlots(), selected);
    QList<SessionId> sessions;
    for (int slot : selected)
        sessions << slotSession(slot);
    QCOMPARE(view->getSelectedSessions(), sessions);
}

void TstProgressSelection::clearing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("escape") << true;
    QTest::newRow("click on no item") << false;
}

void TstProgressSelection::clearing()
{
    QFETCH(bool, escape);
    ProgressView *view = chart(10);
    QVERIFY(view);
    ProgressFixture::click(view, slotPoint(2));
    ProgressFixture::click(view, slotPoint(5), Qt::ShiftModifier);
    // Slots 2 to 5, both ends included.
    QCOMPARE(view->selectedSlots().size(), 4);
    // The spy starts after the clicks, so it records only what clearing sends out.
    QSignalSpy shown(view, &ProgressView::gotSession);
    if (escape) {
        f->host->activateWindow();
        // Activation can arrive later than the request, so the key is sent only once the window is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(f->host.get()));
        QTest::keyClick(view->viewport(), Qt::Key_Escape);
    } else {
        // Above the graphs nothing takes the click.
        ProgressFixture::click(view, QPointF(3 * 50 + 25, 10));
    }
    QVERIFY(view->selectedSlots().isEmpty());
    QVERIFY(!shown.isEmpty());
    // The null id tells listeners that there is no session to show any more.
    QVERIFY(shown.last().at(0).value<SessionId>().isNull());
    // The highlight went with the selection.
    int highlights = 0;
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *rect = dynamic_cast<QGraphicsRectItem *>(item);
        // Highlights are known only by their fill colour, so this value has to match the one the
        // view paints with.
        if (rect && rect->brush().color() == QColor(183, 226, 255, 100))
            ++highlights;
    }
    QCOMPARE(highlights, 0);
}

// One selected slot pins what is shown, and two or more give a null id, because no single session
// can stand for them.
void TstProgressSelection::hoverFollowsSelection_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("shownSlot"); // -1: none
    QTest::newRow("nothing selected") << QList<int>{} << 7;
    QTest::newRow("one selected") << QList<int>{3} << 3;
    QTest::newRow("two selected") << QList<int>{3, 4} << -1;
}

void TstProgressSelection::hoverFollowsSelection()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, shownSlot);
    ProgressView *view = chart(10);
    QVERIFY(view);
    for (int slot : selected)
        ProgressFixture::click(view, slotPoint(slot), Qt::ControlModifier);
    QSignalSpy shown(view, &ProgressView::gotSession);
    view->onHovered(7);
    view->onHovered(8);
    // Each hover sends a signal, even when the selection decides what it carries.
    QCOMPARE(shown.size(), 2);
    const SessionId expected = shownSlot < 0 ? SessionId() : slotSession(shownSlot);
    QCOMPARE(shown.at(0).at(0).value<SessionId>(), expected);
    // With nothing selected the second hover shows slot 8 and not slot 7, so the compare holds
    // only for a pinned selection.
    if (!selected.isEmpty())
        QCOMPARE(shown.at(1).at(0).value<SessionId>(), expected);

    // Past the last session nothing is shown.
    shown.clear();
    // Unselecting may send a signal of its own, so the spy is cleared again after it. Ten sessions
    // fill slots 0 to 9, which puts 12 past the end.
    view->unSelectAll();
    shown.clear();
    view->onHovered(12);
    QVERIFY(shown.isEmpty());
}

void TstProgressSelection::doubleClickOpens()
{
    ProgressView *view = chart(6);
    QVERIFY(view);
    // The page is found two parents above the view. Another widget layer between them would make
    // the cast give null.
    auto *page = qobject_cast<Progress *>(view->parentWidget()->parentWidget());
    QVERIFY(page);
    QSignalSpy opened(page, &Progress::clickedSession);
    QSignalSpy shown(view, &ProgressView::gotSession);
    // A scroll area takes mouse events on its viewport, so the event goes there and the point is
    // converted to viewport coordinates.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                       ProgressFixture::onViewport(view, slotPoint(4)));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).value<SessionId>(), slotSession(4));
    QCOMPARE(opened.at(0).at(1).toBool(), true);
    bool inspected = false;
    // The double click may send more than one session signal, so it is enough that one of them
    // carries slot 4.
    for (const QList<QVariant> &signal : shown)
        inspected = inspected || signal.at(0).value<SessionId>() == slotSession(4);
    QVERIFY(inspected);
}

void TstProgressSelection::selectAllForPrinting()
{
    ProgressView *view = chart(4);
    QVERIFY(view);
    const int resets = f->host->menuResets;
    view->selectAll();
    QCOMPARE(view->selectedSlots(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(f->host->menuResets, resets + 1);
    // What printing takes: the sessions in slot order, newest first.
    QCOMPARE(ids(view->getSelectedSessions()),
             ids({slotSession(0), slotSession(1), slotSession(2), slotSession(3)}));
    // Ties the slot order to the list: the last id added is the newest and takes slot 0.
    QCOMPARE(slotSession(0), m_ids.last());
}

// 25 and 26 stand on either side of the limit where the warning about the wait appears. One
// session also changes the wording to the singular.
void TstProgressSelection::moveQuestion_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1 << QStringLiteral("1 session selected.\nMove session?");
    QTest::newRow("two") << 2 << QStringLiteral("2 sessions selected.\nMove sessions?");
    QTest::newRow("25") << 25 << QStringLiteral("25 sessions selected.\nMove sessions?");
    // The space at the end belongs to the expected text, as the compare is exact.
    QTest::newRow("26") << 26
                        << QStringLiteral("26 sessions selected.\n(This could take a few minutes, "
                                          "and\nthe system will be unresponsive until "
                                          "complete.)\nMove sessions? ");
}

void TstProgressSelection::moveQuestion()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    ProgressView *view = chart(count);
    QVERIFY(view);
    const UserId bo = f->addUser(QStringLiteral("Bo"), QStringLiteral("Lind"));
    view->selectAll();
    f->makeCurrent(bo);
    // The question opens inside onUserChanged(), so its answer has to be waiting already.
    f->responder.answer(QMessageBox::Cancel);
    f->host->page->onUserChanged(bo);
    QCOMPARE(f->responder.seen().size(), 1);
    QCOMPARE(f->responder.seen().at(0).text, text);
    // Cancel still switches the chart, with nothing selected or moved.
    QCOMPARE(view->user(), bo);
    QVERIFY(view->selectedSlots().isEmpty());
    QCOMPARE(view->message()->text(), QStringLiteral("No Sessions for Bo Lind"));
    // A live session has no DeleteFlag at all, so an unchanged count for Ann shows that nothing
    // was flagged or given to Bo.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*) FROM Session WHERE UserUuid = '%1' AND "
                                      "DeleteFlag IS NULL")
                           .arg(m_ann.toString())),
             QString::number(count));
}

void TstProgressSelection::moveOnOk()
{
    ProgressView *view = chart(4);
    QVERIFY(view);
    QSqlDatabase &db = *f->controller()->database();
    // Each session gets one journal entry, so the journals can be counted on both sides after the
    // move.
    for (const SessionId &id : m_ids)
        StoreFixture::addJournal(db, id, m_ann, QStringLiteral("entry ") + id.toString().left(4));
    const UserId bo = f->addUser(QStringLiteral("Bo"), QStringLiteral("Lind"));
    // Bo starts at 0, so the later 12 can only come from the moved sessions.
    QCOMPARE(f->controller()->userModel().getMaxAchievement(bo), 0);
    // Slots 1 and 3: the third and the first session.
    ProgressFixture::click(view, slotPoint(1));
    ProgressFixture::click(view, slotPoint(3), Qt::ControlModifier);
    f->makeCurrent(bo);
    f->responder.answer(QMessageBox::Ok);
    f->host->page->onUserChanged(bo);
    QCOMPARE(f->responder.seen().size(), 1);

    const QString ann = m_ann.toString();
    const QString boText = bo.toString();
    // A move leaves Ann's rows behind, flagged as deleted. Slot 3 is index 0 and slot 1 is index
    // 2, and sorting by start time puts them in that order.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT SessionUuid FROM Session WHERE UserUuid = '%1' AND "
                                      "DeleteFlag = 1 ORDER BY IBIStartTime")
                           .arg(ann)),
             m_ids.at(0).toString() + QLatin1Char('\n') + m_ids.at(2).toString());
    // The inner query sorts the rows before group_concat joins them. The figures 10 and 12 are
    // those of the sessions at index 0 and 2.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*), group_concat(Achievement) FROM (SELECT "
                                      "Achievement FROM Session WHERE UserUuid = '%1' AND "
                                      "DeleteFlag IS NULL ORDER BY IBIStartTime)")
                           .arg(boText)),
             QStringLiteral("2|10,12"));
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*) FROM Journal WHERE UserUuid = '%1' AND "
                                      "DeleteFlag IS NULL")
                           .arg(boText)),
             QStringLiteral("2"));
    // Ann keeps live entries only for the two sessions that were not moved.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*) FROM Journal WHERE UserUuid = '%1' AND "
                                      "DeleteFlag IS NULL")
                           .arg(ann)),
             QStringLiteral("2"));
    // The user model must know the new maximum too, the higher of 10 and 12, and not just the
    // table.
    QCOMPARE(f->controller()->userModel().getMaxAchievement(bo), 12);
    // The chart now shows Bo's two sessions.
    QCOMPARE(view->user(), bo);
    QCOMPARE(view->ctx().count, 2);
    QVERIFY(!view->tabs()->isHidden());
}

void TstProgressSelection::noMoveOffered_data()
{
    QTest::addColumn<bool>("readOnlyTarget");
    QTest::addColumn<bool>("syncing");
    QTest::newRow("read-only target") << true << false;
    QTest::newRow("syncing") << false << true;
}

// Either condition is enough to drop the offer. The chart still changes user and the selection is
// still cleared.
void TstProgressSelection::noMoveOffered()
{
    QFETCH(bool, readOnlyTarget);
    QFETCH(bool, syncing);
    ProgressView *view = chart(3);
    QVERIFY(view);
    const UserId bo =
        f->addUser(QStringLiteral("Bo"), QStringLiteral("Lind"),
                   readOnlyTarget ? ProgressFixture::CloudReadOnly : ProgressFixture::Local);
    f->host->cloud->syncing = syncing;
    view->selectAll();
    f->makeCurrent(bo);
    f->host->page->onUserChanged(bo);
    // No answer was queued, so a question here would also have nothing to reply to it.
    QVERIFY(f->responder.seen().isEmpty());
    QCOMPARE(view->user(), bo);
    QVERIFY(view->selectedSlots().isEmpty());
    // The count has no DeleteFlag condition, so even a flagged copy under Bo would be noticed.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*) FROM Session WHERE UserUuid = '%1'")
                           .arg(bo.toString())),
             QStringLiteral("0"));
}

void TstProgressSelection::failedMoveLeavesThatSession()
{
    ProgressView *view = chart(4);
    QVERIFY(view);
    const UserId bo = f->addUser(QStringLiteral("Bo"), QStringLiteral("Lind"));
    // The third session of the selection (slot 2) cannot be changed.
    const SessionId refused = slotSession(2);
    // RAISE(ABORT) undoes only the statement that hit the trigger and leaves earlier changes in
    // place. The other three sessions can therefore still be moved and kept.
    QSqlQuery trigger(*f->controller()->database());
    QVERIFY(trigger.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Session WHEN "
                                        "OLD.SessionUuid = '%1' BEGIN SELECT RAISE(ABORT, "
                                        "'refused'); END")
                             .arg(refused.toString())));
    view->selectAll();
    f->makeCurrent(bo);
    f->responder.answer(QMessageBox::Ok); // the question
    f->responder.answer(QMessageBox::Ok); // the failure
    f->host->page->onUserChanged(bo);
    QCOMPARE(f->responder.seen().size(), 2);

    // The second column is 1 when the flag is null, so the refused session is still live and still
    // Ann's.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT UserUuid, DeleteFlag IS NULL FROM Session WHERE "
                                      "SessionUuid = '%1'")
                           .arg(refused.toString())),
             m_ann.toString() + QStringLiteral("|1"));
    // Slot 3 comes after the refused slot 2 in the selection, so three moved sessions mean that
    // the move went on after the failure.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*) FROM Session WHERE UserUuid = '%1' AND "
                                      "DeleteFlag IS NULL")
                           .arg(bo.toString())),
             QStringLiteral("3"));
    // The originals of the three moved sessions are flagged, and the refused one is not among
    // them.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*) FROM Session WHERE UserUuid = '%1' AND "
                                      "DeleteFlag = 1")
                           .arg(m_ann.toString())),
             QStringLiteral("3"));
    QCOMPARE(f->sqlite(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// Only the cloud user is told that the deletion reaches all devices. The number of sessions sets
// the singular or plural.
void TstProgressSelection::deleteQuestion_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("text");
    const QString one =
        QStringLiteral("1 session selected\nDelete this session?\n(From all devices/Nubeta)");
    const QString two = QStringLiteral("2 sessions selected\nDelete these sessions?");
    QTest::newRow("cloud user, one") << int(ProgressFixture::CloudWithToken) << 1 << true << one;
    QTest::newRow("local user, two") << int(ProgressFixture::Local) << 2 << true << two;
    QTest::newRow("cancelled") << int(ProgressFixture::Local) << 2 << false << two;
}

void TstProgressSelection::deleteQuestion()
{
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(bool, confirm);
    QFETCH(QString, text);
    ProgressView *view = chart(3, ProgressFixture::Kind(kind));
    QVERIFY(view);
    // With nothing selected the call returns false and asks nothing.
    QVERIFY(!view->deleteSessions());
    QVERIFY(f->responder.seen().isEmpty());
    // Control adds the slots one by one from slot 0, so the newest sessions are the ones selected.
    for (int slot = 0; slot < count; ++slot)
        ProgressFixture::click(view, slotPoint(slot), Qt::ControlModifier);
    const int syncs = f->host->cloud->forceSyncRequests();
    if (confirm)
        f->responder.answerText(QStringLiteral("Delete"));
    else
        f->responder.answer(QMessageBox::Cancel);
    QCOMPARE(view->deleteSessions(), confirm);
    QCOMPARE(f->responder.seen().size(), 1);
    QCOMPARE(f->responder.seen().at(0).text, text);
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*) FROM Session WHERE DeleteFlag = 1")),
             QString::number(confirm ? count : 0));
    // A confirmed deletion asks for exactly one sync, for the local user as well, and a cancelled
    // one asks for none.
    QCOMPARE(f->host->cloud->forceSyncRequests(), syncs + (confirm ? 1 : 0));
    QCOMPARE(view->ctx().count, confirm ? 3 - count : 3);
    // The chart's ids run from the oldest on. Deleting the newest 2 of 3 leaves just the first,
    // which is mid(0, 1).
    if (confirm)
        QCOMPARE(view->ctx().ids, m_ids.mid(0, 3 - count));
}

void TstProgressSelection::copyAndPaste()
{
    ProgressView *view = chart(5);
    QVERIFY(view);
    ProgressFixture::click(view, slotPoint(1));
    ProgressFixture::click(view, slotPoint(3), Qt::ControlModifier);
    // While a sync runs, the copy request is ignored. The same selection is copied once the sync
    // is over, so it was not lost in between.
    f->host->cloud->syncing = true;
    emit f->host->copy();
    QVERIFY(f->host->copies.isEmpty());
    f->host->cloud->syncing = false;
    emit f->host->copy();
    QCOMPARE(f->host->copies.size(), 1);
    // The sessions are handed over in slot order, newest first, along with the user they belong
    // to.
    QCOMPARE(ids(f->host->copies.at(0).first), ids({slotSession(1), slotSession(3)}));
    QCOMPARE(f->host->copies.at(0).second, m_ann);

    // Pasted sessions belong to the user in view: no move is offered.
    emit f->host->paste();
    QVERIFY(f->responder.seen().isEmpty());
    QCOMPARE(f->host->pastes, QList<UserId>{m_ann});
    // Pasting clears the selection even though the user stays the same. The count stays at 5,
    // because no session was added here.
    QVERIFY(view->selectedSlots().isEmpty());
    QCOMPARE(view->ctx().count, 5);
}

QTEST_MAIN(TstProgressSelection)
#include "tst_progressselection.moc"
