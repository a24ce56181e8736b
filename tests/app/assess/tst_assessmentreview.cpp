// The beat review offscreen over fixture records: the dots and their hit
// areas, deleting and taking back beats by clicks, the questions of Cancel
// and Delete, saving the recomputed result to the database, the page locks,
// and the chart as grabbed and as text of a PDF.
#include "assessmenthost.h"
#include "dialogresponder.h"
#include "highdpi.h"
#include "kyassessment.h"
#include "reviewfixture.h"
#include "statusandcontrol.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

using namespace KyAssess;
using ReviewFixture::beat;
using ReviewFixture::steady;

namespace {

// Truncates the dot's position to whole pixels, so the point can lie up to one pixel above and to
// the left of the exact centre. dotsFollowTheBeats() checks that this point still falls inside the
// dot's hit region, which the tests that click and hover depend on.
QPoint centre(const ReviewSession::HRVDot &dot)
{
    return QPoint(int(dot.x), int(dot.y));
}

// Sends a release without a press before it, so the review has to act on the release. The position
// is read from the dot at the moment of the call, so `dot` must be a valid index into the current
// layout, not into the beats first passed in.
void click(ReviewSession *review, int dot)
{
    QTest::mouseRelease(review, Qt::LeftButton, Qt::NoModifier, centre(review->dots[dot]));
}

// Counts by the artifact mark alone and ignores the beat's type, so a detected artifact that the
// user then deleted counts as deleted.
int marked(const QVector<Merivo::ibi_t> &beats, int mark)
{
    return int(std::count_if(beats.cbegin(), beats.cend(),
                             [mark](const Merivo::ibi_t &b) { return b.artifact == mark; }));
}

// Keeps the order in which the dialogs appeared. Tests compare the whole list, so a second,
// unexpected dialog fails them just as a missing one does.
QStringList seenTexts(const KyTest::DialogResponder &responder)
{
    QStringList texts;
    for (const auto &seen : responder.seen())
        texts << seen.text;
    return texts;
}

// Compares channel by channel and ignores alpha. With the default tolerance a red of 0x33 (51)
// matches anything from 27 to 75, which leaves room for smoothed edges.
bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Any pixel of the square around `at` close to the colour.
bool anyNear(const QImage &image, QPoint at, int half, const QColor &colour, int tolerance = 24)
{
    // Both ends are included, so a `half` of 1 searches 3 by 3 pixels. Points outside the image
    // are skipped, which lets callers probe close to an edge.
    for (int y = at.y() - half; y <= at.y() + half; ++y)
        for (int x = at.x() - half; x <= at.x() + half; ++x)
            if (image.rect().contains(x, y) && near(image.pixelColor(x, y), colour, tolerance))
                return true;
    return false;
}

} // namespace

// QtTest runs init() and cleanup() around each data row, so a row starts with its own database,
// scroll area and view, and no row sees beats or marks left by another. Tests build a session on
// m_view, open its review, and then drive it through press() and click().
class TstAssessmentReview : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dotsFollowTheBeats_data();
    void dotsFollowTheBeats();
    void deletionLimit_data();
    void deletionLimit();
    void clickTogglesBeats_data();
    void clickTogglesBeats();
    void tooltips_data();
    void tooltips();
    void cancel_data();
    void cancel();
    void deleteAssessment_data();
    void deleteAssessment();
    void saveStoresRecomputedResult();
    void saveRefusesTooFewBeats();
    void staleDotIsNeverUsed();
    void locksThePage();
    void pageRefusesToBeLeftWhileEditing();
    void drawing_data();
    void drawing();
    void gridLines_data();
    void gridLines();
    void chartTexts_data();
    void chartTexts();

private:
    QPushButton *button(StatusAndControl::Controller type);
    // Calls the session's handler directly, without the event loop. Whatever the handler does at
    // once can be checked on the next line, while queued work needs QTRY_ checks or
    // sendPostedEvents().
    void press(OneSession *session, StatusAndControl::Controller type)
    {
        session->on_Button(button(type));
    }
    QString sql(const QString &statement) const { return m_data->sql(statement); }

    // Has to outlive the view and its session, so it is declared first and cleanup() resets it
    // last.
    std::unique_ptr<AssessFixture::Database> m_data;
    std::unique_ptr<QScrollArea> m_area;
    // Not owned here: m_area takes it over in setWidget() and deletes it. The pointer dangles
    // between cleanup() and the next init().
    ReviewFixture::View *m_view = nullptr;
    // Owned by the test, as the buttons have no parent; cleanup() deletes them.
    QList<QPushButton *> m_buttons;
};

