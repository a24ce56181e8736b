// The assessment pages in a real window with the program's fonts: what a
// running assessment shows lies inside the page's visible area at the
// window's default, minimum and maximized sizes, and a session's page covers
// the whole area whatever the card page was scrolled to.
#include "assessclock.h"
#include "assessfixture.h"
#include "assessmentview.h"
#include "document.h"
#include "documentfixture.h"
#include "fonts.h"
#include "kyassessment.h"
#include "mactoolbarfunctions.h"
#include "oneassessment.h"
#include "onesession.h"
#include "paintrecord.h"
#include "sensormanager.h"
#include "sessionhrvgraph.h"
#include "statusandcontrol.h"
#include "tabcontroller.h"
#include "textfit.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "usermodel.h"
#include "viewgrab.h"
#include "virtualsensorfixture.h"
#include "waves.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

using namespace KyAssess;

namespace {

// The walks' maximized size, and the window's first size on that screen.
using TextFit::kMaximized;
const QSize kDefault(980, 690);

using AssessFixture::FastSensor;

QString describe(const QRect &r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TstAssessmentFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deepBreathingPageFits_data();
    void deepBreathingPageFits();
    void measurementInView();
    void sessionCoversScrolledPage_data();
    void sessionCoversScrolledPage();

private:
    void setDemographics();
    void resizeWindow(const QSize &size);
    KyAssessment *openPage();
    OneSession *select(KyAssessment *page, bool deep);
    // The widget's rectangle in the coordinates of the page's visible area.
    static QRect inArea(QWidget *widget, QScrollArea *area);
    // The rows of the page that the guide, the heart-rate graph and the
    // pulse graph use, checked against the visible area; empty when all fit.
    static QString outsideArea(OneSession *session, QScrollArea *area);

    std::unique_ptr<DocumentFixture> m_fixture;
    QPointer<Document> m_window;
};

void TstAssessmentFit::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    // As the program does at start-up, and with the generic theme's font that
    // users see on X11 without a desktop's settings.
    Fonts::installSubstitutes();
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
}

void TstAssessmentFit::init()
{
    m_fixture = std::make_unique<DocumentFixture>();
    m_window = m_fixture->open(m_fixture->databaseWithOneUser());
    QVERIFY(m_window);
    setDemographics();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TstAssessmentFit::cleanup()
{
    SensorManager::getInstance()->setSemaphoreDatabaseLock(nullptr);
    m_fixture.reset();
}

void TstAssessmentFit::setDemographics()
{
    UserModel &users = m_window->controller.userModel();
    UserClass *user = users.userAt(users.currentIdx());
    UserClass::ConstMembers identity = user->identity();
    identity.dateOfBirth = 19750315;
    identity.sex = UserClass::Female;
    QVERIFY(users.updateUser(UserClass(identity, *user), user->userId(), true));
}

void TstAssessmentFit::resizeWindow(const QSize &size)
{
    m_window->resize(size);
    QApplication::processEvents();
    // Panes lay themselves out a millisecond after a resize.
    QTest::qWait(20);
}

KyAssessment *TstAssessmentFit::openPage()
{
    MatrixWithStates *tabs =
        m_window->toolbarActions->toolbarUI->macToolbarFunctions()->controller()->tab()->matrix();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                      tabs->cellRect(ToolbarUI::AssessmentTab).center());
    KyAssessment *page = m_window->assessmentData.assessment;
    if (page) {
        // The page's deferred set-up of the panel.
        QTest::qWait(150);
        QApplication::processEvents();
    }
    return page;
}

OneSession *TstAssessmentFit::select(KyAssessment *page, bool deep)
{
    OneAssessment *card = deep ? static_cast<OneAssessment *>(page->view.oneMinuteDeepCard)
                               : static_cast<OneAssessment *>(page->view.hrvCard);
    QScrollArea *area = page->view.scrollArea();
    // The button where the user sees it.
    area->ensureWidgetVisible(card->graySquare->selectButton);
    QTest::mouseClick(card->graySquare->selectButton, Qt::LeftButton);
    QApplication::processEvents();
    return card->session;
}

