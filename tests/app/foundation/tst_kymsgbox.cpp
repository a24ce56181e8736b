/*
 * Runs the message box helpers for real and checks what they show and return. Such a box blocks
 * until it is closed, so a DialogResponder is created and given its answers before the call. It
 * presses the queued button when a box appears and records what it saw, and the test reads that
 * record once the call has returned. A box with no queued answer is rejected and counted as
 * unexpected.
 */
#include "dialogresponder.h"
#include "kymsgbox.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

using BoxFn = QMessageBox::StandardButton (*)(QWidget *, const QString &, const QString &,
                                              QMessageBox::StandardButtons,
                                              QMessageBox::StandardButton);
Q_DECLARE_METATYPE(BoxFn)

class TstKyMsgBox : public QObject
{
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    void textIsPlain();
    void customBoxRunsCallersButtons();
    void responderNeverHangsOnUnexpectedBox();
    void boxShownAgainIsAnsweredAgain();
};

void TstKyMsgBox::kinds_data()
{
    QTest::addColumn<BoxFn>("box");
    QTest::addColumn<int>("modality");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("click");
    using B = QMessageBox;
    // The question blocks just its parent window, while the other three kinds block the whole
    // application.
    QTest::newRow("question") << BoxFn(&KyMsgBox::question) << int(Qt::WindowModal)
                              << int(B::Yes | B::No) << int(B::No);
    QTest::newRow("information") << BoxFn(&KyMsgBox::information) << int(Qt::ApplicationModal)
                                 << int(B::Ok) << int(B::Ok);
    QTest::newRow("warning") << BoxFn(&KyMsgBox::warning) << int(Qt::ApplicationModal)
                             << int(B::Ok | B::Cancel) << int(B::Cancel);
    QTest::newRow("critical") << BoxFn(&KyMsgBox::critical) << int(Qt::ApplicationModal)
                              << int(B::Ok) << int(B::Ok);
}

void TstKyMsgBox::kinds()
{
    QFETCH(BoxFn, box);
    QFETCH(int, modality);
    QFETCH(int, buttons);
    QFETCH(int, click);
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    KyTest::DialogResponder responder;
    // Answers must be queued before the box opens, as no line of the test runs while it is open.
    responder.answer(QMessageBox::StandardButton(click));
    const auto result =
        box(&window, QStringLiteral("A caller's title"), QStringLiteral("Something happened"),
            QMessageBox::StandardButtons(buttons), QMessageBox::NoButton);

    QCOMPARE(int(result), click);
    QCOMPARE(responder.seen().size(), 1);
    const auto &seen = responder.seen().first();
    QVERIFY(seen.expected);
    // The title passed by the caller is dropped in favour of a fixed one.
    QCOMPARE(seen.windowTitle, QStringLiteral("Kyrona Pro"));
    QCOMPARE(seen.text, QStringLiteral("Something happened"));
    QCOMPARE(int(seen.modality), modality);
    QCOMPARE(seen.parent, &window);
    // The product icon, never a standard one.
    QCOMPARE(int(seen.icon), int(QMessageBox::NoIcon));
    QCOMPARE(seen.iconPixmap.size(), QSize(64, 64));
    // Two QImages of different pixel formats don't compare equal even when they look the same, so
    // both sides are brought to ARGB32 first.
    const QImage expected = QPixmap(QLatin1String(KyMsgBox::kIconResource) + ".png")
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(seen.iconPixmap.toImage().convertToFormat(QImage::Format_ARGB32), expected);
}

void TstKyMsgBox::textIsPlain()
{
    KyMsgBox box;
    // The font is already set by the constructor, before setup() is called.
    QCOMPARE(box.font().pixelSize(), 14);
    QCOMPARE(box.font().family(), QStringLiteral("ArialMT"));
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    // setup() also runs the box and returns once it is answered. Text that looks like markup must
    // be shown letter for letter, since a name typed by a user may hold angle brackets or an
    // ampersand.
    box.setup(QMessageBox::Warning, QString(), QStringLiteral("<b>Jane</b> & co"), QMessageBox::Ok,
              QMessageBox::Ok);
    QCOMPARE(int(box.textFormat()), int(Qt::PlainText));
    QCOMPARE(responder.seen().first().text, QStringLiteral("<b>Jane</b> & co"));
}

void TstKyMsgBox::customBoxRunsCallersButtons()
{
    KyMsgBox box;
    // Unlike setup(), custom() fills in the box without showing it. The caller adds its own
    // buttons and then calls exec().
    box.custom(QMessageBox::Question, QStringLiteral("ignored"), QStringLiteral("Add which user?"));
    QCOMPARE(box.windowTitle(), QStringLiteral("Kyrona Pro"));
    QCOMPARE(box.text(), QStringLiteral("Add which user?"));
    QVERIFY(!box.isVisible());
    QPushButton *regular =
        box.addButton(QStringLiteral("Add Regular User"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);

    KyTest::DialogResponder responder;
    // A button added by label and role has no StandardButton value, so it is found by its text and
    // compared by pointer afterwards.
    responder.answerText(QStringLiteral("Add Regular User"));
    box.exec();
    QCOMPARE(box.clickedButton(), regular);
}

void TstKyMsgBox::responderNeverHangsOnUnexpectedBox()
{
    KyTest::DialogResponder responder;
    // No answer is queued here. The default button is Ok, so getting Cancel back shows that the
    // box was rejected and not accepted by default.
    const auto result = KyMsgBox::warning(nullptr, QString(), QStringLiteral("unplanned"),
                                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    QCOMPARE(responder.unexpectedCount(), 1);
    QCOMPARE(int(result), int(QMessageBox::Cancel)); // rejected like Escape
}

void TstKyMsgBox::boxShownAgainIsAnsweredAgain()
{
    // One box object run twice, as a form does when it asks again after a
    // wrong entry: the second run must be answered too.
    KyMsgBox box;
    KyTest::DialogResponder responder;
    // Answers are used up in the order they were queued: Ok for the first run, Cancel for the
    // second.
    responder.answer(QMessageBox::Ok);
    responder.answer(QMessageBox::Cancel);
    // Closes a box left unanswered, so a miss fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Abort is neither of the expected results, so a timeout shows up as a failed comparison.
    // Giving the box as context object ends the connection together with the box.
    connect(&watchdog, &QTimer::timeout, &box, [&box] { box.done(QMessageBox::Abort); });

    QCOMPARE(int(box.setup(QMessageBox::NoIcon, QString(), QStringLiteral("first"),
                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)),
             int(QMessageBox::Ok));
    watchdog.start(3000);
    QCOMPARE(int(box.setup(QMessageBox::NoIcon, QString(), QStringLiteral("again"),
                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)),
             int(QMessageBox::Cancel));
    QCOMPARE(responder.seen().size(), 2);
    QCOMPARE(responder.seen().at(1).text, QStringLiteral("again"));
}

QTEST_MAIN(TstKyMsgBox)
#include "tst_kymsgbox.moc"
