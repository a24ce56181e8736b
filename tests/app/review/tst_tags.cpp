// Annotations of a stored session on its HRV graph, in a temporary database:
// made, stored, read back, edited, removed and refused, and the marker's
// look. Dialogs are answered by the responder.
#include "dialogresponder.h"
#include "hrvfixture.h"
#include "messagecapture.h"
#include "signalwait.h"
#include "storedhrvsession.h"
#include "storefixture.h"
#include "tag.h"

#include <QDialogButtonBox>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <cmath>

// Each test builds its own TaggedSession and checks loaded first. Where a click will open a
// dialog, the answer is queued on the responder beforehand. Results are then read from the marker
// on the graph, the Tags column in the database or the dialogs the responder has seen.
class TstTags : public QObject
{
    Q_OBJECT
private slots:
    void textsComeBackExactly_data();
    void textsComeBackExactly();
    void editReplacesAndRemoveDeletes();
    void unstorableTextsDisableOk_data();
    void unstorableTextsDisableOk();
    void cancelAndShiftClickChangeNothing();
    void readOnlyUserCannotConfirm();
    void failedWriteLeavesNoMarker();
    void markerGeometryAndPaint();
};

namespace {

const time_t kStart = 1700000000;

// A stored four-minute session shown on the graph as the window shows it.
struct TaggedSession
{
    // The members are complete before this body runs, so store and window can be used here. The
    // window is declared after the store and is therefore destroyed before it.
    TaggedSession()
    {
        id = StoredHrv::storeSwingingSession(store, user, kStart);
        loaded = show();
    }

    // Loads the stored session and draws it, markers re-made from the
    // stored tags with one dialog that is never shown.
    bool show()
    {
        if (!StoredHrv::showStoredSession(store, w, id))
            return false;
        HRV &g = w.graph();
        // The dialog serves as a factory: title and note go in through its widgets, the time
        // straight into its record, and tagItem() makes a marker from them.
        Tag factory(&g, id, Tag::duration(0), &store.table);
        for (const SessionTag &tag : store.s().tags) {
            factory.ui.tagLineEdit->setText(tag.title);
            factory.ui.notesTextEdit->setPlainText(tag.note);
            factory.record.time = tag.time;
            factory.tagItem()->addTo(&g);
        }
        return true;
    }

    // Reads the column by SQL and not from the loaded session, so a test sees what reached the
    // database. A NULL column also turns into an empty string, so isEmpty() means that no tag is
    // stored.
    QString tagsColumn()
    {
        return store.db
            .scalar(QStringLiteral("SELECT Tags FROM Session WHERE SessionUuid = :id"),
                    {{QStringLiteral(":id"), id.toString()}})
            .toString();
    }
    QList<SessionTag> stored() { return SessionTag::convertFromString(tagsColumn()); }

    // Turns a time in seconds into a point on the viewport, where the mouse events are sent. The
    // point is rounded to whole pixels, so a tag made there can lie slightly off t.
    QPoint at(double t)
    {
        HRV &g = w.graph();
        return g.mapFromScene(QPointF((t - g.timeOrigin) * g.pixelsPerSecond(), 100));
    }
    TagItem *marker(int i) { return static_cast<TagItem *>(w.graph().tagItems().at(i)); }
    QPoint onMarker(TagItem *item)
    {
        return w.graph().mapFromScene(item->mapToScene(item->boundingRect().center()));
    }

    // A new tag at time t through the graph's own click.
    bool make(double t)
    {
        // The count is taken before the click, so the wait ends only when exactly one marker has
        // been added. False means that this did not happen in time.
        const int before = w.graph().tagItems().size();
        QTest::mouseClick(w.graph().viewport(), Qt::LeftButton, Qt::ShiftModifier, at(t));
        return KyTest::waitUntil([&] { return w.graph().tagItems().size() == before + 1; });
    }