// The view gets its database and its scroll area before it is placed and shown, so it is complete
// by the time the first events reach it.
void TstAssessmentReview::init()
{
    m_data = std::make_unique<AssessFixture::Database>(QStringLiteral("review"));
    QVERIFY(m_data->db.isOpen());
    m_area = std::make_unique<QScrollArea>();
    m_area->resize(1100, 700);
    m_view = new ReviewFixture::View;
    m_data->attach(*m_view);
    m_view->area = m_area.get();
    m_area->setWidget(m_view);
    m_area->show();
}

// Tears down from the inside out. The session goes while its view still exists, then the area
// takes the view with it.
void TstAssessmentReview::cleanup()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    delete m_view->session;
    m_area.reset();
    // Objects given to deleteLater() are destroyed here, while the database is still open. Left
    // pending, they could be deleted during a later row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_data.reset();
}

// Makes a fresh button for each press, with the control's type in the dynamic property "type". It
// stays alive until cleanup(), so a handler may keep hold of it for the rest of the row.
QPushButton *TstAssessmentReview::button(StatusAndControl::Controller type)
{
    auto *made = new QPushButton;
    made->setProperty("type", int(type));
    m_buttons.append(made);
    return made;
}

void TstAssessmentReview::dotsFollowTheBeats_data()
{
    QTest::addColumn<QVector<Merivo::ibi_t>>("beats");
    QTest::addColumn<QList<double>>("kept");
    QTest::addColumn<QList<double>>("rates");

    // A beat of 800 ms is 60000 / 800 = 75 BPM and one of 1000 ms is 60 BPM. The beat of 15 ms has
    // to vanish from the beats as well as from the dots.
    QTest::newRow("short beat dropped") << QVector<Merivo::ibi_t>{beat(800), beat(15), beat(1000)}
                                        << QList<double>{800, 1000} << QList<double>{75, 60};
    // The true rates are 200, 25 and 2400 BPM, which are held to 90, 50 and 90. The beat of 25 ms
    // is short but kept, so being off the chart's range is no reason to drop a beat.
    QTest::newRow("rates held to the range")
        << QVector<Merivo::ibi_t>{beat(300), beat(2400), beat(25)} << QList<double>{300, 2400, 25}
        << QList<double>{90, 50, 90};
}

void TstAssessmentReview::dotsFollowTheBeats()
{
    QFETCH(QVector<Merivo::ibi_t>, beats);
    QFETCH(QList<double>, kept);
    QFETCH(QList<double>, rates);

    const QRectF chart(100, 140, 900, 420);
    const double perMs = 0.0135469;
    // makeDots() takes the upper rate before the lower one, the reverse of
    // ReviewFixture::finished(). It also removes dropped beats from `beats` itself, so the sizes
    // compared below are those after the call.
    const auto dots = ReviewSession::makeDots(chart, beats, 90, 50, perMs);
    QCOMPARE(beats.size(), kept.size());
    QCOMPARE(dots.size(), kept.size());
    double elapsed = 0;
    for (int i = 0; i < dots.size(); ++i) {
        QCOMPARE(beats[i].ibi, kept[i]);
        // The beat's own length is added first, because a dot sits at the end of its beat. In the
        // first row 800 ms gives x = 100 + 800 * 0.0135469, about 110.84, and the next dot is at
        // 1800 ms: the dropped 15 ms take up no room.
        elapsed += kept[i];
        QCOMPARE(dots[i].index, i);
        QVERIFY(qFuzzyCompare(dots[i].x, chart.x() + elapsed * perMs));
        // The range of 40 BPM spans the 420 pixels, so one BPM is 10.5 pixels up from the bottom
        // at 560. A rate of 75 gives 560 - 25 * 10.5 = 297.5.
        QVERIFY(qFuzzyCompare(dots[i].y, chart.bottom() - (rates[i] - 50) * chart.height() / 40));
        QVERIFY(dots[i].region.contains(centre(dots[i])));
        QCOMPARE(dots[i].rect.center(), QPointF(dots[i].x, dots[i].y));
    }
}

void TstAssessmentReview::deletionLimit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("allowed");
    // Half is rounded down: of ten beats five may go and the sixth is refused, while a single beat
    // can't be deleted at all.
    QTest::newRow("ten beats") << 10 << 5;
    QTest::newRow("one beat") << 1 << 0;
}

