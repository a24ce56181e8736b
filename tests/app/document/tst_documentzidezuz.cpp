// The mandala window of a real document window: created on demand, fed
// from the window's stored sessions through the controller, kept live while
// a recording runs, and keeping the breath pacer and itself apart.

#include "breathpacer.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "ibviewcontroller.h"
#include "nativewidget.h"
#include "preferencesmodel.h"
#include "sessiondata.h"
#include "storedsessionfixture.h"
#include "testenvironment.h"
#include "zidezuzgraph.h"

#include <QAction>
#include <QDir>
#include <QShortcut>
#include <QtTest>

namespace {

// Dereferences the window pointer and then the mandala inside it, so it may be called only after a
// doZidezuz call has created the window.
IBViewController &view(Document &doc)
{
    return *doc.zidezuz->zidezuz->viewController();
}

// The folder is created first because QImage::save does not create directories. The result of the
// save is not checked, so a picture is a by-product and never decides a test.
void save(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(KY_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// QtTest runs the private slots, initTestCase first, and takes the rows of openedForRecording from
// the slot of the same name with _data. windowWith stands in a plain private section so that it
// isn't run as a test. Every test builds its own DocumentFixture, so no window is carried from one
// to the next.
class TstDocumentZidezuz : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void storedAndLiveSessions();
    void recordingKeepsTheLiveSession();
    void pacerAndMandalaApart();
    void stopStoresVisibility();
    void openedForRecording_data();
    void openedForRecording();
    void menuCommandAlone();
    void twoWindowsApart();

private:
    Document *windowWith(DocumentFixture &fixture, int level, SessionId &id);
};

void TstDocumentZidezuz::initTestCase()
{
    // When this check fails, QtTest runs none of the test functions, which matters because they
    // write preferences and databases.
    QVERIFY(KyTest::isIsolatedHome());
}

// Returns null when the session could not be stored or the database not opened, so callers verify
// the pointer before using it. The id of the stored session goes out through the last parameter.
// The database is written before the window opens it, and the window is then put on that session,
// idle.
Document *TstDocumentZidezuz::windowWith(DocumentFixture &fixture, int level, SessionId &id)
{
    // The mandala is a dialog that stays open, not one to answer.
    fixture.responder.leaveAlone(QStringLiteral("NativeWidget"));
    const QString path = fixture.databaseWithOneUser(QStringLiteral("mandala.kydb"));
    // The level is set after fillSession, so it holds whatever the fixture's shape puts there.
    id = KyTest::storeSession(path, [level](Session &s) {
        KyTest::fillSession(s, KyTest::SessionShape{});
        s.challengeLevel = level;
    });
    Document *window = id.isNull() ? nullptr : fixture.open(path);
    if (!window)
        return nullptr;
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    window->setSessionInView(id);
    return window;
}

void TstDocumentZidezuz::storedAndLiveSessions()
{
    DocumentFixture fixture;
    SessionId id;
    Document *doc = windowWith(fixture, 4, id);
    QVERIFY(doc);
    // Nothing is created with the document itself: the mandala stays null until the first
    // doZidezuz.
    QVERIFY(!doc->mandala());
    // The controller's level 3 differs on purpose from the stored level 4, so the checks below can
    // tell which of the two reached the mandala.
    doc->controller.setChallenge(3);

    doc->doZidezuz(Document::ZidezuzShown);
    QVERIFY(doc->zidezuz);
    QVERIFY(doc->mandala());
    QVERIFY(doc->zidezuz->isVisible());
    QCOMPARE(doc->zidezuz->parentWidget(), doc);

    // The window's stored session, loaded through the controller, with its
    // own level: the 10-minute fixture drawn whole.
    QCOMPARE(view(*doc).challenge, 4);
    QCOMPARE(view(*doc).length->text(), QStringLiteral("10:00"));
    QCOMPARE(int(doc->zidezuz->sessionData->hrv.duration), 600);
    // The counts tie the drawing to the data: the curve has one path element for each beat, and
    // the other graph one for each ratio.
    Graph &hrv = *view(*doc).hrv->graph;
    QCOMPARE(hrv.path.elementCount(), doc->zidezuz->sessionData->hrv.beats.size());
    QCOMPARE(view(*doc).cot->graph->path.elementCount(), doc->zidezuz->sessionData->ratios.size());
    // The curve's right edge must lie beyond 90 % of the session, 540 of its 600 seconds at the
    // graph's own scale. A path with the right number of points squeezed into the left part would
    // fail here.
    QVERIFY(hrv.path.boundingRect().right() >
            0.9 * 600 * double(doc->zidezuz->hrvGraphData.pixelsPerSecond));
    save(doc->zidezuz->grab().toImage(), QStringLiteral("zidezuz-document-stored"));

    // The null id takes the controller's level.
    doc->mandala()->sessionRequested(SessionId(), true);
    // The level is held twice, by the view controller and by the window, and both have to follow
    // the request.
    QCOMPARE(view(*doc).challenge, 3);
    QCOMPARE(doc->zidezuz->challenge, 3);
    // The minutes are padded to two places, hence the leading blank here and none in "10:00".
    QCOMPARE(view(*doc).length->text(), QStringLiteral(" 0:00"));

    // The toolbar's button hides a shown window and shows it again.
    doc->doZidezuz(Document::ZidezuzToolbar);
    QVERIFY(!doc->zidezuz->isVisible());
    doc->doZidezuz(Document::ZidezuzToolbar);
    QVERIFY(doc->zidezuz->isVisible());
    // Closing hides the window and keeps the object, which is why the pointer can still be asked
    // for its visibility afterwards.
    doc->closeZidezuzIfOpen();
    QVERIFY(!doc->zidezuz->isVisible());
}

// Showing the mandala normally loads the stored session, as the last check proves with "10:00".
// During a recording the same hide and show must leave the running session and its last score in
// place.
void TstDocumentZidezuz::recordingKeepsTheLiveSession()
{
    DocumentFixture fixture;
    SessionId id;
    Document *doc = windowWith(fixture, 2, id);
    QVERIFY(doc);
    // The mode is switched before the mandala exists, so that its creation falls inside the
    // recording.
    doc->viewmode.setRecording(Viewmode::RecordingSessionView);
    // Created during a recording: its session starts at once.
    doc->doZidezuz(Document::ZidezuzShown);
    QVERIFY(doc->zidezuz->isVisible());
    QVERIFY(view(*doc).isLive);
    QCOMPARE(view(*doc).length->text(), QStringLiteral(" 0:00"));
    // One live score gives the run something to lose: the 2 must come back as lastRGBScore and the
    // 3.0 as the label "1.4". A reload of the stored session would replace the length of 0:00 as
    // well.
    doc->zidezuz->onScore(2, 0, 3.0f, 70, nullptr, 5000);
    doc->zidezuz->hide();
    doc->zidezuz->show();
    QCOMPARE(view(*doc).length->text(), QStringLiteral(" 0:00"));
    QCOMPARE(view(*doc).coherence->text(), QStringLiteral("1.4"));
    QCOMPARE(view(*doc).lastRGBScore, 2);
    // The window's menu states, updated again during the run, leave the
    // running session as it is.
    doc->setMenuStates(doc->viewmode);
    QCOMPARE(view(*doc).coherence->text(), QStringLiteral("1.4"));
    QCOMPARE(view(*doc).lastRGBScore, 2);
    // With the recording mode off and the session stopped, the next show is free to load the
    // stored session again.
    doc->viewmode.setRecording(Viewmode::NotRecording);
    doc->zidezuz->stopSession();
    doc->zidezuz->hide();
    doc->zidezuz->show();
    QCOMPARE(view(*doc).length->text(), QStringLiteral("10:00"));
}

void TstDocumentZidezuz::pacerAndMandalaApart()
{
    DocumentFixture fixture;
    SessionId id;
    Document *doc = windowWith(fixture, 2, id);
    QVERIFY(doc);
    // The pointer may be null, and the rest of the test dereferences it.
    if (!doc->breathPacer)
        QSKIP("this window has no breath pacer");
    // The pacer itself runs only during a session; idle it shows its marker.
    doc->viewmode.setRecording(Viewmode::RecordingSessionView);
    doc->breathPacer->setShow(true);
    QVERIFY(doc->breathPacer->isVisible());
    // Showing the mandala has two effects on the pacer, checked as a pair throughout: the pacer is
    // hidden and its menu command disabled. Hiding the mandala reverses both.
    doc->doZidezuz(Document::ZidezuzShown);
    QVERIFY(!doc->breathPacer->isVisible());
    QVERIFY(!doc->menuEnabled(Document::MenuBreathPacer));
    doc->doZidezuz(Document::ZidezuzHidden);
    QVERIFY(doc->breathPacer->isVisible());
    QVERIFY(doc->menuEnabled(Document::MenuBreathPacer));
    // The pacer set up again, as a user change does, follows the mandala's
    // visibility, not whether its window exists.
    doc->setupBreathPacer();
    // At this point the mandala window exists but is hidden. A setup that only tested the pointer
    // would hide the pacer here; the steps below cover the visible case.
    QVERIFY(doc->breathPacer->isVisible());
    QVERIFY(doc->menuEnabled(Document::MenuBreathPacer));
    doc->doZidezuz(Document::ZidezuzShown);
    doc->setupBreathPacer();
    QVERIFY(!doc->breathPacer->isVisible());
    QVERIFY(!doc->menuEnabled(Document::MenuBreathPacer));
    // Puts the mode back to idle before the fixture goes out of scope with the window.
    doc->viewmode.setRecording(Viewmode::NotRecording);
}

// The preference is written when a session stops and records whether the mandala is visible at
// that moment. The first session ends with it shown and stores true, the second with it hidden and
// stores false.
void TstDocumentZidezuz::stopStoresVisibility()
{
    DocumentFixture fixture;
    SessionId id;
    Document *doc = windowWith(fixture, 2, id);
    QVERIFY(doc);
    doc->doZidezuz(Document::ZidezuzShown);
    doc->zidezuz->startSession();
    doc->zidezuz->stopSession();
    const QString key = QStringLiteral("ZidezuzInUseAtSessionEnd");
    QCOMPARE(fixture.app.preferences()->get(key).toBool(), true);
    doc->doZidezuz(Document::ZidezuzHidden);
    // Idle, the window's menu states end no session and write nothing.
    doc->setMenuStates(doc->viewmode);
    // The mandala is already hidden here, yet the value is still true: hiding alone stores
    // nothing.
    QCOMPARE(fixture.app.preferences()->get(key).toBool(), true);
    doc->zidezuz->startSession();
    doc->zidezuz->stopSession();
    QCOMPARE(fixture.app.preferences()->get(key).toBool(), false);
}

// The rows amount to one rule: outside the assessment view the mandala is shown if it is already
// open, if it is always to be opened, or if the last session did not leave it closed. leftOpen is
// a QVariant so that an invalid one can stand for a preference that was never stored, which counts
// as open.
void TstDocumentZidezuz::openedForRecording_data()
{
    QTest::addColumn<QVariant>("leftOpen");
    QTest::addColumn<bool>("alwaysOpen");
    QTest::addColumn<bool>("openNow");
    QTest::addColumn<bool>("assessment");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no value yet") << QVariant() << false << false << false << true;
    QTest::newRow("left open") << QVariant(true) << false << false << false << true;
    QTest::newRow("left closed") << QVariant(false) << false << false << false << false;
    QTest::newRow("left closed, always opened")
        << QVariant(false) << true << false << false << true;
    QTest::newRow("open now, left closed") << QVariant(false) << false << true << false << true;
    QTest::newRow("open now, no value yet") << QVariant() << false << true << false << true;
    // Every reason to open is switched on in this row, and the assessment view still wins: even a
    // mandala already open ends up hidden.
    QTest::newRow("assessment view") << QVariant(true) << true << true << true << false;
}

void TstDocumentZidezuz::openedForRecording()
{
    QFETCH(QVariant, leftOpen);
    QFETCH(bool, alwaysOpen);
    QFETCH(bool, openNow);
    QFETCH(bool, assessment);
    QFETCH(bool, shown);
    DocumentFixture fixture;
    SessionId id;
    Document *doc = windowWith(fixture, 2, id);
    QVERIFY(doc);
    PreferencesModel *settings = fixture.app.preferences();
    const QString key = QStringLiteral("ZidezuzInUseAtSessionEnd");
    // Opened this early, the mandala is already visible when zidezuzForRecording is asked, which
    // is what the "open now" rows need.
    if (openNow)
        doc->doZidezuz(Document::ZidezuzShown);
    // Set after opening: a menu-state refresh stores the mandala's state.
    if (leftOpen.isValid())
        settings->set(key, leftOpen);
    else
        settings->remove(key);
    settings->set(QStringLiteral("AlwaysOpenZidezuz"), alwaysOpen);
    if (assessment)
        doc->viewmode.setWidget(Viewmode::AssessmentView);
    // The command is enabled in every row, so its state cannot account for a difference between
    // them.
    doc->setMenuEnabled(Document::MenuZidezuz, true);

    doc->zidezuzForRecording();
    // In a row that opens nothing the window may never have been created, so a null pointer counts
    // as not shown.
    QCOMPARE(doc->zidezuz && doc->zidezuz->isVisible(), shown);
    // Asked again, as by a second start, it stays as it is.
    doc->zidezuzForRecording();
    QCOMPARE(doc->zidezuz && doc->zidezuz->isVisible(), shown);
}

void TstDocumentZidezuz::menuCommandAlone()
{
    DocumentFixture fixture;
    SessionId id;
    Document *doc = windowWith(fixture, 2, id);
    QVERIFY(doc);
    QAction *command = doc->MenuOptionToAction(Document::MenuZidezuz);
    QVERIFY(command);
    QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    // The first trigger has to create the window, and the second one below finds it visible and
    // hides it.
    command->trigger();
    QVERIFY(doc->zidezuz);
    QVERIFY(doc->zidezuz->isVisible());
    // Only the menu command answers Ctrl+M: a second shortcut would make
    // the key ambiguous, and neither would fire.
    const QKeySequence key(QStringLiteral("Ctrl+M"));
    // findChildren searches the whole tree. The mandala is a child of the document and exists by
    // now, so a shortcut of its own would be found too.
    for (QShortcut *shortcut : doc->findChildren<QShortcut *>())
        QVERIFY(shortcut->key() != key);
    command->trigger();
    QVERIFY(!doc->zidezuz->isVisible());
}

// Two documents are open in one process, and scores go to the first alone. The second must keep
// its pixels, its tick count and its label.
void TstDocumentZidezuz::twoWindowsApart()
{
    DocumentFixture fixture;
    SessionId idA;
    Document *a = windowWith(fixture, 2, idA);
    QVERIFY(a);
    // A different file name keeps the second window off the database that windowWith made for the
    // first.
    const QString pathB = fixture.databaseWithOneUser(QStringLiteral("other.kydb"));
    Document *b = fixture.open(pathB);
    QVERIFY(b);
    a->doZidezuz(Document::ZidezuzShown);
    b->doZidezuz(Document::ZidezuzShown);
    QVERIFY(a->zidezuz && b->zidezuz && a->zidezuz != b->zidezuz);
    a->zidezuz->reset();
    b->zidezuz->reset();
    // This first grab is thrown away. Grabbing a widget also carries out its pending layout, so
    // the next image is the settled one to compare with.
    b->zidezuz->grab();
    const QImage bBefore = b->zidezuz->grab().toImage();
    // Eight scores with times from 5000 to 40000 in steps of 5000 must fill eight ticks of the
    // first window's timer.
    for (int k = 1; k <= 8; ++k)
        a->mandala()->liveDataReceiver()->onScore(2, 0, 4.0f, 70.0f, nullptr, 5000 * k);
    const QImage aAfter = a->zidezuz->grab().toImage();
    const QImage bAfter = b->zidezuz->grab().toImage();
    save(aAfter, QStringLiteral("zidezuz-document-a"));
    save(bAfter, QStringLiteral("zidezuz-document-b"));
    QRect changed;
    // The differing pixels are united into one rectangle, so a failure reports where the second
    // window changed and not merely that it did.
    for (int y = 0; y < bAfter.height(); ++y)
        for (int x = 0; x < bAfter.width(); ++x)
            if (bAfter.pixel(x, y) != bBefore.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                               .arg(changed.x())
                                               .arg(changed.y())
                                               .arg(changed.width())
                                               .arg(changed.height())));
    QCOMPARE(a->zidezuz->eggTimer.filledTicks, 8);
    QCOMPARE(b->zidezuz->eggTimer.filledTicks, 0);
    QCOMPARE(view(*a).coherence->text(), QStringLiteral("1.6"));
    QCOMPARE(view(*b).coherence->text(), QStringLiteral("0.0"));
    // Guards the comparison above: if the scores had painted nothing in the first window either,
    // an unchanged second one would prove nothing.
    QVERIFY(aAfter != bAfter);
}

QTEST_MAIN(TstDocumentZidezuz)
#include "tst_documentzidezuz.moc"
