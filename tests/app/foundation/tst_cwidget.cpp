/*
 * Checks a pane that carries a title, an icon or message, a pop-down button with a content menu,
 * and a client area for a graph. The graph's size and position arrive as a GraphSizeEvent, sent
 * directly or through a Notifier; the pane stores them at once but lays its parts out only at its
 * next resize. Without a usable size it falls back to its own size less 10 in each direction.
 * Choosing a menu item emits selected with the action and the pane's number. Sizes in the tests
 * are plain pixels, so the expected places can be worked out by hand.
 */
#include "cwidget.h"
#include "cwidgetclient.h"
#include "signalwait.h"

#include <QApplication>
#include <QMenu>
#include <QtTest>

class TstCWidget : public QObject
{
    Q_OBJECT
private slots:
    void layoutWithoutSizeEvent();
    void sizeEventDecidesTitleWidth_data();
    void sizeEventDecidesTitleWidth();
    void otherEventsIgnored();
    void notifierReachesItsPaneOnly();
    void titleBarHiddenOnFrameZero_data();
    void titleBarHiddenOnFrameZero();
    void partsFollowTheTitlePosition();
    void contentItemsAddRemoveAdd();
    void unknownItemsChangeNothing();
    void popDownButtonOpensMenu();
    void titleAndMessage();
    void grabbedFrame();
};

namespace {
// The parts are reached by object name, so renaming one of them in the pane breaks these tests.
// The result is null if there is no such child.
QWidget *child(CWidget &w, const char *name)
{
    return w.findChild<QWidget *>(QLatin1String(name));
}
} // namespace