void TstAssessmentReview::deletionLimit()
{
    QFETCH(int, count);
    QFETCH(int, allowed);

    auto *session = ReviewFixture::finished<HRVSession>(m_view, steady(count, 1000), 50, 90, 20000);
    ReviewSession *review = ReviewFixture::openReview(session);
    press(session, StatusAndControl::Edit);
    QVERIFY(review->editing);

    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    // Runs one click past the limit on purpose. The last click is the one that must raise the
    // message and leave its dot unmarked.
    for (int i = 0; i <= allowed; ++i)
        click(review, i);
    QCOMPARE(marked(session->record->beats, Merivo::ibi_t::kUserRemoved), allowed);
    QCOMPARE(seenTexts(responder), QStringList{"Can't delete more than half the points"});
    QCOMPARE(review->dots[allowed].ibi.artifact, Merivo::ibi_t::kNoArtifact);
    // A refused click is no edit: with one beat nothing was deleted, so the review must not count
    // as edited.
    QCOMPARE(review->edited, allowed > 0);
}

// The arguments of beat() are length, type and artifact mark, where mark 3 is a deletion by the
// user.
void TstAssessmentReview::clickTogglesBeats_data()
{
    QTest::addColumn<Merivo::ibi_t>("start");
    QTest::addColumn<Merivo::ibi_t>("afterOne");
    QTest::addColumn<Merivo::ibi_t>("afterTwo");

    QTest::newRow("plain beat") << beat(800) << beat(800, 0, 3) << beat(800, 0, 0);
    // Mark 1 on a beat of type 0 is not the user's doing, so clicks neither delete it nor bring it
    // back.
    QTest::newRow("excluded out of range")
        << beat(2500, 0, 1) << beat(2500, 0, 1) << beat(2500, 0, 1);
    // Deleting changes the mark and keeps type 2. Taking the beat back clears the type too, so it
    // returns as a normal beat and not as an accepted artifact.
    QTest::newRow("accepted artifact") << beat(800, 2, 1) << beat(800, 2, 3) << beat(800, 0, 0);
    // Taken back, this beat gets mark 1 where the one of 800 ms got 0: its length is judged again,
    // and the earlier mark 2 is not restored.
    QTest::newRow("accepted out of range")
        << beat(2200, 2, 2) << beat(2200, 2, 3) << beat(2200, 0, 1);
}

void TstAssessmentReview::clickTogglesBeats()
{
    QFETCH(Merivo::ibi_t, start);
    QFETCH(Merivo::ibi_t, afterOne);
    QFETCH(Merivo::ibi_t, afterTwo);

    // Six beats allow three deletions, so the limit of half never interferes with the single beat
    // under test.
    QVector<Merivo::ibi_t> beats = steady(6, 1000);
    beats[2] = start;
    auto *session = ReviewFixture::finished<HRVSession>(m_view, beats, 20, 90, 20000);
    ReviewSession *review = ReviewFixture::openReview(session);
    press(session, StatusAndControl::Edit);

    const auto same = [](const Merivo::ibi_t &a, const Merivo::ibi_t &b) {
        return a.ibi == b.ibi && a.type == b.type && a.artifact == b.artifact;
    };
    click(review, 2);
    QVERIFY(same(session->record->beats[2], afterOne));
    // The dot holds its own copy of the beat, so a click has to update both the record and the
    // dot. If they drifted apart, the drawing and the tooltip would show an old state.
    QVERIFY(same(review->dots[2].ibi, afterOne));
    click(review, 2);
    QVERIFY(same(session->record->beats[2], afterTwo));
}

void TstAssessmentReview::tooltips_data()
{
    QTest::addColumn<int>("mark");
    QTest::addColumn<QString>("text");
    // 60000 / 800 gives the 75.0 BPM of these texts. Among the three marks, 3 alone changes the
    // wording to un-delete.
    QTest::newRow("included") << 0 << "Click to delete this data point (75.0 BPM)";
    QTest::newRow("deleted") << 3 << "Click to un-delete this data point (75.0 BPM)";
    QTest::newRow("out of range") << 1 << "Click to delete this data point (75.0 BPM)";
}

void TstAssessmentReview::tooltips()
{
    QFETCH(int, mark);
    QFETCH(QString, text);

    QVector<Merivo::ibi_t> beats = steady(4, 1000);
    beats[1] = beat(800, 0, mark);
    auto *session = ReviewFixture::finished<HRVSession>(m_view, beats, 50, 90, 20000);
    ReviewSession *review = ReviewFixture::openReview(session);
    press(session, StatusAndControl::Edit);
    QTest::mouseMove(review, centre(review->dots[1]));
    // Polled, because the tooltip need not be up as soon as the move was sent.
    QTRY_COMPARE(QToolTip::text(), text);
    // This point lies in the corner, away from the dots, so leaving a dot has to take its tooltip
    // down.
    QTest::mouseMove(review, QPoint(5, 5));
    QTRY_VERIFY(QToolTip::text().isEmpty());
}