QRect TstAssessmentFit::inArea(QWidget *widget, QScrollArea *area)
{
    return QRect(widget->mapTo(area->viewport(), QPoint()), widget->size());
}

QString TstAssessmentFit::outsideArea(OneSession *session, QScrollArea *area)
{
    const QRect shown = area->viewport()->rect();
    QStringList outside;
    auto check = [&](const QString &what, const QRect &r) {
        if (!shown.contains(r))
            outside << what + QStringLiteral(" ") + describe(r) + QStringLiteral(" outside ") +
                           describe(shown);
    };
    auto *deep = qobject_cast<OneMinuteDeepSession *>(session);
    if (deep && deep->waves) {
        const QPoint origin = deep->waves->mapTo(area->viewport(), QPoint());
        // From the tops of the surface's hills down to the state's text line.
        const int hillsTop = int(deep->waves->yValues(Waves::WaterLine) - 60);
        const int textLine = int(deep->waves->yValues(Waves::TextLine));
        check(QStringLiteral("guide"),
              QRect(origin.x() + int(0.1 * deep->width()), origin.y() + hillsTop, 6 * 120,
                    textLine - hillsTop + 4));
    }
    if (session->hrvGraph)
        check(QStringLiteral("heart-rate graph"), inArea(session->hrvGraph, area));
    if (session->pulseGraph)
        check(QStringLiteral("pulse graph"), inArea(session->pulseGraph, area));
    return outside.join(QLatin1Char('\n'));
}

void TstAssessmentFit::deepBreathingPageFits_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("fromMaximized");
    QTest::addColumn<bool>("fromDefault");
    QTest::newRow("default") << "default" << false << false;
    QTest::newRow("minimum") << "minimum" << false << false;
    QTest::newRow("maximized") << "maximized" << false << false;
    QTest::newRow("default after maximized") << "default" << true << false;
    QTest::newRow("maximized after default") << "maximized" << false << true;
}

void TstAssessmentFit::deepBreathingPageFits()
{
    QFETCH(QString, size);
    QFETCH(bool, fromMaximized);
    QFETCH(bool, fromDefault);
    const QSize windowSize = size == QLatin1String("minimum")     ? m_window->minimumSize()
                             : size == QLatin1String("maximized") ? kMaximized
                                                                  : kDefault;
    resizeWindow(fromMaximized ? kMaximized : fromDefault ? kDefault : windowSize);
    KyAssessment *page = openPage();
    QVERIFY(page);
    auto *session = qobject_cast<OneMinuteDeepSession *>(select(page, true));
    QVERIFY(session);
    QVERIFY(session->waves);
    // The page laid out again for the window's new size.
    if (fromMaximized || fromDefault)
        resizeWindow(windowSize);
    QApplication::processEvents();
    QScrollArea *area = page->view.scrollArea();
    ViewGrab::save(m_window->grab().toImage(),
                   QStringLiteral("assessment-deep-") +
                       QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));

    const QString outside = outsideArea(session, area);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    // The guide's state text stands above the heart-rate graph.
    QVERIFY2(session->waves->yValues(Waves::TextLine) < session->hrvGraph->y(),
             qPrintable(QString::number(session->waves->yValues(Waves::TextLine))));
    // Nothing to scroll to.
    QVERIFY2(area->verticalScrollBar()->maximum() == 0,
             qPrintable(QString::number(area->verticalScrollBar()->maximum())));
    const QStringList unreadable = TextFit::overflows(m_window) + PaintRecord::problems(m_window);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));

    // The hills of the guide stay below the picture and the instructions.
    const double hillsTop = session->waves->yValues(Waves::WaterLine) - 60;
    QVERIFY(session->picture);
    QVERIFY2(session->picture->geometry().bottom() < hillsTop,
             qPrintable(describe(session->picture->geometry())));
    for (QLabel *label : session->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label == session->picture || !label->isVisible())
            continue;
        QVERIFY2(label->geometry().bottom() < hillsTop,
                 qPrintable(label->text() + QStringLiteral(" ") + describe(label->geometry()) +
                            QStringLiteral(" hills at ") + QString::number(hillsTop)));
    }
}