void TstCWidget::layoutWithoutSizeEvent()
{
    CWidget frame(nullptr, 1);
    frame.resize(500, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // No graph has reported a size, so the bar takes the pane's width less 10: 500 - 10 = 490. The
    // other places follow from it: the button is 16 wide and ends 5 before the edge, so it starts
    // at 490 - 16 - 5 = 469.
    QCOMPARE(frame.titleBar()->geometry(), QRect(0, 0, 490, 55));
    QCOMPARE(frame.popDownButton()->pos(), QPoint(469, 5));
    QCOMPARE(frame.popDownButton()->size(), QSize(16, 16));
    QCOMPARE(frame.popDownButton()->parentWidget(), &frame);
    QCOMPARE(frame.clientSize(), QSize(490, 290));
    QCOMPARE(frame.clientArea()->geometry(), QRect(0, 0, 500, 300));
    QCOMPARE(child(frame, "title")->pos(), QPoint(5, 0));
    QWidget *msg = child(frame, "msg");
    QCOMPARE(msg->pos(), QPoint((490 - msg->width()) / 2, 30));
    QWidget *extra = child(frame, "customWidget");
    QCOMPARE(extra->pos(), QPoint(490 - 16 - 10 - extra->width(), 3));
}

void TstCWidget::sizeEventDecidesTitleWidth_data()
{
    QTest::addColumn<QSize>("reported");
    QTest::addColumn<int>("titleWidth");
    QTest::addColumn<QSize>("stored");
    // The reported height decides. At 110 or more the reported size is used; at 100 it is refused
    // and the pane, by then 400 by 200, uses 390 by 190. The row at exactly 110 pins the limit.
    QTest::newRow("tall enough") << QSize(600, 200) << 600 << QSize(600, 200);
    QTest::newRow("exactly 110") << QSize(600, 110) << 600 << QSize(600, 110);
    QTest::newRow("too low: fallback") << QSize(600, 100) << 390 << QSize(390, 190);
}

void TstCWidget::sizeEventDecidesTitleWidth()
{
    QFETCH(QSize, reported);
    QFETCH(int, titleWidth);
    QFETCH(QSize, stored);
    CWidget frame(nullptr, 2);
    frame.resize(300, 150);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    GraphSizeEvent event(QPoint(0, 0), reported);
    static_cast<Notifiable &>(frame).notifyEvent(&event);
    QCOMPARE(frame.clientSize(), reported); // takes effect at the next resize
    // The size must really change here, from 300 by 150, because Qt sends no resize event for an
    // unchanged size and the stored report would not be applied.
    frame.resize(400, 200);
    QVERIFY(KyTest::waitUntil([&] { return frame.size() == QSize(400, 200); }));
    QCOMPARE(frame.titleBar()->width(), titleWidth);
    QCOMPARE(frame.clientSize(), stored);
    // The button follows the bar's width: 600 - 16 - 5 = 579 for an accepted report and 390 - 16 -
    // 5 = 369 for the fallback.
    QCOMPARE(frame.popDownButton()->x(), titleWidth - 16 - 5);
}

void TstCWidget::otherEventsIgnored()
{
    CWidget frame(nullptr, 1);
    QEvent other(QEvent::User);
    frame.notifyEvent(&other);
    // A size of -1 by -1 is what a default QSize holds, so it means that no size has been reported
    // yet.
    QCOMPARE(frame.clientSize(), QSize(-1, -1));
    QCOMPARE(frame.titlePosition(), QPoint(0, 0));
    GraphSizeEvent moved(QPoint(3, 4), QSize(100, 120));
    frame.notifyEvent(&moved);
    QCOMPARE(frame.titlePosition(), QPoint(3, 4));
    // QEvent::User is 1000, so the graph's event has the number right after the plain user event
    // that was ignored above. Another custom event numbered 1001 would be taken for a size report.
    QCOMPARE(int(moved.type()), 1001);
}

void TstCWidget::notifierReachesItsPaneOnly()
{
    CWidget pane(nullptr, 1);
    Notifier frame;
    QCOMPARE(frame.notifiable(), nullptr);
    frame.notifySize(QSize(600, 200)); // no pane yet: nothing to reach
    QCOMPARE(pane.clientSize(), QSize(-1, -1));

    frame.setNotifiable(&pane);
    frame.notifySize(QSize(600, 200));
    QCOMPARE(pane.clientSize(), QSize(600, 200));
    QCOMPARE(pane.titlePosition(), QPoint(0, 0));
    pane.resize(500, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QCOMPARE(pane.titleBar()->width(), 600);

    // Taking the pane away ends the reports but does not reset it: it keeps the last size it was
    // given.
    frame.setNotifiable(nullptr);
    frame.notifySize(QSize(300, 150));
    QCOMPARE(pane.clientSize(), QSize(600, 200));
}

void TstCWidget::titleBarHiddenOnFrameZero_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("visible");
    QTest::newRow("frame 0") << 0 << false;
    QTest::newRow("frame 1") << 1 << true;
    QTest::newRow("frame 2") << 2 << true;
}

void TstCWidget::titleBarHiddenOnFrameZero()
{
    QFETCH(int, number);
    QFETCH(bool, visible);
    CWidget frame(nullptr, number);
    frame.resize(400, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    for (const char *name : {"pushButton", "title", "customWidget"})
        QVERIFY2(child(frame, name)->isVisibleTo(&frame) == visible, name);
    QVERIFY(frame.clientArea()->isVisibleTo(&frame));
    // The bar itself draws nothing, and covers the graph with none of its
    // width: its parts stand on the pane. An empty title or message line is
    // not shown either.
    QVERIFY(!frame.titleBar()->isVisibleTo(&frame));
    QVERIFY(!child(frame, "msg")->isVisibleTo(&frame));
    frame.setMsg(QStringLiteral("Waiting for the pulse"));
    QCOMPARE(child(frame, "msg")->isVisibleTo(&frame), visible);
    frame.setTitle(QString());
    QVERIFY(!child(frame, "title")->isVisibleTo(&frame));
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    // The icon is shown in the title's label, so setting it brings back a label that the empty
    // title had hidden, except on frame 0, where it stays hidden.
    frame.setIcon(icon);
    QCOMPARE(child(frame, "title")->isVisibleTo(&frame), visible);
    frame.setMsg(QString());
    QVERIFY(!child(frame, "msg")->isVisibleTo(&frame));
}

// The bar's parts keep their places in the bar when the graph reports the
// bar somewhere else on the pane.
void TstCWidget::partsFollowTheTitlePosition()
{
    CWidget frame(nullptr, 1);
    frame.resize(500, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    GraphSizeEvent event(QPoint(20, 10), QSize(400, 200));
    // The reported position shifts each part by (20, 10): the title goes from (5, 0) to (25, 10),
    // the message from height 30 to 40, and the custom widget from 3 to 13.
    static_cast<Notifiable &>(frame).notifyEvent(&event);
    frame.resize(520, 300);
    QVERIFY(KyTest::waitUntil([&] { return frame.width() == 520; }));
    QCOMPARE(frame.titleBar()->geometry(), QRect(20, 10, 400, 55));
    QCOMPARE(child(frame, "title")->pos(), QPoint(25, 10));
    QWidget *msg = child(frame, "msg");
    QCOMPARE(msg->pos(), QPoint(20 + (400 - msg->width()) / 2, 40));
    QWidget *extra = child(frame, "customWidget");
    QCOMPARE(extra->pos(), QPoint(20 + 400 - 16 - 10 - extra->width(), 13));
}

void TstCWidget::contentItemsAddRemoveAdd()
{
    CWidget frame(nullptr, 2);
    QSignalSpy spy(&frame, &CWidget::selected);
    frame.addContentItem(QStringLiteral("HRV"));
    frame.addContentItem(QStringLiteral("Spectrum"));
    QAction *first = frame.contentMenu()->actions().first();
    // Removing an item takes it off the menu but keeps its action, so adding the same name again
    // brings back the same object, with its connections. It returns at the end, which is why HRV
    // is now last and Spectrum first.
    frame.removeContentItem(QStringLiteral("HRV"));
    QCOMPARE(frame.contentMenu()->actions().size(), 1);
    frame.addContentItem(QStringLiteral("HRV"));
    QCOMPARE(frame.contentMenu()->actions().size(), 2);

    QAction *hrv = frame.contentMenu()->actions().last();
    QCOMPARE(hrv, first); // the same action, reused
    QVERIFY(hrv->isCheckable());
    hrv->trigger();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).value<QAction *>(), hrv);
    QCOMPARE(spy.first().at(1).toInt(), 2);

    frame.setContentItemChecked(QStringLiteral("Spectrum"), true);
    frame.setContentItemEnable(QStringLiteral("Spectrum"), false);
    QAction *spectrum = frame.contentMenu()->actions().first();
    QVERIFY(spectrum->isChecked());
    QVERIFY(!spectrum->isEnabled());
}

// An unknown name is passed over in all three calls; none of them may create the item on the way.
void TstCWidget::unknownItemsChangeNothing()
{
    CWidget frame(nullptr, 1);
    frame.setContentItemChecked(QStringLiteral("never added"), true);
    frame.setContentItemEnable(QStringLiteral("never added"), false);
    frame.removeContentItem(QStringLiteral("never added"));
    QVERIFY(frame.contentMenu()->actions().isEmpty());
}

void TstCWidget::popDownButtonOpensMenu()
{
    CWidget frame(nullptr, 1);
    frame.resize(400, 300);
    frame.addContentItem(QStringLiteral("Pulse"));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QSignalSpy spy(&frame, &CWidget::selected);
    // Choose the item once the menu is up; exec() returns when it is chosen.
    QTimer::singleShot(0, this, [] {
        KyTest::waitUntil([] { return QApplication::activePopupWidget() != nullptr; });
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QAction *pulse = menu->actions().first();
            // The item is highlighted and confirmed with Return, as from the keyboard, so the
            // choice does not depend on where the menu appears on screen.
            menu->setActiveAction(pulse);
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    QTest::mouseClick(frame.popDownButton(), Qt::LeftButton);
    QVERIFY(KyTest::waitForCount(spy, 1));
    QCOMPARE(spy.first().at(0).value<QAction *>()->text(), QStringLiteral("Pulse"));
    QCOMPARE(spy.first().at(1).toInt(), 1);
}

void TstCWidget::titleAndMessage()
{
    CWidget frame(nullptr, 1);
    frame.setTitle(QStringLiteral("Heart Rate"));
    frame.setMsg(QStringLiteral("No pulse"));
    QCOMPARE(static_cast<QLabel *>(child(frame, "title"))->text(), QStringLiteral("Heart Rate"));
    QCOMPARE(static_cast<QLabel *>(child(frame, "msg"))->text(), QStringLiteral("No pulse"));
    QPixmap icon(20, 10);
    icon.fill(Qt::red);
    frame.setIcon(icon);
    auto *title = static_cast<QLabel *>(child(frame, "title"));
    QVERIFY(!title->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(title->text().isEmpty()); // the icon replaces the title
    // setTitle fills the label inside the pane and leaves the window title and object name as they
    // were.
    QCOMPARE(frame.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(frame.objectName(), QStringLiteral("CWidgetClass"));
}

void TstCWidget::grabbedFrame()
{
    CWidget frame(nullptr, 1);
    frame.setTitle(QStringLiteral("Heart Rate Variability"));
    frame.setMsg(QStringLiteral("Calibrating"));
    frame.resize(500, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QImage image = frame.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(500, 300));
    // The picture is saved only on request, for looking at; the checks below work on the image in
    // memory.
    if (!qEnvironmentVariableIsEmpty("KY_GRAB_DIR"))
        image.save(qEnvironmentVariable("KY_GRAB_DIR") + "/cwidget.png");

    // Ink: opaque, darker pixels (the frame's own background is transparent).
    auto ink = [&image](const QRect &area) {
        // Counts pixels more than half opaque with a grey value below 160. The tests ask for a
        // minimum, not an exact number, as the drawn text varies with the font.
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 160 ? 1 : 0;
        return n;
    };
    // The pop-down arrow at the button, nothing in the empty title bar beside it.
    QVERIFY(ink(QRect(469, 5, 16, 16)) > 5);
    QCOMPARE(ink(QRect(400, 5, 60, 16)), 0);
    // The title in the top left corner and the message centred below it.
    QVERIFY(ink(QRect(5, 0, 93, 21)) > 20);
    // The message's area is taken from the label itself, because its width depends on the font.
    QWidget *msg = child(frame, "msg");
    QVERIFY(ink(QRect(msg->pos(), msg->size())) > 20);
    // The bar is 55 high, so from row 60 down to the bottom an empty pane must show no ink.
    QCOMPARE(ink(QRect(0, 60, 500, 240)), 0);
}

QTEST_MAIN(TstCWidget)
#include "tst_cwidget.moc"