    StoreWindow store;
    UserId user = UserId::temporaryUserId();
    SessionId id;
    HrvWindow w;
    // A QVERIFY in the constructor could not end the test, so the outcome is kept here for the
    // test to check.
    bool loaded = false;
};

QLineEdit *titleEdit(QDialog *d)
{
    return d->findChild<QLineEdit *>(QStringLiteral("tagLineEdit"));
}
QTextEdit *noteEdit(QDialog *d)
{
    return d->findChild<QTextEdit *>(QStringLiteral("notesTextEdit"));
}
QPushButton *button(QDialog *d, QDialogButtonBox::StandardButton which)
{
    return d->findChild<QDialogButtonBox *>()->button(which);
}

std::function<void(QDialog *)> fill(const QString &title, const QString &note,
                                    QDialogButtonBox::StandardButton press)
{
    // Captured by value, because the function runs only when the dialog opens, after the caller's
    // temporaries are gone. The button comes last: click() does nothing on a disabled button, so
    // refused texts would leave the dialog open.
    return [=](QDialog *d) {
        titleEdit(d)->setText(title);
        noteEdit(d)->setPlainText(note);
        button(d, press)->click();
    };
}

// Records what the dialog showed, then presses a button.
std::function<void(QDialog *)> look(QString *title, QString *note, bool *okEnabled,
                                    QDialogButtonBox::StandardButton press)
{
    // Only the pointers are copied, so the caller's variables must outlive the dialog.
    return [=](QDialog *d) {
        *title = titleEdit(d)->text();
        *note = noteEdit(d)->toPlainText();
        *okEnabled = button(d, QDialogButtonBox::Ok)->isEnabled();
        button(d, press)->click();
    };
}

} // namespace

void TstTags::textsComeBackExactly_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("note");
    // The equals sign and the note lines that look like fields must come back as plain content and
    // not be taken apart when the Tags column is parsed.
    QTest::newRow("equals sign and keyword lines") << "HR=60"
                                                   << "Title: x\nIdx 2";
    QTest::newRow("umlaut and leading empty line") << QStringLiteral("\u00fc") << "\nblank first";
    QTest::newRow("no note") << "a"
                             << "";
}

void TstTags::textsComeBackExactly()
{
    QFETCH(QString, title);
    QFETCH(QString, note);
    TaggedSession t;
    QVERIFY(t.loaded);
    KyTest::DialogResponder responder;
    responder.answerWith(fill(title, note, QDialogButtonBox::Ok));
    QVERIFY(t.make(75));
    QCOMPARE(t.marker(0)->title(), title);
    QCOMPARE(t.marker(0)->note(), note);

    const QList<SessionTag> stored = t.stored();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().title, title);
    QCOMPARE(stored.first().note, note);

    // Reloaded as the window shows a stored session, then opened again.
    QVERIFY(t.show());
    // One marker, not two: showing the session again must replace the marker made by the click.
    QCOMPARE(t.w.graph().tagItems().size(), 1);
    TagItem *again = t.marker(0);
    QCOMPARE(again->title(), title);
    QCOMPARE(again->note(), note);
    QString shownTitle, shownNote;
    bool ok = false;
    responder.answerWith(look(&shownTitle, &shownNote, &ok, QDialogButtonBox::Cancel));
    QTest::mouseClick(t.w.graph().viewport(), Qt::LeftButton, Qt::NoModifier, t.onMarker(again));
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 2; }));
    QCOMPARE(shownTitle, title);
    QCOMPARE(shownNote, note);
    QVERIFY(ok);
    QCOMPARE(responder.unexpectedCount(), 0);
    QCOMPARE(t.stored().size(), 1);
}