void TstAssessmentReview::cancel_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stillEditing");
    // NoButton stands for no question at all: without edits Cancel must end editing silently, and
    // the list of seen texts has to be empty.
    QTest::newRow("no edits") << false << int(QMessageBox::NoButton) << false;
    QTest::newRow("keep edits") << true << int(QMessageBox::Save) << true;
    QTest::newRow("discard edits") << true << int(QMessageBox::Discard) << false;
}

// Compares the beats after Cancel with one of two snapshots: the one taken before editing if the
// edits were discarded, or the one taken after the clicks if the user went on editing.
void TstAssessmentReview::cancel()
{
    QFETCH(bool, edit);
    QFETCH(int, answer);
    QFETCH(bool, stillEditing);

    QVector<Merivo::ibi_t> beats{beat(900),       beat(15),   beat(1000), beat(2500),
                                 beat(950, 2, 2), beat(1010), beat(990)};
    auto *session = ReviewFixture::finished<HRVSession>(m_view, beats, 20, 90, 20000);
    ReviewSession *review = ReviewFixture::openReview(session);
    // Taken after the review was opened, as opening it drops the beat of 15 ms and leaves six of
    // the seven. Cancel has to return to this state, not to the longer list the test started from.
    const QVector<Merivo::ibi_t> shown = session->record->beats;
    QCOMPARE(shown.size(), 6);
    press(session, StatusAndControl::Edit);

    KyTest::DialogResponder responder;
    if (answer != QMessageBox::NoButton)
        responder.answer(QMessageBox::StandardButton(answer));
    if (edit) {
        // The indexes count the remaining beats, so 0 is the beat of 900 ms and 4 is that of 1010
        // ms. Two deletions stay below the limit of three.
        click(review, 0);
        click(review, 4);
    }
    const QVector<Merivo::ibi_t> edited = session->record->beats;
    press(session, StatusAndControl::Cancel);
    QCOMPARE(review->editing, stillEditing);
    QCOMPARE(seenTexts(responder), edit ? QStringList{"Cancel: lose your edits?"} : QStringList());
    // Read from the session after Cancel and not through an earlier reference, so the check holds
    // whether the beats were changed in place or replaced.
    const QVector<Merivo::ibi_t> &now = session->record->beats;
    const QVector<Merivo::ibi_t> &expected = stillEditing ? edited : shown;
    QCOMPARE(now.size(), expected.size());
    for (int i = 0; i < now.size(); ++i) {
        QCOMPARE(now[i].ibi, expected[i].ibi);
        QCOMPARE(now[i].type, expected[i].type);
        QCOMPARE(now[i].artifact, expected[i].artifact);
    }
    // The next paint lays the dots out again from the restored beats.
    review->grab();
    QCOMPARE(review->dots.size(), now.size());
    // The lower bound of 20 ms shows that the short beat has not come back with the restored
    // beats.
    for (const auto &dot : review->dots)
        QVERIFY(dot.ibi.ibi >= 20);
}

void TstAssessmentReview::deleteAssessment_data()
{
    QTest::addColumn<int>("answer");
    // Discard confirms the deletion here, and Save turns it down.
    QTest::newRow("discard deletes") << int(QMessageBox::Discard);
    QTest::newRow("save keeps") << int(QMessageBox::Save);
}

