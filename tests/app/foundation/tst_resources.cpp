/*
 * Makes one data row for each SVG below the source folder and checks the two PNG renderings in the
 * resources against it. The row carries the SVG's path, from which the test derives both resource
 * names. Sizes are compared first, because the pixel loop relies on them.
 */
#include "highdpi.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QSvgRenderer>
#include <QtTest>

class TstResources : public QObject
{
    Q_OBJECT
private slots:
    void everyImageInBothSizes_data();
    void everyImageInBothSizes();
};

void TstResources::everyImageInBothSizes_data()
{
    QTest::addColumn<QString>("svg");
    // Images in folders below the sources keep the folder in their name.
    const QDir sources(QStringLiteral(KY_IMAGE_SOURCE_DIR));
    QDirIterator it(sources.path(), {QStringLiteral("*.svg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QTest::newRow(qPrintable(sources.relativeFilePath(path))) << path;
        ++count;
    }
    // A wrong folder would otherwise give no rows, and no image would be checked.
    QVERIFY(count > 0);
}

void TstResources::everyImageInBothSizes()
{
    QFETCH(QString, svg);
    const QDir sources(QStringLiteral(KY_IMAGE_SOURCE_DIR));
    QString name = sources.relativeFilePath(svg);
    // Cuts off ".svg": "sub/a.svg" becomes "sub/a" and is looked up as
    // ":/kyronaQt/resources/sub/a.png".
    name.chop(4);
    const QSize logical = QSvgRenderer(svg).defaultSize();
    QVERIFY(logical.isValid());

    const QImage normal(":/kyronaQt/resources/" + name + ".png");
    const QImage sharp(":/kyrona2x/resources/" + name + "@2x.png");
    QCOMPARE(normal.size(), logical);
    QCOMPARE(sharp.size(), logical * 2);

    // Both variants show the same picture: the sharp one scaled down is close
    // to the normal one.
    const QImage down = sharp.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    const QImage base = normal.convertToFormat(QImage::Format_ARGB32);
    // Adds the grey and the alpha difference of each pixel, each 0 to 255. The mean must stay
    // below 20, so a 16 x 16 image may reach a sum of just under 5120.
    double difference = 0;
    for (int y = 0; y < logical.height(); ++y)
        for (int x = 0; x < logical.width(); ++x)
            difference += qAbs(qGray(down.pixel(x, y)) - qGray(base.pixel(x, y))) +
                          qAbs(qAlpha(down.pixel(x, y)) - qAlpha(base.pixel(x, y)));
    QVERIFY2(difference / (logical.width() * logical.height()) < 20, qPrintable(name));
}

QTEST_MAIN(TstResources)
#include "tst_resources.moc"