void TstTags::editReplacesAndRemoveDeletes()
{
    TaggedSession t;
    QVERIFY(t.loaded);
    KyTest::DialogResponder responder;
    responder.answerWith(fill(QStringLiteral("Old"), QStringLiteral("n"), QDialogButtonBox::Ok));
    QVERIFY(t.make(40));
    responder.answerWith(fill(QStringLiteral("Other"), QString(), QDialogButtonBox::Ok));
    QVERIFY(t.make(120));
    TagItem *edited = t.marker(0);
    // The time is taken from the marker, as the click at 40 s was rounded to a pixel and may have
    // given a slightly different time.
    const double time = edited->tagTime().count();

    // A right click edits like a left one.
    responder.answerWith(
        fill(QStringLiteral("New"), QStringLiteral("<b>m</b>"), QDialogButtonBox::Ok));
    QTest::mouseClick(t.w.graph().viewport(), Qt::RightButton, Qt::NoModifier, t.onMarker(edited));
    QVERIFY(KyTest::waitUntil([&] { return edited->title() == QLatin1String("New"); }));
    QList<SessionTag> stored = t.stored();
    QCOMPARE(stored.size(), 2);
    int atTime = 0;
    for (const SessionTag &tag : stored) {
        // Records are matched by time, within a millisecond, because the edit changes the texts
        // and keeps the time. One match among two records means that the old record was replaced
        // and not joined by a new one.
        if (std::abs(tag.time - time) < 0.001) {
            ++atTime;
            QCOMPARE(tag.title, QStringLiteral("New"));
            QCOMPARE(tag.note, QStringLiteral("<b>m</b>"));
        }
    }
    QCOMPARE(atTime, 1);
    // The note shows as typed, not as markup.
    QVERIFY(edited->toolTip().contains(QStringLiteral("&lt;b&gt;m&lt;/b&gt;")));

    // Alt with the right button takes marker and record away.
    QPointer<TagItem> gone = edited;
    // The guarded pointer turns null when the marker is destroyed; the plain pointer dangles from
    // then on and must not be used again.
    QTest::mouseClick(t.w.graph().viewport(), Qt::RightButton, Qt::AltModifier, t.onMarker(edited));
    QVERIFY(KyTest::waitUntil([&] { return gone.isNull(); }));
    stored = t.stored();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().title, QStringLiteral("Other"));
    QCOMPARE(t.w.graph().tagItems().size(), 1);
    QCOMPARE(responder.unexpectedCount(), 0);
    // Two new tags and one edit make 3; removing a tag asks nothing.
    QCOMPARE(responder.seen().size(), 3);
}

void TstTags::unstorableTextsDisableOk_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("note");
    // Holds only a fragment of the label's text, so the rest of the wording can change without
    // touching the test.
    QTest::addColumn<QString>("reason");
    QTest::newRow("pasted two-line title") << "first\nsecond" << QString() << "one line";
    QTest::newRow("note line ending the note") << "t"
                                               << "a\n}ENDNOTE"
                                               << "}ENDNOTE";
}