void TstAssessmentReview::deleteAssessment()
{
    QFETCH(int, answer);

    auto *session = ReviewFixture::finished<HRVSession>(m_view, steady(90, 1000), 50, 70, 95000,
                                                        Merivo::Assessment{});
    // The row is stored before the review opens, so that both answers have something to prove:
    // either the row is gone or its beats are unchanged.
    AssessmentTable::toDatabase(*session->record, m_data->db, m_view->currentUser);
    const QString stored = sql(QStringLiteral("SELECT LiveIBI FROM Assessment;"));
    QVERIFY(!stored.isEmpty());
    QPointer<ReviewSession> review = ReviewFixture::openReview(session);
    press(session, StatusAndControl::Edit);
    // Leaves an unsaved edit behind, yet Delete must ask its own question alone and not the one
    // about losing edits.
    click(review, 3);

    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::StandardButton(answer));
    press(session, StatusAndControl::Delete);
    QCOMPARE(seenTexts(responder), QStringList{"Really delete this Assessment?"});
    if (answer == QMessageBox::Discard) {
        // The review goes after its handler returned; the view deletes the
        // session, and the card's closing hand-off never reaches it.
        QVERIFY(review);
        QCOMPARE(session->state, OneSession::Done);
        // The deletion is handed on through the event loop, hence the polling. The deferred
        // deletes are then flushed by hand before the QPointer is expected to be null.
        QTRY_COMPARE(m_view->deletes, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!review);
        // That something never happens can't be polled for, so the loop runs for a moment to let a
        // late hand-off arrive before the count is checked.
        QTest::qWait(20);
        QCOMPARE(m_view->finished, 0);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM Assessment;")), QStringLiteral("0"));
    } else {
        QVERIFY(review);
        QVERIFY(!review->editing);
        // Turning the question down ends editing but keeps the deletion in the record in memory.
        // The database still holds the beats as first stored, because nothing was saved.
        QCOMPARE(marked(session->record->beats, Merivo::ibi_t::kUserRemoved), 1);
        QTest::qWait(20);
        QCOMPARE(m_view->deletes, 0);
        QCOMPARE(sql(QStringLiteral("SELECT LiveIBI FROM Assessment;")), stored);
    }
}

// Checks the three places a save has to reach: the session's record, the database and the dots.
void TstAssessmentReview::saveStoresRecomputedResult()
{
    // Two minutes of a varied rhythm, so that the recomputed HRV has values.
    QVector<Merivo::ibi_t> beats;
    // The lengths swing between 730 and 970 ms, about 62 to 82 BPM, which stays inside the chart's
    // 50 to 90. The 150 beats last about 127 s, within the 130 s of the session.
    for (int i = 0; i < 150; ++i)
        beats << beat(850 + 120 * std::sin(i * 0.7));
    auto *session = ReviewFixture::finished<HRVSession>(m_view, beats, 50, 90, 130000);
    ReviewSession *review = ReviewFixture::openReview(session);
    // Kept for its address alone. Save puts another record in its place, so this pointer must not
    // be followed afterwards.
    const AssessmentRecord *before = session->record;
    press(session, StatusAndControl::Edit);
    for (int i : {10, 20, 30})
        click(review, i);
    QVERIFY(review->edited);
    const QVector<Merivo::ibi_t> edited = session->record->beats;

    press(session, StatusAndControl::Save);
    QVERIFY(!review->editing);
    QVERIFY(session->record != before);
    QCOMPARE(session->record->limitsVersion, 3.0f);
    QCOMPARE(session->record->age, 40);

    // The values are those of the edited beats with the user's marks kept.
    AssessmentRecord check(Merivo::kAssessmentHrv);
    check.beats = edited;
    // recomputeAssessment() works on the session's own record, so the edited beats are swapped in
    // for the call and swapped out again. Without the second swap the size check at the end would
    // look at the test's beats and not at the saved ones.
    std::swap(session->record->beats, check.beats);
    const Merivo::Assessment expected =
        session->recomputeAssessment(Merivo::kSkipArtifactPolicy, nullptr);
    std::swap(session->record->beats, check.beats);
    QCOMPARE(session->record->assessment.type, Merivo::kAssessmentHrv);
    QCOMPARE(session->record->assessment.intervals, expected.intervals);
    QCOMPARE(session->record->assessment.rmssd, expected.rmssd);

    const QString stored = sql(QStringLiteral("SELECT LiveIBI FROM Assessment;"));
    // Three beats were deleted, and each has to keep its mark 3 in the stored text, so that the
    // deletions survive in the database.
    QCOMPARE(stored.count(QStringLiteral("-a3-t")), 3);
    QCOMPARE(sql(QStringLiteral("SELECT Intervals FROM Assessment;")),
             QString::number(expected.intervals));
    // The dots are made again from the new record's beats.
    review->grab();
    QCOMPARE(review->dots.size(), session->record->beats.size());
}

// Deleting one of six beats leaves five, which is too few for a result. The refusal must be
// harmless: same record, editing still on, the deletion still marked, and no row written.
void TstAssessmentReview::saveRefusesTooFewBeats()
{
    auto *session = ReviewFixture::finished<HRVSession>(m_view, steady(6, 1000), 50, 90, 10000);
    ReviewSession *review = ReviewFixture::openReview(session);
    const AssessmentRecord *before = session->record;
    press(session, StatusAndControl::Edit);
    click(review, 1);

    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    press(session, StatusAndControl::Save);
    QCOMPARE(responder.seen().size(), 1);
    QVERIFY(responder.seen().first().text.contains(QStringLiteral("Too few beats")));
    QVERIFY(session->record == before);
    QVERIFY(review->editing);
    QCOMPARE(session->record->beats[1].artifact, Merivo::ibi_t::kUserRemoved);
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM Assessment;")), QStringLiteral("0"));
}

