// The history graph beside the deep-breathing card's gray square: its value
// range, its columns and where its dots and grid lines are painted.
#include "assessmenthistorygraph.h"
#include "assessmentrecord.h"
#include "assessmentview.h"
#include "oneassessment.h"
#include "reviewfixture.h"

#include <QtTest>

using namespace KyAssess;

// Checks the history graph in four data-driven tests: its range and column arithmetic through
// static calls, its drawing through a widget of 670 by 310 pixels. The drawing tests build a view,
// a card holding the row's results and a graph over that card, in that order, so that each is
// destroyed before what it was built from. They then read back either pixels of a grabbed image or
// the text of a rendered PDF. The expected dots are worked out from the value range, so a change
// to its rounding moves them too.
Q_DECLARE_METATYPE(QList<double>)

namespace {

// A deep-breathing card over a history list of its own.
class HistoryCard : public OneMinuteDeep
{
public:
    // The base constructor runs before items exists, and a virtual call made from it would reach
    // the base's history(), not this one. The list is therefore filled afterwards, newest first:
    // mhrrs.at(0) is dated now, mhrrs.at(1) a day earlier.
    HistoryCard(AssessmentView *view, const QList<double> &mhrrs)
        : OneMinuteDeep(view)
    {
        const QDateTime newest = QDateTime::currentDateTime();
        for (int i = 0; i < mhrrs.size(); ++i)
            items.append({SessionId::create(), newest.addDays(-i), Merivo::kAssessmentDeepBreathing,
                          mhrrs.at(i)});
    }
    QList<AssessmentItem> *history() override { return &items; }
    QList<AssessmentItem> items;
};

const QColor kPurple(QStringLiteral("#8a2ebc"));
const QColor kGrid(QStringLiteral("#eeeeee"));

} // namespace

class TstAssessmentHistoryGraph : public QObject
{
    Q_OBJECT
private slots:
    void valueRange_data();
    void valueRange();
    void columns_data();
    void columns();
    void painted_data();
    void painted();
    void labels_data();
    void labels();
};

void TstAssessmentHistoryGraph::valueRange_data()
{
    QTest::addColumn<QList<double>>("mhrrs");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("bottom");
    QTest::newRow("three results") << QList<double>{12.3, 21.7, 17.0} << 25.0 << 10.0;
    // A lone 15.0 is its own lower and upper multiple of 5, which would leave no height to scale
    // by, so a step is added on both sides. 13.2 already lies between 10 and 15 and needs none.
    QTest::newRow("one result on a multiple of 5") << QList<double>{15.0} << 20.0 << 10.0;
    QTest::newRow("equal results near 0") << QList<double>{5.0, 5.0} << 10.0 << 0.0;
    QTest::newRow("one result between steps") << QList<double>{13.2} << 15.0 << 10.0;
}

void TstAssessmentHistoryGraph::valueRange()
{
    QFETCH(QList<double>, mhrrs);
    QFETCH(double, top);
    QFETCH(double, bottom);
    double gotTop = 0;
    double gotBottom = 0;
    AssessmentHistoryGraph::valueRange(mhrrs, &gotTop, &gotBottom);
    QCOMPARE(gotTop, top);
    QCOMPARE(gotBottom, bottom);
}

void TstAssessmentHistoryGraph::columns_data()
{
    QTest::addColumn<int>("results");
    QTest::addColumn<int>("columns");
    QTest::newRow("1") << 1 << 8;
    QTest::newRow("7") << 7 << 8;
    // The count is the next multiple of 8 above the number of results, never equal to it: 8
    // results give 16 columns.
    QTest::newRow("8") << 8 << 16;
    QTest::newRow("16") << 16 << 24;
}

void TstAssessmentHistoryGraph::columns()
{
    QFETCH(int, results);
    QFETCH(int, columns);
    QCOMPARE(AssessmentHistoryGraph::columns(results), columns);
}

void TstAssessmentHistoryGraph::painted_data()
{
    QTest::addColumn<QList<double>>("mhrrs");
    QTest::addColumn<QList<QPoint>>("dots");
    // Over 25 to 10 on 260 pixels, 12.3 lies at (25 - 12.3) / 15 * 260 = 220 and 21.7 at 57. The
    // newest result is leftmost, and columns are 80 pixels apart.
    QTest::newRow("three results")
        << QList<double>{12.3, 21.7, 17.0}
        << QList<QPoint>{QPoint(110, 220), QPoint(190, 57), QPoint(270, 139)};
    // Top 20 over 10: the one dot halfway down the 260-pixel plot.
    QTest::newRow("one result of 15.0") << QList<double>{15.0} << QList<QPoint>{QPoint(110, 130)};
}

void TstAssessmentHistoryGraph::painted()
{
    QFETCH(QList<double>, mhrrs);
    QFETCH(QList<QPoint>, dots);
    AssessmentView view;
    HistoryCard card(&view, mhrrs);
    AssessmentHistoryGraph graph(&card);
    graph.resize(670, 310);
    // grab() paints the widget without showing it. The pixel positions below hold for a device
    // pixel ratio of 1.
    const QImage image = graph.grab().toImage();
    for (const QPoint &dot : dots)
        QCOMPARE(image.pixelColor(dot), kPurple);
    // The quarter lines of the 260-pixel plot, right of every dot.
    for (int y : {65, 130, 195})
        QCOMPARE(image.pixelColor(QPoint(655, y)), kGrid);
    // Nothing purple right of the last dot's column.
    for (int x = dots.last().x() + 10; x < 660; x += 5)
        QVERIFY(image.pixelColor(QPoint(x, 100)) != kPurple);
}

void TstAssessmentHistoryGraph::labels_data()
{
    QTest::addColumn<QList<double>>("mhrrs");
    // A quarter of 15 is 3.75, so the marks between those listed are 21.25 and 13.75, which one
    // decimal cannot show exactly.
    QTest::addColumn<QStringList>("scale");
    // The value axis in steps of a quarter of the range.
    QTest::newRow("three results")
        << QList<double>{12.3, 21.7, 17.0} << QStringList{"25.0", "17.5", "10.0"};
    QTest::newRow("one result of 15.0")
        << QList<double>{15.0} << QStringList{"20.0", "17.5", "15.0", "12.5", "10.0"};
}

void TstAssessmentHistoryGraph::labels()
{
    QFETCH(QList<double>, mhrrs);
    QFETCH(QStringList, scale);
    AssessmentView view;
    HistoryCard card(&view, mhrrs);
    AssessmentHistoryGraph graph(&card);
    graph.resize(670, 310);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.pdf"));
    ReviewFixture::renderToPdf(&graph, path);
    const QString text = ReviewFixture::pdfText(path);
    // Dividing by a range of zero would put "nan" into the labels.
    QVERIFY2(!text.contains(QStringLiteral("nan"), Qt::CaseInsensitive), qPrintable(text));
    for (const QString &label : scale)
        QVERIFY2(text.contains(label), qPrintable(label + QStringLiteral(" missing in: ") + text));
}

// The moc output is included below because the Q_OBJECT class is defined in this source and has no
// header.
QTEST_MAIN(TstAssessmentHistoryGraph)
#include "tst_assessmenthistorygraph.moc"
