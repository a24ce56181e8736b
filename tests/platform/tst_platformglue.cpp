// System facts, printers, location, full screen, dialog frames and colours
// on this desktop.
#include "platformglue.h"
#include "testenvironment.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QtTest>

class TstPlatformGlue : public QObject
{
    Q_OBJECT
private slots:
    void fullVersionHasThreeNumbers_data();
    void fullVersionHasThreeNumbers();
    void fullVersionOfThisSystem();
    void printersOfUnreachablePrintSystem();
    void locationIsZero();
    void fullScreenToggles();
    void fullScreenOfUnknownIdChangesNothing();
    void modalDialogFrame_data();
    void modalDialogFrame();
    void colours_data();
    void colours();
};

// The rows fix these rules: missing parts become 0, parts after the third are dropped, each part
// is read as a number so that "04" gives 4, and text without numbers gives 0.0.0.
void TstPlatformGlue::fullVersionHasThreeNumbers_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("full");
    QTest::newRow("major only") << "12"
                                << "12.0.0";
    QTest::newRow("two") << "11.7"
                         << "11.7.0";
    QTest::newRow("three") << "10.9.5"
                           << "10.9.5";
    QTest::newRow("more") << "1.2.3.4"
                          << "1.2.3";
    QTest::newRow("leading zero") << "22.04"
                                  << "22.4.0";
    QTest::newRow("unknown") << "unknown"
                             << "0.0.0";
    QTest::newRow("empty") << ""
                           << "0.0.0";
    QTest::newRow("rolling") << "n/a"
                             << "0.0.0";
}

void TstPlatformGlue::fullVersionHasThreeNumbers()
{
    QFETCH(QString, product);
    QFETCH(QString, full);
    QCOMPARE(fullVersionText(product), full);
}

void TstPlatformGlue::fullVersionOfThisSystem()
{
    const QString full = getFullOSXVersion();
    QCOMPARE(full, fullVersionText(QSysInfo::productVersion()));
    // The pattern holds even where Qt reports the version as "unknown", since that becomes 0.0.0.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(full).hasMatch(),
             qPrintable(full));
}

void TstPlatformGlue::printersOfUnreachablePrintSystem()
{
    // A print server address where nobody listens: the list is empty and the
    // answer comes at once, not after a network time-out.
    KyTest::ScratchDir dir;
    // CUPS takes a value that starts with a slash as the path of a local socket, not as a host
    // name. This test never creates that socket. The variable stays set for the rest of the
    // process.
    qputenv("CUPS_SERVER", dir.filePath(QStringLiteral("cups.sock")).toLocal8Bit());
    QElapsedTimer clock;
    clock.start();
    const QStringList printers = printernames();
    QVERIFY2(printers.isEmpty(), qPrintable(printers.join(QLatin1Char(','))));
    // The limit is in milliseconds, so the call has ten seconds.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void TstPlatformGlue::locationIsZero()
{
    // Start values other than zero show that the call really writes both results.
    float latitude = 47.5f;
    float longitude = 8.25f;
    getLocation(&latitude, &longitude, nullptr);
    QCOMPARE(latitude, 0.0f);
    QCOMPARE(longitude, 0.0f);
    // Null pointers must be accepted and the third argument may be left out; the check is that the
    // call returns.
    getLocation(nullptr, nullptr);
}

void TstPlatformGlue::fullScreenToggles()
{
    QWidget window;
    // Asking this child for its winId() makes it a native window with its own id, so the last
    // toggle below passes an id that differs from the window's.
    auto *child = new QWidget(&window);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    fullScreen(window.winId());
    // The window system changes the state asynchronously, so the test polls for it. Each change
    // must have arrived before the next toggle, which depends on the current state.
    QTRY_VERIFY(window.isFullScreen());
    fullScreen(window.winId());
    QTRY_VERIFY(!window.isFullScreen());
    // A view inside the window stands for its window.
    fullScreen(child->winId());
    QTRY_VERIFY(window.isFullScreen());
}

void TstPlatformGlue::fullScreenOfUnknownIdChangesNothing()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Qt::WindowStates before = window.windowState();
    fullScreen(WId(0x7fff1234));
    fullScreen(WId(0));
    // Lets a state change caused by the calls arrive before the state is compared; without this a
    // wrong change could go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(window.windowState(), before);
    QVERIFY(!window.isFullScreen());
}

