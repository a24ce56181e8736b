/*
 * Checks the styling helper and the project's widget classes on top of Qt's own. Building a
 * temporary WidgetStyle is the whole styling call, and the tests read its effect from the target
 * object. Where scaling matters, an EngineScope sets the percentage before the widgets are made
 * and stays alive until they are gone. The cases on resizing and repainting show real windows and
 * need the event loop, as Qt delivers those events there.
 */
#include "enginescope.h"
#include "kywidgets.h"
#include "messagecapture.h"
#include "signalwait.h"
#include "widgetstyle.h"

#include <QGraphicsTextItem>
#include <QPainter>
#include <QtTest>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Lets the event go on to the widget, so counting does not stop the painting.
        return false;
    }
};

} // namespace

class TstWidgetToolkit : public QObject
{
    Q_OBJECT
private slots:
    void styleOnWidget_data();
    void styleOnWidget();
    void styleFlags_data();
    void styleFlags();
    void styleOnTextItem();
    void styleOnOtherObject();
    void scaledSetters();
    void limitsPassUnlimited_data();
    void limitsPassUnlimited();
    void resizeSignalsTwice_data();
    void resizeSignalsTwice();
    void rlabelDrawsTextOverImage();
    void rlabelSetTextDoesNotRepaint();
};

void TstWidgetToolkit::styleOnWidget_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QColor>("textColour"); // invalid: untouched
    // An invalid colour as input means that the caller gives none.
    const QColor none;
    const QColor grey(0x33, 0x33, 0x33);
    // Start: 9 px, family "Start", normal weight.
    QTest::newRow("preset 4 with size 13 is explicit")
        << 4 << 13 << none << 13 << "ArialMT" << 50 << none;
    // Without a size or colour the preset decides: 4 gives 13 px, Lucida Grande and grey. The row
    // above has the same preset with an explicit size, and so gets ArialMT and keeps its text
    // colour.
    QTest::newRow("preset 4") << 4 << 0 << none << 13 << "Lucida Grande" << 50 << grey;
    QTest::newRow("preset 1") << 1 << 0 << none << 14 << "Lucida Grande" << 50 << grey;
    // Sets the family only; the 9 px are those of the starting font.
    QTest::newRow("preset 0") << 0 << 0 << none << 9 << "Lucida Grande" << 50 << none;
    QTest::newRow("preset 2 changes nothing") << 2 << 0 << none << 9 << "Start" << 50 << none;
    QTest::newRow("preset 3") << 3 << 0 << none << 12 << "Lucida Grande" << 50 << none;
    // On Qt 5's weight scale 50 is normal and 75 is bold, so this is the one bold preset in the
    // table.
    QTest::newRow("preset 5") << 5 << 0 << none << 12 << "Lucida Grande" << 75 << none;
    QTest::newRow("preset 6") << 6 << 0 << none << 11 << "Lucida Grande" << 50 << none;
    QTest::newRow("preset 9 changes nothing") << 9 << 0 << none << 9 << "Start" << 50 << none;
    // A colour alone is explicit as well: the 14 px of preset 1 are ignored, the size stays 9 and
    // the family becomes ArialMT.
    QTest::newRow("colour only") << 1 << 0 << QColor(Qt::red) << 9 << "ArialMT" << 50
                                 << QColor(Qt::red);
}

void TstWidgetToolkit::styleOnWidget()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QColor, colour);
    QFETCH(int, pixelSize);
    QFETCH(QString, family);
    QFETCH(int, weight);
    QFETCH(QColor, textColour);
    EngineScope scope(100);
    QLabel label;
    QFont start(QStringLiteral("Start"));
    // No preset row expects this family unless nothing was changed, so an untouched font can be
    // told from a styled one.
    start.setPixelSize(9);
    label.setFont(start);
    const QColor before = label.palette().color(QPalette::WindowText);

    WidgetStyle(&label, WidgetStyle::LabelType(type), size, colour, nullptr, 0);

    QCOMPARE(label.font().pixelSize(), pixelSize);
    // family() gives the name that was asked for, not the font found for it, so the test does not
    // need these fonts installed.
    QCOMPARE(label.font().family(), family);
    QCOMPARE(label.font().weight(), weight);
    const QPalette palette = label.palette();
    if (textColour.isValid()) {
        // A colour must reach all three groups, or the text would change when its window loses
        // focus or the label is disabled. The background turns transparent along with it.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(palette.color(group, QPalette::WindowText), textColour);
            QCOMPARE(palette.color(group, QPalette::Window).alpha(), 0);
        }
    } else {
        QCOMPARE(palette.color(QPalette::WindowText), before);
    }
}

void TstWidgetToolkit::styleFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("startStyled");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    // Flags add up: 3 is bold (1) plus italic (2), and 4 is underline. 0 leaves the font as it is.
    // -1 clears all three although it has every bit set, so it must not be read as a sum of flags.
    QTest::newRow("bold and italic") << 3 << false << true << true << false;
    QTest::newRow("underline") << 4 << false << false << false << true;
    QTest::newRow("reset") << -1 << true << false << false << false;
    QTest::newRow("none keeps") << 0 << true << true << true << true;
}