// Dots are laid out when painting, so between a change of the beats and the next paint an index in
// a dot can point past the end. Clicks and moves have to check it before using it.
void TstAssessmentReview::staleDotIsNeverUsed()
{
    auto *session = ReviewFixture::finished<HRVSession>(m_view, steady(8, 1000), 50, 90, 10000);
    ReviewSession *review = ReviewFixture::openReview(session);
    press(session, StatusAndControl::Edit);
    // The record lost its last beats behind the review's back.
    session->record->beats.resize(5);
    // The review's own list is shortened as well, so dot 7 is out of range in both lists of five.
    // No grab() follows, which is why the eight old dots are still there to be hit.
    review->callbackIbis.resize(5);
    click(review, 7);
    QTest::mouseMove(review, centre(review->dots[7]));
    QCOMPARE(marked(session->record->beats, Merivo::ibi_t::kUserRemoved), 0);
    QCOMPARE(review->dots[7].ibi.artifact, Merivo::ibi_t::kNoArtifact);
}

void TstAssessmentReview::locksThePage()
{
    auto *session = ReviewFixture::finished<HRVSession>(m_view, steady(8, 1000), 50, 90, 10000);
    QPointer<ReviewSession> review = ReviewFixture::openReview(session);
    QCOMPARE(m_view->lockState, 3);
    // lockState changes at once, but the notice of it arrives through the event loop, so the list
    // is polled.
    QTRY_COMPARE(m_view->locks, QList<int>{3});
    press(session, StatusAndControl::Edit);
    press(session, StatusAndControl::Cancel);
    // Edit and Cancel report one change each and must leave the lock alone: the list at the end
    // holds 3 from opening and 1 from closing, with nothing between.
    QCOMPARE(m_view->editingStates, (QList<bool>{true, false}));
    QCOMPARE(m_area->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    press(session, StatusAndControl::Done);
    // Done leaves the review to a deferred delete, which has to be flushed before the QPointer can
    // turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!review);
    QTRY_COMPARE(m_view->locks, (QList<int>{3, 1}));
}

void TstAssessmentReview::pageRefusesToBeLeftWhileEditing()
{
    // A window without users, strip or view mode: only the database.
    struct Host : AssessmentHost
    {
        QWidget *assessmentWindow() override { return nullptr; }
        DocumentController *assessmentController() override { return nullptr; }
        QSqlDatabase *assessmentDatabase() override { return database; }
        UserModel *assessmentUsers() override { return nullptr; }
        StatusAndControl *assessmentStrip() override { return nullptr; }
        Viewmode *assessmentViewmode() override { return nullptr; }
        void assessmentLeave() override {}
        void connectUserSwitched(QObject *, std::function<void()>) override {}
        void lockAssessment(int) override {}
        // Points into m_data, which outlives the page. The host is declared before the page for
        // the same reason, as the page holds its address.
        QSqlDatabase *database = nullptr;
    } host;
    host.database = &m_data->db;
    KyAssessment page(&host);
    page.resize(1100, 700);
    // The page builds its own view, so the size that init() arranges for m_view through its scroll
    // area has to be given here by hand.
    page.view.pageSize = QSize(1100, 700);
    QSignalSpy sent(&page, &KyAssessment::lockAssessment);
    auto *session = ReviewFixture::finished<HRVSession>(&page.view, steady(8, 1000), 50, 90, 10000);
    QPointer<ReviewSession> review = ReviewFixture::openReview(session);
    QCOMPARE(page.lockState, 3);
    // Looks at the last signal and not at the number of signals, so repeated notices of the same
    // lock do no harm.
    QTRY_VERIFY(!sent.isEmpty() && sent.last().first().toInt() == 3);

    press(session, StatusAndControl::Edit);
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    // While editing, the page answers no and tells the user why. Once Cancel has ended the
    // editing, the same call has to answer yes.
    QVERIFY(!page.homeButtonOk());
    QCOMPARE(seenTexts(responder), QStringList{"Please finish editing"});
    press(session, StatusAndControl::Cancel);
    QVERIFY(page.homeButtonOk());

    press(session, StatusAndControl::Done);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!review);
    QCOMPARE(page.lockState, 1);
    QTRY_COMPARE(sent.last().first().toInt(), 1);
    // This session was made on page.view, and cleanup() deletes the one of m_view alone. It has to
    // go before the page, whose view it uses, is destroyed at the end of the function.
    delete session;
}