void TstPlatformGlue::modalDialogFrame_data()
{
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<bool>("sized");
    QTest::newRow("fixed") << false << false << true;
    // This row never calls resize(), so the fixed size has to come from the layout.
    QTest::newRow("fixed, from its layout") << false << false << false;
    QTest::newRow("fixed, already shown") << false << true << true;
    QTest::newRow("resizable") << true << false << true;
}

void TstPlatformGlue::modalDialogFrame()
{
    QFETCH(bool, resizable);
    QFETCH(bool, shownFirst);
    QFETCH(bool, sized);
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *content = new QWidget;
    content->setMinimumSize(220, 140);
    layout->addWidget(content);
    if (sized)
        dialog.resize(420, 260);
    if (shownFirst) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    // Taken before the call, as the call must not alter the size. Without an explicit size the
    // expected value is the layout's hint: the content's 220 x 140 plus the layout's margins.
    const QSize before = sized ? QSize(420, 260) : dialog.sizeHint();

    fixModalDialogClose(&dialog, resizable);

    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::Dialog));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    // This flag turns off the default title bar hints, so that the close button can be left out
    // while the title stays.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Qt hides a widget when its window flags change. A dialog that was on screen must therefore
    // be visible again after the call, and one that was hidden must stay hidden.
    QCOMPARE(dialog.isVisible(), shownFirst);
    QCOMPARE(dialog.size(), before);
    if (resizable) {
        QVERIFY(dialog.minimumSize() != dialog.maximumSize());
    } else {
        // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
        QCOMPARE(dialog.minimumSize(), before);
        QCOMPARE(dialog.maximumSize(), before);
    }
}

void TstPlatformGlue::colours_data()
{
    QTest::addColumn<bool>("withAlpha");
    QTest::addColumn<uint>("value");
    QTest::addColumn<double>("red");
    QTest::addColumn<double>("green");
    QTest::addColumn<double>("blue");
    QTest::addColumn<double>("alpha");
    // 0x33 is 51, and 51 / 255 is 0.2. Without alpha in the value the colour is opaque.
    QTest::newRow("grey") << false << 0x333333u << 0.2 << 0.2 << 0.2 << 1.0;
    QTest::newRow("channels apart") << false << 0xFF8000u << 1.0 << 128 / 255.0 << 0.0 << 1.0;
    QTest::newRow("high byte ignored") << false << 0x7F0000FFu << 0.0 << 0.0 << 1.0 << 1.0;
    // With alpha, the channels move up by one byte and the lowest byte is the alpha: 0xFF000080
    // has red 0xFF and alpha 0x80, which is 128 / 255.
    QTest::newRow("half red") << true << 0xFF000080u << 1.0 << 0.0 << 0.0 << 128 / 255.0;
    QTest::newRow("clear blue") << true << 0x0000FF00u << 0.0 << 0.0 << 1.0 << 0.0;
    QTest::newRow("opaque grey") << true << 0x333333FFu << 0.2 << 0.2 << 0.2 << 1.0;
}

void TstPlatformGlue::colours()
{
    QFETCH(bool, withAlpha);
    QFETCH(uint, value);
    QFETCH(double, red);
    QFETCH(double, green);
    QFETCH(double, blue);
    QFETCH(double, alpha);
    const QColor colour = withAlpha ? KyNSColorFromRGBA(value) : KyNSColorFromRGB(value);
    QCOMPARE(colour.spec(), QColor::Rgb);
    QCOMPARE(colour.redF(), red);
    QCOMPARE(colour.greenF(), green);
    QCOMPARE(colour.blueF(), blue);
    QCOMPARE(colour.alphaF(), alpha);
}

QTEST_MAIN(TstPlatformGlue)
#include "tst_platformglue.moc"