void TstAssessmentFit::measurementInView()
{
    const FastSensor sensor;
    // The window, and with it the measurement and the device's threads, go
    // before the sensor whose clock they read, however the test ends.
    const auto windowFirst = qScopeGuard([this] { m_fixture.reset(); });
    resizeWindow(kDefault);
    KyAssessment *page = openPage();
    QVERIFY(page);
    OneSession *session = select(page, true);
    QVERIFY(session);
    QPushButton *start = m_window->statusAndControl->assessData()->button(StatusAndControl::Start);
    QTRY_VERIFY(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(session->state), int(OneSession::Measuring), 40000);
    QVERIFY(session->pulseGraph);
    // A few seconds of the measurement's pulse wave.
    QTRY_VERIFY_WITH_TIMEOUT(session->pulseGraph->path.elementCount() > 1000, 20000);
    QApplication::processEvents();
    QScrollArea *area = page->view.scrollArea();
    const QString outside = outsideArea(session, area);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));

    // The pulse wave is drawn where the window shows the graph.
    const QImage window = ViewGrab::shown(*m_window);
    ViewGrab::save(window, QStringLiteral("assessment-deep-measuring"));
    PulseGraph *graph = session->pulseGraph;
    const QRect plot(graph->mapTo(m_window, QPoint(0, graph->labelHeight)),
                     QSize(graph->width(), graph->plotHeight));
    // The white curve over the blue plot, antialiased.
    const int white = ViewGrab::count(window, plot, [](QRgb p) { return qRed(p) > 150; });
    QVERIFY2(white > 20, qPrintable(QString::number(white)));
    // The live texts, the legends and both curves as the measurement runs.
    const QStringList unreadable = TextFit::overflows(m_window) + PaintRecord::problems(m_window);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
}

void TstAssessmentFit::sessionCoversScrolledPage_data()
{
    QTest::addColumn<bool>("deep");
    QTest::newRow("hrv") << false;
    QTest::newRow("one minute") << true;
}

void TstAssessmentFit::sessionCoversScrolledPage()
{
    QFETCH(bool, deep);
    resizeWindow(kDefault);
    KyAssessment *page = openPage();
    QVERIFY(page);
    QScrollArea *area = page->view.scrollArea();
    // The card page scrolled as far down and right as the wheels take it.
    for (const QPoint delta : {QPoint(0, -120), QPoint(-120, 0)}) {
        for (int i = 0; i < 20; ++i) {
            const QPoint at = area->viewport()->rect().center();
            QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), delta, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &wheel);
        }
    }
    QApplication::processEvents();
    QVERIFY(area->verticalScrollBar()->value() > 0);
    QVERIFY(area->horizontalScrollBar()->value() > 0);

    OneSession *session = select(page, deep);
    QVERIFY(session);
    QApplication::processEvents();
    const QImage window = ViewGrab::shown(*m_window);
    ViewGrab::save(window, QStringLiteral("assessment-scrolled-") +
                               QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));

    // The page starts at its top left and covers everything the area shows.
    const QRect shown = area->viewport()->rect();
    QVERIFY2(inArea(session, area).contains(shown),
             qPrintable(describe(inArea(session, area)) + QStringLiteral(" ") + describe(shown)));
    QVERIFY(session->backButton);
    QVERIFY2(shown.contains(inArea(session->backButton, area)),
             qPrintable(describe(inArea(session->backButton, area))));
    // No grey of a card shows at the area's right edge.
    const QRect areaInWindow(area->viewport()->mapTo(m_window, QPoint()), shown.size());
    const QRect edge = areaInWindow.adjusted(areaInWindow.width() - 20, 0, 0, 0);
    const int grey = ViewGrab::count(
        window, edge, [](QRgb p) { return ViewGrab::near(p, QColor(153, 153, 153), 2); });
    QCOMPARE(grey, 0);
    const QStringList unreadable = TextFit::overflows(m_window) + PaintRecord::problems(m_window);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstAssessmentFit)
#include "tst_assessmentfit.moc"
