/*
 * Checks the scaling of numbers, points, sizes, rectangles and widgets by a percentage, and the
 * choice and drawing of images for normal and high-density screens. Each test first sets up an
 * EngineScope with a percentage and, where needed, a high-density flag; KyHiDPI and KyPixmap then
 * take their behaviour from that engine, so the scope must exist before they are used. Percentage
 * and density are separate inputs: the first changes distances, the second selects the image file
 * and its logical size. Image tests use either built-in resources or files written to a scratch
 * folder.
 */
#include "enginescope.h"
#include "highdpi.h"
#include "messagecapture.h"
#include "testenvironment.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QtTest>

namespace {

// Writes a solid "@2x" image of `pixels` x `pixels` into <dir>/kyrona2x and
// returns the resource-style name that resolves to it on a high-density screen.
QString writeHighDensityImage(const KyTest::ScratchDir &dir, const QString &name, int pixels,
                              const QColor &colour)
{
    // QImage::save() does not create folders, so the target has to exist first.
    QDir(dir.path()).mkpath(QStringLiteral("kyrona2x"));
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    image.fill(colour);
    // An empty name signals the failure, and callers check for it before they build a pixmap.
    if (!image.save(dir.filePath("kyrona2x/" + name + "@2x.png")))
        return QString();
    // No file exists under this name. The high-density lookup swaps "kyronaQt" for "kyrona2x" and
    // appends "@2x.png", which leads to the image just saved.
    return dir.filePath("kyronaQt/" + name);
}

} // namespace

class TstHighDpi : public QObject
{
    Q_OBJECT
private slots:
    void unchangedAt100_data();
    void unchangedAt100();
    void smallDistances_data();
    void smallDistances();
    void scaledAt125();
    void scaledAt150();
    void imageScaleFactor_data();
    void imageScaleFactor();
    void rescaleWidgets();
    void fileNames_data();
    void fileNames();
    void oddHighDensityImageReportsLogicalSize();
    void resourceImageInBothDensities();
    void drawUsesLogicalSize();
    void missingImageIsNullAndLogged();
};

void TstHighDpi::unchangedAt100_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -7;
    QTest::newRow("positive") << 10;
    QTest::newRow("odd") << 333;
}

// At 100 percent values must pass through exactly, including negative ones and the fraction of a
// double.
void TstHighDpi::unchangedAt100()
{
    QFETCH(int, value);
    EngineScope scope(100);
    QCOMPARE(double(KyHiDPI(value)), double(value));
    QCOMPARE(double(KyHiDPI(value + 0.3)), value + 0.3);
    const QRect rect(value, -value, 5, value);
    QCOMPARE(QRect(KyHiDPI(rect)), rect);
    QCOMPARE(QPoint(KyHiDPI(QPoint(value, 1))), QPoint(value, 1));
    QCOMPARE(QPointF(KyHiDPI(QPointF(value, 0.5))), QPointF(value, 0.5));
    QCOMPARE(QSize(KyHiDPI(QSize(value, 3))), QSize(value, 3));
}

void TstHighDpi::smallDistances_data()
{
    QTest::addColumn<int>("percentage");
    QTest::addColumn<QList<double>>("expected");
    QTest::newRow("100") << 100 << QList<double>{1.0, 2.0, 3.0, 4.0, 5.0};
    // The fixed distances keep their fractions: 3 * 1.25 is 3.75 and is not cut to 3.
    QTest::newRow("125") << 125 << QList<double>{1.25, 2.5, 3.75, 5.0, 6.25};
}

void TstHighDpi::smallDistances()
{
    QFETCH(int, percentage);
    QFETCH(QList<double>, expected);
    EngineScope scope(percentage);
    const QList<double> got = {KyHiDPI::scaled1(), KyHiDPI::scaled2(), KyHiDPI::scaled3(),
                               KyHiDPI::scaled4(), KyHiDPI::scaled5()};
    QCOMPARE(got, expected);
}

void TstHighDpi::scaledAt125()
{
    EngineScope scope(125);
    // An int input gives a whole result, 12.5 cut to 12, while the double input below keeps the
    // 12.5.
    QCOMPARE(double(KyHiDPI(10)), 12.0);
    QCOMPARE(double(KyHiDPI(-3)), -3.0); // -3.75 truncated toward zero
    QCOMPARE(double(KyHiDPI(10.0)), 12.5);
    QVERIFY(scope.engine().is125pct());
    QVERIFY(!KyHiDPI::is2x());
}