void TstAssessmentReview::drawing_data()
{
    QTest::addColumn<bool>("editing");
    QTest::newRow("viewing") << false;
    QTest::newRow("editing") << true;
}

void TstAssessmentReview::drawing()
{
    QFETCH(bool, editing);

    // Beats of 2 s leave room for the line between the dots.
    QVector<Merivo::ibi_t> beats = steady(30, 2000);
    beats[5] = beat(2000, 0, 3);
    auto *session = ReviewFixture::finished<HRVSession>(m_view, beats, 20, 40, 65000);
    ReviewSession *review = ReviewFixture::openReview(session);
    if (editing)
        press(session, StatusAndControl::Edit);
    // The pixel checks below use widget coordinates as they are, which fits a device pixel ratio
    // of 1.
    const QImage image = review->grab().toImage();
    image.save(
        ReviewFixture::screenshotPath(editing ? "review-editing.png" : "review-viewing.png"));

    const double margin = review->margin;
    // Works out the chart's place again from the widget's size: the margin at either side, and the
    // height from 20 % to 80 %. A change of the painted layout has to be repeated here and in
    // gridLines().
    const QRectF chart(margin, 0.2 * review->height(), review->width() - margin,
                       0.6 * review->height());
    const QColor bar(0x7A, 0x7A, 0x7A);
    // Two pixels inside the top left corner of the bar, which starts 30 scaled pixels above the
    // chart, so its edge can't blur the colour that is compared exactly.
    QCOMPARE(image.pixelColor(int(margin) + 2, int(chart.y() - KyHiDPI(30.0)) + 2), bar);

    const auto &dots = review->dots;
    const QColor line(0x33, 0x7E, 0xC9);
    // The line bridges the excluded dot: it passes between dots 4 and 5.
    const QPoint between((int(dots[4].x) + int(dots[5].x)) / 2, int(dots[4].y));
    QVERIFY(anyNear(image, between, 1, line));
    QVERIFY(anyNear(image, QPoint((int(dots[5].x) + int(dots[6].x)) / 2, int(dots[5].y)), 1, line));

    // Searches the dot's box widened by 4 pixels. The tolerance of 60 accepts thin strokes blended
    // with the background, yet the blue line can't pass for either cross: its red of 51 is far
    // from 255, and its green of 126 is far from 0.
    const auto crossIn = [&](int i, const QColor &colour) {
        const QRect box = dots[i].rect.toAlignedRect().adjusted(-4, -4, 4, 4);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (near(image.pixelColor(x, y), colour, 60))
                    return true;
        return false;
    };
    QVERIFY(crossIn(5, Qt::red));
    QVERIFY(!crossIn(6, Qt::red));
    // The red cross marks a deleted beat in both modes, while the black one on an included beat
    // belongs to editing and must be absent when viewing.
    QCOMPARE(crossIn(6, Qt::black), editing);
}

void TstAssessmentReview::gridLines_data()
{
    QTest::addColumn<int>("minBpm");
    QTest::addColumn<int>("maxBpm");
    QTest::addColumn<double>("interval");
    // The first row's beats are 75 BPM and run between the grid lines. The second row's are 60 BPM
    // and run along the lowest one, where the two lines share their pixels.
    QTest::newRow("60 to 80") << 60 << 80 << 800.0;
    QTest::newRow("steady 60 bpm, 60 to 70") << 60 << 70 << 1000.0;
}