void TstWidgetToolkit::styleFlags()
{
    QFETCH(int, flags);
    QFETCH(bool, startStyled);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QLabel label;
    QFont font = label.font();
    // All three start alike, so that the reset has something to clear and "none keeps" has
    // something to keep.
    font.setBold(startStyled);
    font.setItalic(startStyled);
    font.setUnderline(startStyled);
    label.setFont(font);
    const QString family = QStringLiteral("DejaVu Sans");
    WidgetStyle(&label, WidgetStyle::Plain, 12, QColor(), &family, flags);
    QCOMPARE(label.font().bold(), bold);
    QCOMPARE(label.font().italic(), italic);
    QCOMPARE(label.font().underline(), underline);
    QCOMPARE(label.font().family(), family);
    QCOMPARE(label.font().pixelSize(), 12);
}

void TstWidgetToolkit::styleOnTextItem()
{
    QGraphicsTextItem item;
    // A text item is no QWidget and has no palette of its own; the colour goes to its default text
    // colour instead.
    WidgetStyle(&item, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    QCOMPARE(item.defaultTextColor(), QColor(0x33, 0x33, 0x33));
    QCOMPARE(item.font().pixelSize(), 13);
    QCOMPARE(item.font().family(), QStringLiteral("Lucida Grande"));
}

void TstWidgetToolkit::styleOnOtherObject()
{
    KyTest::MessageCapture capture;
    QObject plain;
    plain.setObjectName(QStringLiteral("notAWidget"));
    WidgetStyle(&plain, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    // A null target must be survived and reported too. That makes two warnings, of which only the
    // first can give an object name.
    WidgetStyle(nullptr, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    QCOMPARE(capture.count(QStringLiteral("Warning: Cast failed")), 2);
    QCOMPARE(capture.count(QStringLiteral("\"notAWidget\"")), 1);
}

void TstWidgetToolkit::scaledSetters()
{
    EngineScope scope(150);
    QWidget parent;
    KyLabel label(QStringLiteral("x"), &parent);
    QVERIFY(label.hasScaledContents());
    label.setGeometry(QRect(10, 10, 20, 30));
    // At 150 percent position and size both grow by half: 10 becomes 15, 20 becomes 30 and 30
    // becomes 45.
    QCOMPARE(label.geometry(), QRect(15, 15, 30, 45));
    // Through a Qt base pointer the plain setter runs.
    static_cast<QWidget &>(label).setGeometry(QRect(10, 10, 20, 30));
    // QWidget::setGeometry() is not virtual, so the scaling version only hides it. Code that holds
    // a QWidget pointer, Qt's layouts included, therefore places the label in unscaled pixels.
    QCOMPARE(label.geometry(), QRect(10, 10, 20, 30));

    KyFrame frame(&parent);
    frame.resize(QSize(100, 40));
    QCOMPARE(frame.size(), QSize(150, 60));
    KyPushButton button(&parent);
    button.setGeometry(QRect(2, 2, 16, 16));
    QCOMPARE(button.geometry(), QRect(3, 3, 24, 24));
    KyGroupBox group(&parent);
    group.setGeometry(QRect(0, 0, 100, 100));
    QCOMPARE(group.size(), QSize(150, 150));
    KyToolButton tool(&parent);
    tool.setGeometry(QRect(0, 0, 20, 20));
    QCOMPARE(tool.size(), QSize(30, 30));
    KyCheckBox check(&parent);
    check.setGeometry(QRect(0, 0, 40, 20));
    QCOMPARE(check.size(), QSize(60, 30));
    KySlider slider(&parent);
    slider.setGeometry(QRect(0, 0, 100, 20));
    QCOMPARE(slider.size(), QSize(150, 30));
    KyWidget widget(&parent);
    widget.setMinimumSize(QSize(10, 20));
    QCOMPARE(widget.minimumSize(), QSize(15, 30));
    widget.setMaximumSize(QSize(100, 50));
    QCOMPARE(widget.maximumSize(), QSize(150, 75));
}

void TstWidgetToolkit::limitsPassUnlimited_data()
{
    QTest::addColumn<int>("percentage");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    // 16777215 is Qt's own value for "no maximum". Scaled, it would no longer mean that, so it has
    // to pass unchanged.
    QTest::newRow("unlimited at 150") << 150 << 16777215 << 16777215;
    QTest::newRow("unlimited at 125") << 125 << 16777215 << 16777215;
    // The last value that is still scaled: 16777199 * 1.25 is 20971498.75, and the fraction is
    // dropped. From 16777200 on a value passes as it is.
    QTest::newRow("16777199 at 125 scales") << 125 << 16777199 << 20971498;
    QTest::newRow("16777199 at 100") << 100 << 16777199 << 16777199;
    QTest::newRow("16777200 passes") << 150 << 16777200 << 16777200;
}

void TstWidgetToolkit::limitsPassUnlimited()
{
    QFETCH(int, percentage);
    QFETCH(int, value);
    QFETCH(int, expected);
    EngineScope scope(percentage);
    QCOMPARE(scaledLimit(QSize(value, value)), QSize(expected, expected));
    KyWidget widget;
    // The setter must apply the same exception as scaledLimit(), whatever the percentage.
    widget.setMaximumSize(QSize(16777215, 16777215));
    QCOMPARE(widget.maximumSize(), QSize(16777215, 16777215));
}

void TstWidgetToolkit::resizeSignalsTwice_data()
{
    QTest::addColumn<int>("percentage");
    QTest::addColumn<QSize>("actual");
    QTest::newRow("100") << 100 << QSize(200, 100);
    QTest::newRow("150") << 150 << QSize(300, 150);
}

void TstWidgetToolkit::resizeSignalsTwice()
{
    QFETCH(int, percentage);
    QFETCH(QSize, actual);
    EngineScope scope(percentage);
    QWidget window;
    window.resize(600, 400);
    // The window is the parent and deletes it.
    auto *widget = new ResizeWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Attached only after the window is exposed, so that signals from the first showing are not
    // counted.
    QSignalSpy spy(widget, &ResizeWidget::resizeSignal);
    widget->resize(200, 100);
    QVERIFY(KyTest::waitForCount(spy, 2));
    QCOMPARE(spy.count(), 2);
    // The sizes are looked up in any order, as the test does not fix which signal comes first. At
    // 100 percent both sizes are 200 x 100, and only the count of 2 proves the second signal.
    QList<QSize> sizes;
    for (const auto &args : spy)
        sizes.append(QSize(args.at(0).toInt(), args.at(1).toInt()));
    QVERIFY2(sizes.contains(QSize(200, 100)), "the requested size, unscaled");
    QVERIFY2(sizes.contains(actual), "the size of the resize event");
    QCOMPARE(widget->size(), actual);
}

void TstWidgetToolkit::rlabelDrawsTextOverImage()
{
    EngineScope scope(100);
    KyPixmap icon(QStringLiteral(":/kyronaQt/resources/kyrona-finder-icon-64x64v2"));
    QVERIFY(!icon.isNull());
    RLabel label(nullptr, &icon);
    QCOMPARE(label.size(), QSize(64, 64));
    // The label takes the size of its image and is fixed to it, as minimum and maximum are equal.
    QCOMPARE(label.minimumSize(), label.maximumSize());

    // The base QLabel's own text never shows.
    label.QLabel::setText(QStringLiteral("hidden"));
    const QImage imageOnly = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage iconImage = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(imageOnly.size(), iconImage.size());
    int opaque = 0;
    for (int y = 0; y < iconImage.height(); ++y) {
        for (int x = 0; x < iconImage.width(); ++x) {
            // Where the icon is partly transparent the widget's background shows through, so only
            // fully opaque pixels can match exactly.
            if (iconImage.pixelColor(x, y).alpha() != 255)
                continue;
            ++opaque;
            QCOMPARE(imageOnly.pixel(x, y), iconImage.pixel(x, y));
        }
    }
    // Makes sure the loop compared a good part of the 4096 pixels and did not pass on a nearly
    // transparent image.
    QVERIFY(opaque > 1000);

    label.setText(QStringLiteral("88"));
    const QImage withText = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(withText != imageOnly);

    RLabel bare(nullptr, nullptr);
    bare.resize(20, 20);
    bare.setText(QStringLiteral("nothing"));
    const QImage empty = bare.grab().toImage();
    QVERIFY(!empty.isNull()); // paints nothing and does not fail
}

void TstWidgetToolkit::rlabelSetTextDoesNotRepaint()
{
    KyPixmap icon(QStringLiteral(":/kyronaQt/resources/popDownArrow"));
    RLabel label(nullptr, &icon);
    PaintCounter counter;
    label.installEventFilter(&counter);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    // An exposed window need not have been painted yet. The first paint is awaited and then taken
    // out of the count, or it could arrive later and look like a repaint.
    QVERIFY(KyTest::waitUntil([&] { return counter.count > 0; }));
    counter.count = 0;
    // Neither setter asks for a repaint, so a new text shows only with the next paint that
    // something else causes.
    label.setText(QStringLiteral("12"));
    label.setPixmap(icon);
    // Qt delivers requested repaints through the event loop. Without this wait the count would be
    // 0 even if a setter had asked for one.
    QTest::qWait(50);
    QCOMPARE(counter.count, 0);
    QCOMPARE(label.size(), QSize(16, 16));
}

QTEST_MAIN(TstWidgetToolkit)
#include "tst_widgettoolkit.moc"