void TstHighDpi::scaledAt150()
{
    EngineScope scope(150);
    // The four numbers are scaled separately and cut: 10 becomes 15, and 5 * 1.5 = 7.5 becomes 7.
    QCOMPARE(QRect(KyHiDPI(QRect(10, 10, 5, 5))), QRect(15, 15, 7, 7));
    // A very large extent must survive without overflow or loss of precision: 16777215 * 1.5 =
    // 25165822.5, cut to 25165822.
    QCOMPARE(QSize(KyHiDPI(QSize(5, 16777215))), QSize(7, 25165822));
    QCOMPARE(QPointF(KyHiDPI(QPointF(1.0, -2.0))), QPointF(1.5, -3.0));
    // 150 percent already counts as 2x, while 125 does not.
    QVERIFY(KyHiDPI::is2x());
    QVERIFY(!scope.engine().is125pct());
    // Another kind than the one built reads as that kind's default.
    QCOMPARE(QRect(KyHiDPI(3)), QRect());
    QCOMPARE(QSize(KyHiDPI(3)), QSize(-1, -1));
}

// At 150 percent the factor is 0.75, half of 1.5, in line with is2x() being true there. At 125 it
// is the plain 1.25. A name containing "tabs" is exempt and gets 1.0; "tabSession" lacks the s and
// is scaled as usual.
void TstHighDpi::imageScaleFactor_data()
{
    QTest::addColumn<int>("percentage");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("factor");
    QTest::newRow("150 plain") << 150 << ":/kyronaQt/resources/popDownArrow" << 0.75;
    QTest::newRow("150 tabs") << 150 << ":/kyronaQt/resources/tabsSession" << 1.0;
    QTest::newRow("150 tab only") << 150 << ":/kyronaQt/resources/tabSession" << 0.75;
    QTest::newRow("125 plain") << 125 << ":/kyronaQt/resources/x" << 1.25;
    QTest::newRow("125 tabs") << 125 << ":/kyronaQt/resources/tabs" << 1.0;
    QTest::newRow("100") << 100 << ":/kyronaQt/resources/x" << 1.0;
}

void TstHighDpi::imageScaleFactor()
{
    QFETCH(int, percentage);
    QFETCH(QString, name);
    QFETCH(double, factor);
    EngineScope scope(percentage);
    QCOMPARE(scope.engine().getImageScaleFactor(name), factor);
}

void TstHighDpi::rescaleWidgets()
{
    EngineScope scope(150);
    QWidget plain;
    plain.setGeometry(10, 20, 100, 50);
    KyHiDPI::rescaleGeometry(&plain, HighDPIEngine::GeometryOnly);
    QCOMPARE(plain.geometry(), QRect(15, 30, 150, 75));
    // resize() scales the current size, not the original one, so calls add up: 150 x 75 becomes
    // 225 x 112, with 112.5 cut. Calling it twice on a widget enlarges it twice.
    KyHiDPI::resize(&plain);
    QCOMPARE(plain.size(), QSize(225, 112));

    QWidget styled;
    QFont font = styled.font();
    font.setPixelSize(10);
    styled.setFont(font);
    styled.setGeometry(0, 0, 40, 40);
    // GeometryAndFont also scales the pixel size, 10 to 15, and replaces the font family.
    KyHiDPI::rescaleGeometry(&styled, HighDPIEngine::GeometryAndFont);
    QCOMPARE(styled.geometry(), QRect(0, 0, 60, 60));
    QCOMPARE(styled.font().pixelSize(), 15);
    // family() returns the requested name, so the check holds even where that font is not
    // installed.
    QCOMPARE(styled.font().family(), QStringLiteral("ArialMT"));
}

// High density changes both the folder and the suffix for "kyronaQt" names. Assessment images keep
// their folder and only gain "@2x".
void TstHighDpi::fileNames_data()
{
    QTest::addColumn<bool>("highDensity");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("normal") << false << ":/kyronaQt/resources/popDownArrow"
                            << ":/kyronaQt/resources/popDownArrow.png";
    QTest::newRow("high density") << true << ":/kyronaQt/resources/popDownArrow"
                                  << ":/kyrona2x/resources/popDownArrow@2x.png";
    QTest::newRow("assessment high density") << true << ":/Assessment/resources/Assessment/hrvGraph"
                                             << ":/Assessment/resources/Assessment/hrvGraph@2x.png";
    QTest::newRow("assessment normal") << false << ":/Assessment/resources/Assessment/hrvGraph"
                                       << ":/Assessment/resources/Assessment/hrvGraph.png";
}