void TstAssessmentReview::gridLines()
{
    QFETCH(int, minBpm);
    QFETCH(int, maxBpm);
    QFETCH(double, interval);

    auto *session = ReviewFixture::finished<HRVSession>(
        m_view, steady(int(61000 / interval), interval), minBpm, maxBpm, 65000);
    ReviewSession *review = ReviewFixture::openReview(session);
    const QImage image = review->grab().toImage();
    if (maxBpm == 80)
        image.save(ReviewFixture::screenshotPath("review-grid.png"));
    const double margin = review->margin;
    const QRectF chart(margin, 0.2 * review->height(), review->width() - margin,
                       0.6 * review->height());
    const QColor grid(0xE6, 0xE6, 0xE6);
    const QColor white(Qt::white);
    const double perMs = ReviewSession::pixelsPerMs();
    // Between two time lines, away from the dots' row.
    const int x = int(chart.x() + 7500 * perMs);
    const int span = maxBpm - minBpm;
    // Counts down from the top, so for 60 to 80 the values 0, 10 and 20 are the lines at 80, 70
    // and 60 BPM.
    for (int v = 0; v <= span; v += 10) {
        const int y = int(chart.y() + v * chart.height() / span);
        // The beats' own line covers the grid line it lies on.
        if (std::abs(y - review->dots[0].y) < 8)
            continue;
        QVERIFY2(anyNear(image, QPoint(x, y), 1, grid, 20), qPrintable(QString::number(v)));
    }
    // At 30 % of the height no horizontal line passes: for 60 to 80 the grid is at 0, 50 and 100 %
    // and the beats at 25 %, and for 60 to 70 they all lie at the top or bottom.
    QVERIFY(near(image.pixelColor(x, int(chart.y() + chart.height() * 0.3)), white, 2));
    // 0 to 65 s in steps of 5 s: 14 lines, and none at 70 s.
    const int y = int(chart.y() + chart.height() * 0.3);
    for (int j = 0; j < 14; ++j) {
        // Rounding may put a line on either side of the computed position, so one of two
        // neighbouring pixels has to differ from white. The last line, j = 13, is at 65 s.
        const int at = int(chart.x() + 5000 * j * perMs + 0.5);
        QVERIFY2(!near(image.pixelColor(at, y), white, 2) ||
                     !near(image.pixelColor(at - 1, y), white, 2),
                 qPrintable(QString::number(j)));
    }
    // One step past the end of the session. Three pixels have to be white, so a line shifted by
    // rounding would be noticed too.
    const int after = int(chart.x() + 70000 * perMs + 0.5);
    for (int dx = -1; dx <= 1; ++dx)
        QVERIFY(near(image.pixelColor(after + dx, y), white, 2));
    // The beats are joined by their line.
    QVERIFY(anyNear(
        image,
        QPoint((int(review->dots[10].x) + int(review->dots[11].x)) / 2, int(review->dots[10].y)), 1,
        QColor(0x33, 0x7E, 0xC9), 40));
}

void TstAssessmentReview::chartTexts_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("warning");
    // Carries quality 1 and still expects no warning, as the quality is reported for the deep
    // session and not for this one.
    QTest::newRow("hrv") << false << 1 << QString();
    QTest::newRow("deep, good") << true << 0 << QString();
    QTest::newRow("deep, medium") << true << 1 << "Quality Warning: Medium";
    QTest::newRow("deep, poor") << true << 2 << "Quality Warning: Poor";
}

void TstAssessmentReview::chartTexts()
{
    QFETCH(bool, deep);
    QFETCH(int, quality);
    QFETCH(QString, warning);

    Merivo::Assessment values;
    values.mhrrQuality = quality;
    // 70 beats of 900 ms make 63 s at about 67 BPM, so they fit both the 65 s and the range of 60
    // to 80.
    const QVector<Merivo::ibi_t> beats = steady(70, 900);
    // The two session types are siblings, so the conditional needs one side cast to the base
    // before the other can convert to it.
    OneSession *session =
        deep ? static_cast<OneSession *>(ReviewFixture::finished<OneMinuteDeepSession>(
                   m_view, beats, 60, 80, 65000, values))
             : ReviewFixture::finished<HRVSession>(m_view, beats, 60, 80, 65000, values);
    ReviewSession *review = ReviewFixture::openReview(session);

    KyTest::ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("review.pdf"));
    ReviewFixture::renderToPdf(review, path);
    const QString text = ReviewFixture::pdfText(path);
    // Split into whole words, so that a label such as "60" has to stand by itself and is not found
    // inside a longer number.
    const QStringList words = text.simplified().split(QLatin1Char(' '));
    for (const char *label : {"80", "70", "60"})
        QVERIFY2(words.contains(QLatin1String(label)), qPrintable(text));
    // Time labels come every 10 s, from "0:00" to "1:00", although the grid has a line every 5 s.
    // "1:10" would lie beyond the 65 s.
    for (int s = 0; s <= 60; s += 10)
        QVERIFY2(words.contains(QString::asprintf("%d:%02d", s / 60, s % 60)), qPrintable(text));
    QVERIFY(!words.contains(QStringLiteral("1:10")));
    // Expected for the deep session as well, which shares this title.
    QVERIFY(text.contains(QStringLiteral("Heart Rate Variability (HRV)")));
    // Checked both ways, so a warning that appears where none is due fails as surely as one that
    // is missing.
    QCOMPARE(text.contains(QStringLiteral("Quality Warning")), !warning.isEmpty());
    if (!warning.isEmpty())
        QVERIFY2(text.contains(warning), qPrintable(text));
}

QTEST_MAIN(TstAssessmentReview)
#include "tst_assessmentreview.moc"