void TstTags::unstorableTextsDisableOk()
{
    QFETCH(QString, title);
    QFETCH(QString, note);
    QFETCH(QString, reason);
    TaggedSession t;
    QVERIFY(t.loaded);
    // The dialog is used directly, without a click on the graph, so the OK button can be watched
    // while the texts change.
    Tag dialog(&t.w.graph(), t.id, Tag::duration(30), &t.store.table);
    auto *reasonLabel = dialog.findChild<QLabel *>(QStringLiteral("reasonLabel"));
    QVERIFY(reasonLabel);
    QVERIFY(button(&dialog, QDialogButtonBox::Ok)->isEnabled());
    dialog.ui.tagLineEdit->setText(title);
    dialog.ui.notesTextEdit->setPlainText(note);
    QVERIFY(!button(&dialog, QDialogButtonBox::Ok)->isEnabled());
    // isVisible() would be false here in any case, since the dialog itself is not shown yet;
    // isHidden() tells whether the label was hidden explicitly.
    QVERIFY(!reasonLabel->isHidden());
    QVERIFY2(reasonLabel->text().contains(reason), qPrintable(reasonLabel->text()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    saveScreenshot(dialog.grab().toImage(), QStringLiteral("tag-dialog-refused.png"));

    dialog.ui.tagLineEdit->setText(QStringLiteral("fine"));
    dialog.ui.notesTextEdit->setPlainText(QStringLiteral("fine too"));
    QVERIFY(button(&dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(reasonLabel->isHidden());
    saveScreenshot(dialog.grab().toImage(), QStringLiteral("tag-dialog.png"));
    QVERIFY(t.tagsColumn().isEmpty());
}

void TstTags::cancelAndShiftClickChangeNothing()
{
    TaggedSession t;
    QVERIFY(t.loaded);
    KyTest::DialogResponder responder;
    responder.answerWith(fill(QStringLiteral("Kept"), QStringLiteral("k"), QDialogButtonBox::Ok));
    QVERIFY(t.make(60));
    const QString column = t.tagsColumn();
    TagItem *m = t.marker(0);

    responder.answerWith(
        fill(QStringLiteral("Dropped"), QStringLiteral("d"), QDialogButtonBox::Cancel));
    QTest::mouseClick(t.w.graph().viewport(), Qt::LeftButton, Qt::NoModifier, t.onMarker(m));
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 2; }));
    // The count tells only that the dialog was seen. The short wait lets the events after it run,
    // so that a late change would still be caught by the checks below.
    QTest::qWait(20);
    QCOMPARE(m->title(), QStringLiteral("Kept"));
    QCOMPARE(m->note(), QStringLiteral("k"));
    QCOMPARE(t.tagsColumn(), column);

    // Shift on a marker does not open its dialog; the click reaches the
    // graph below, whose own dialog is for a new tag.
    QString title = QStringLiteral("unset"), note;
    bool ok = false;
    responder.answerWith(look(&title, &note, &ok, QDialogButtonBox::Cancel));
    QTest::mouseClick(t.w.graph().viewport(), Qt::LeftButton, Qt::ShiftModifier, t.onMarker(m));
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 3; }));
    QTest::qWait(20);
    // The title began as "unset", so an empty one proves that the dialog was read, and that it was
    // a blank one and not that of the marker titled Kept.
    QCOMPARE(title, QString());
    QCOMPARE(note, QString());
    QCOMPARE(t.w.graph().pendingTagItem, nullptr);
    QCOMPARE(t.w.graph().tagItems().size(), 1);
    QCOMPARE(m->title(), QStringLiteral("Kept"));
    QCOMPARE(t.tagsColumn(), column);
    QCOMPARE(responder.unexpectedCount(), 0);
}

void TstTags::readOnlyUserCannotConfirm()
{
    TaggedSession t;
    QVERIFY(t.loaded);
    // Set only now, after the constructor has stored the session itself.
    t.store.services.readOnly = true;
    QString title, note;
    bool ok = true;
    KyTest::DialogResponder responder;
    responder.answerWith([&](QDialog *d) {
        titleEdit(d)->setText(QStringLiteral("Not mine"));
        ok = button(d, QDialogButtonBox::Ok)->isEnabled();
        // OK cannot be pressed; Enter does nothing either.
        QTest::keyClick(titleEdit(d), Qt::Key_Return);
        // If Enter had confirmed the dialog, it would be closed by now and the checks for no
        // marker and an empty column would fail.
        if (d->isVisible())
            button(d, QDialogButtonBox::Cancel)->click();
    });
    // make() does not fit here, as it waits for a marker that must not come.
    QTest::mouseClick(t.w.graph().viewport(), Qt::LeftButton, Qt::ShiftModifier, t.at(50));
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 1; }));
    QTest::qWait(20);
    QVERIFY(!ok);
    QVERIFY(t.w.graph().tagItems().isEmpty());
    QVERIFY(t.tagsColumn().isEmpty());
}