void TstHighDpi::fileNames()
{
    QFETCH(bool, highDensity);
    QFETCH(QString, name);
    QFETCH(QString, file);
    EngineScope scope(100, highDensity);
    QCOMPARE(KyPixmap::getFileName(name), file);
}

// Half of 15 is 7.5, and the accessors settle it differently: size() gives 8, width() and height()
// give 7. Layout code that mixes them can be off by one pixel.
void TstHighDpi::oddHighDensityImageReportsLogicalSize()
{
    KyTest::ScratchDir dir;
    const QString name = writeHighDensityImage(dir, QStringLiteral("odd"), 15, Qt::red);
    QVERIFY(!name.isEmpty());
    EngineScope scope(100, true);
    const KyPixmap image(name);
    // The qualified call reaches the base class and reports real pixels, where KyPixmap's own
    // size() reports logical ones.
    QCOMPARE(image.QPixmap::size(), QSize(15, 15));
    QCOMPARE(image.size(), QSize(8, 8));
    QCOMPARE(image.width(), 7);
    QCOMPARE(image.height(), 7);
}

void TstHighDpi::resourceImageInBothDensities()
{
    {
        // The inner block ends this engine's scope before the high-density one is set up.
        EngineScope scope(100);
        const KyPixmap normal(QStringLiteral(":/kyronaQt/resources/popDownArrow"));
        QCOMPARE(normal.QPixmap::size(), QSize(16, 16));
        QCOMPARE(normal.size(), QSize(16, 16));
    }
    EngineScope scope(100, true);
    const KyPixmap sharp(QStringLiteral(":/kyronaQt/resources/popDownArrow"));
    QCOMPARE(sharp.QPixmap::size(), QSize(32, 32));
    // The sharp image has twice the pixels but the same logical size, so layouts do not change
    // with density.
    QCOMPARE(sharp.size(), QSize(16, 16));
}

void TstHighDpi::drawUsesLogicalSize()
{
    KyTest::ScratchDir dir;
    const QString name = writeHighDensityImage(dir, QStringLiteral("solid"), 20, Qt::blue);
    QVERIFY(!name.isEmpty());
    EngineScope scope(100, true);
    const KyPixmap image(name);

    QImage canvas(30, 30, QImage::Format_ARGB32);
    // A new QImage has undefined content, so it is filled before pixels outside the drawing can be
    // checked.
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    image.draw(painter, QPointF(5, 5));
    painter.end();
    // The 20-pixel image covers 10 logical units from 5, that is pixels 5 to 14; the checks sit
    // just inside and just outside both corners.
    QCOMPARE(canvas.pixelColor(5, 5), QColor(Qt::blue));
    QCOMPARE(canvas.pixelColor(14, 14), QColor(Qt::blue));
    QCOMPARE(canvas.pixelColor(15, 15), QColor(Qt::white)); // 10 x 10 logical, not 20 x 20
    QCOMPARE(canvas.pixelColor(4, 4), QColor(Qt::white));
}

void TstHighDpi::missingImageIsNullAndLogged()
{
    EngineScope scope(100);
    // Must exist before the pixmap, because the message is logged during construction.
    KyTest::MessageCapture capture;
    const KyPixmap missing(QStringLiteral(":/kyronaQt/resources/noSuchImage"));
    QVERIFY(missing.isNull());
    QCOMPARE(missing.size(), QSize(0, 0));
    QCOMPARE(capture.lines().size(), 1);
    QCOMPARE(capture.lines().first().text,
             QStringLiteral("empty \":/kyronaQt/resources/noSuchImage.png\""));
    // A missing image is reported as a debug message, not as a warning.
    QCOMPARE(int(capture.lines().first().type), int(QtDebugMsg));

    // Drawing it draws nothing and does not fail.
    QImage canvas(4, 4, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    missing.draw(painter, QPointF(0, 0));
    painter.end();
    QCOMPARE(canvas.pixelColor(0, 0), QColor(Qt::white));

    // An empty name stays quiet.
    capture.clear();
    const KyPixmap unnamed{QString()};
    QCOMPARE(capture.lines().size(), 0);
}

// Widgets and pixmaps need a full application object, which this macro creates before the tests
// run.
QTEST_MAIN(TstHighDpi)
#include "tst_highdpi.moc"