void TstTags::failedWriteLeavesNoMarker()
{
    TaggedSession t;
    QVERIFY(t.loaded);
    // From here SQLite aborts every update of a Session row. The session is already in the table,
    // so it is the writing of the tag that fails.
    QVERIFY(t.store.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Session BEGIN "
                                           "SELECT RAISE(ABORT, 'refused'); END")));
    KyTest::MessageCapture log;
    KyTest::DialogResponder responder;
    responder.answerWith(fill(QStringLiteral("Lost"), QString(), QDialogButtonBox::Ok));
    responder.answer(QMessageBox::Ok);
    QTest::mouseClick(t.w.graph().viewport(), Qt::LeftButton, Qt::ShiftModifier, t.at(50));
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 2; }));
    QTest::qWait(20);
    QVERIFY(responder.seen().at(1).isMessageBox);
    QVERIFY(responder.seen().at(1).text.contains(QStringLiteral("could not be stored")));
    QVERIFY(t.w.graph().tagItems().isEmpty());
    QVERIFY(t.tagsColumn().isEmpty());
    // The session in memory must not run ahead of the database, or the tag would seem stored until
    // the next load.
    QVERIFY(t.store.s().tags.isEmpty());
    QCOMPARE(log.count(QStringLiteral("the tag could not be stored")), 1);
    QCOMPARE(responder.unexpectedCount(), 0);
}

void TstTags::markerGeometryAndPaint()
{
    TaggedSession t;
    QVERIFY(t.loaded);
    Tag factory(&t.w.graph(), t.id, Tag::duration(0), &t.store.table);
    factory.record.time = 75.25;
    factory.ui.tagLineEdit->setText(QStringLiteral("A rather long title that runs on"));
    // tagItem() hands over a marker that belongs to the caller, here to the unique_ptr, as it is
    // not added to the graph.
    std::unique_ptr<TagItem> item(factory.tagItem());
    // The position along the graph is in milliseconds: 75.25 s gives x = 75250.
    QCOMPARE(item->pos(), QPointF(75250, 0));
    QCOMPARE(item->boundingRect(), QRectF(0, 0, 60, 40));

    // Over white: the half-transparent yellow box, the title inside its
    // margin of 2.
    QGraphicsScene scene(QRectF(-10, -10, 80, 60));
    scene.setBackgroundBrush(Qt::white);
    // Scene and image are both 80 by 60, so one unit is one pixel. The scene starts at -10, which
    // puts the marker, moved back to 0, on pixel 10: it covers x 10 to 69 and y 10 to 49.
    item->setPos(0, 0);
    scene.addItem(item.get());
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 80, 60), scene.sceneRect());
    }
    // Adding the item gave it to the scene, which deletes its items when it is destroyed. Taking
    // it back leaves the unique_ptr as sole owner, so no check that could return early may stand
    // between the two calls.
    scene.removeItem(item.get());
    // This is the colour after blending with white, so it holds only over a white ground.
    const QColor yellow(255, 255, 153);
    int yellowPixels = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const QColor c = image.pixel(x, y);
            const bool inBox = x >= 10 && x < 70 && y >= 10 && y < 50;
            if (!inBox) {
                QCOMPARE(c, QColor(Qt::white));
                continue;
            }
            if (c == yellow) {
                ++yellowPixels;
                continue;
            }
            // Ink of the title: only within (2, 2)-(58, 38) of the box.
            QVERIFY2(x >= 12 && x < 68 && y >= 12 && y < 48,
                     qPrintable(QStringLiteral("ink at %1,%2").arg(x - 10).arg(y - 10)));
        }
    }
    // More than half of the 2400 pixels must be bare yellow, which leaves room for the ink of
    // different fonts. The two corner pixels then show that the box fills its whole rectangle.
    QVERIFY(yellowPixels > 60 * 40 / 2);
    QCOMPARE(QColor(image.pixel(10, 10)), yellow);
    QCOMPARE(QColor(image.pixel(69, 49)), yellow);
    saveScreenshot(image.scaled(320, 240), QStringLiteral("tag-marker.png"));
}

QTEST_MAIN(TstTags)
#include "tst_tags.moc"
