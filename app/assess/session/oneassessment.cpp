/*
 * Draws the cards of the two assessment kinds and opens, closes and reports on their sessions. The
 * base class does the work, while each subclass supplies texts, pictures, the history list, the
 * session and the report. A card builds its content from the history list, and its buttons lead
 * either to a new recording or to a stored result in review. A session is created with the view as
 * its parent, not the card, so the card has to delete it. The view's activeCard names the card
 * whose session is open, and finishing a session rebuilds the cards.
 */
#include "oneassessment.h"

#include "assessmenthistorygraph.h"
#include "assessmentrecord.h"
#include "assessmenttable.h"
#include "assessmentview.h"
#include "kyassessment.h"
#include "kywidgets.h"
#include "onesession.h"
#include "widgetstyle.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>

namespace KyAssess {

namespace {

const QString kImages = QStringLiteral(":/kyronaQt/resources/Assessment/");

// A flat button, like a plain widget, does not fill its background by itself; the auto-fill flag
// is what makes the back colour show.
void setColours(QWidget *widget, QPalette::ColorRole textRole, const QColor &text,
                QPalette::ColorRole backRole, const QColor &back)
{
    QPalette palette = widget->palette();
    palette.setColor(textRole, text);
    palette.setColor(backRole, back);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// The card -------------------------------------------------------------------

OneAssessment::OneAssessment(AssessmentView *assessmentView)
    : QWidget(assessmentView)
    , view(assessmentView)
{}

OneAssessment::~OneAssessment()
{
    // The report reads the session: it goes first.
    delete report;
    // The session is a child of the view, so Qt would not remove it along with the card. Its
    // destructor still calls the view, which therefore has to outlive this line.
    delete session;
    session = nullptr;
}

QString OneAssessment::title()
{
    return QString();
}

QString OneAssessment::titleAndSuffix()
{
    return title() + QLatin1Char(' ') + tr("Assessment");
}

// A null list, which the cards return while the view has no page, counts the same as an empty one.
bool OneAssessment::hasResults()
{
    const QList<AssessmentItem> *items = history();
    return items && !items->isEmpty();
}

// Each row is scaled to whole pixels before it is multiplied, as setup() does when it steps down
// the buttons. Unscaled, three results give 376 + 3 * 25 = 451.
int OneAssessment::heightWithHistory()
{
    if (!hasResults())
        return KyHiDPI(205);
    return int(KyHiDPI(376)) + int(KyHiDPI(25)) * history()->size();
}

// The content is placed from the top down. The gray square comes first because the graph, the bar,
// the frame and the history buttons take their positions from its geometry.
void OneAssessment::setup()
{
    delete graySquare;
    graySquare = new AssessmentGraySquare(this);
    const bool results = hasResults();
    if (results) {
        auto *small = new KyLabel(this);
        small->setPixmap(KyPixmap(smallPicName()));
        small->adjustSize();
        small->move(KyHiDPI(QPoint(10, 0)));
        small->show();
        AssessmentView::addText(this, titleAndSuffix(),
                                QPoint(int(KyHiDPI(15)) + small->width(), 0), 20, QColor(),
                                AssessmentView::LeftEdge, QSize());
        // Deep breathing alone has a history graph. It fills the card to the right of the square:
        // a card 1000 wide with a square of 310 leaves it 690.
        if (aType() == Merivo::kAssessmentDeepBreathing) {
            delete historyGraph;
            historyGraph = new AssessmentHistoryGraph(this);
            const QRect square = graySquare->geometry();
            historyGraph->setGeometry(square.right() + 1, square.top(), width() - square.width(),
                                      square.height());
            historyGraph->show();
        }
    }
    int y = graySquare->geometry().bottom();
    if (results) {
        auto *bar = new QLabel(QStringLiteral("  ") + titleAndSuffix() + tr(" Sessions"), this);
        bar->setGeometry(0, y, KyHiDPI(719), KyHiDPI(25));
        setColours(bar, QPalette::WindowText, QColor(QStringLiteral("#f5f5f5")), QPalette::Window,
                   QColor(QStringLiteral("#7a7a7a")));
        bar->show();
        y = bar->geometry().bottom();
    }
    // The frame is made before the history buttons, so they are stacked above it and get their
    // clicks. Its height has to wait for the loop below, which finds out where the last row ends.
    auto *frame = new QFrame(this);
    frame->move(0, graySquare->geometry().bottom());
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    QPalette framePalette = frame->palette();
    framePalette.setColor(QPalette::WindowText, QColor(153, 153, 153));
    frame->setPalette(framePalette);

    const KyPixmap icon(historyIconName());
    for (const AssessmentItem &item : *history()) {
        const QString date = QLocale().toString(item.dateCreated, QLocale::LongFormat);
        auto *button = new AHistoryButton(this, date, icon);
        WidgetStyle(button, WidgetStyle::Text12, 15, QColor(), nullptr, 0);
        setColours(button, QPalette::ButtonText, QColor(QStringLiteral("#757575")),
                   QPalette::Button, QColor(QStringLiteral("#f5f5f5")));
        button->setFlat(true);
        button->setText(date);
        button->setGeometry(0, y, KyHiDPI(979), KyHiDPI(25));
        button->show();
        // The id travels as text in this property, and slot_History turns it back into a
        // SessionId. A button without it could not say which result to open.
        button->setProperty("SessionId", item.sessionId.toString());
        button->setProperty("Type", 1);
        connect(button, &QPushButton::released, this, &OneAssessment::slot_History);
        y += int(KyHiDPI(25));
    }
    frame->resize(width(), y - frame->y());
    frame->show();
    // The view is only ever made taller here, so a short card cannot cut off a longer one.
    if (view->geometry().bottom() < geometry().bottom())
        view->resize(view->width(), geometry().bottom());
}

// activeCard is set before the session exists and cleared again if setup() refuses, which happens
// when the sensor lock is already held. The refused session is deleted at once, so no card keeps a
// half-built one.
void OneAssessment::slot_Start()
{
    view->setLockState(2);
    view->activeCard = this;
    session = makeSession(view);
    if (!session->setup()) {
        delete session;
        session = nullptr;
        view->activeCard = nullptr;
    }
}

void OneAssessment::slot_Finish()
{
    view->setLockState(1);
    // The record belongs to the session and has to be stored before the session is deleted.
    // storeRecord() itself turns down a session that reached no computed result.
    if (session)
        session->storeRecord();
    delete session;
    session = nullptr;
    // Rebuilds the cards, this one included: nothing may follow.
    view->refresh();
}

void OneAssessment::slot_History()
{
    view->activeCard = this;
    const QObject *button = sender();
    // sender() names the button only while the slot runs from its signal, so the id is read before
    // anything else is opened.
    const SessionId id(KyUuid(button ? button->property("SessionId").toString() : QString()));
    doHistory(id);
}

// The old report goes first, so a card has at most one. The new report is given references to the
// session and its record, which is why both are checked before it is made.
void OneAssessment::slot_Report()
{
    delete report;
    report = nullptr;
    if (!session || !session->record)
        return;
    report = makeReport(this);
    report->setup();
}

void OneAssessment::doHistory(SessionId id)
{
    view->activeCard = this;
    delete session;
    session = makeSession(view);
    // A stored result passes through the same setup as a recording, so it too is refused while the
    // sensor lock is held.
    if (!session->setup()) {
        delete session;
        session = nullptr;
        view->activeCard = nullptr;
        return;
    }
    // The casts give the list one element type, since the two cards have different classes. Either
    // card may be missing.
    for (QWidget *card :
         {static_cast<QWidget *>(view->oneMinuteDeepCard), static_cast<QWidget *>(view->hrvCard)})
        if (card)
            card->hide();
    setGeometry(session->geometry());
    // The session comes from Idle here, so nothing is stored: stateChanged() stores a record only
    // when Reviewing is entered from Reviewing.
    session->enterState(OneSession::Reviewing);
    session->replaceRecord(
        new AssessmentRecord(view->database ? AssessmentTable::fromDatabase(id, *view->database)
                                            : AssessmentRecord(Merivo::kAssessmentNotComputed),
                             session));
    // A stored result was computed when it was made: it may be stored again.
    session->resultComputed = session->record->type() != Merivo::kAssessmentNotComputed;
    // The length and the rate range are taken from the beats, so they have to follow the new
    // record. on_Review() comes last and ends the session if the record has no beats.
    session->lengthMs = OneSession::roundedLengthMs(session->record->beats);
    session->resultRange();
    session->on_Review();
}

// The two kinds ---------------------------------------------------------------

OneMinuteDeep::OneMinuteDeep(AssessmentView *assessmentView)
    : OneAssessment(assessmentView)
{
    setObjectName(QStringLiteral("OneMinuteDeep"));
}

// The list stays the property of the page's table; callers get a pointer to it and not a copy.
QList<AssessmentItem> *OneMinuteDeep::history()
{
    return view->page ? &view->page->table.oneMinuteDeepItems : nullptr;
}

QString OneMinuteDeep::picName()
{
    return kImages + QStringLiteral("6_breath_white_100");
}

QString OneMinuteDeep::smallPicName()
{
    return kImages + QStringLiteral("6breath_grey_32");
}

QString OneMinuteDeep::description() const
{
    return tr("A 1-minute deep breathing challenge test to determine range of vagally mediated "
              "Heart Rate Variability.");
}

QString OneMinuteDeep::title()
{
    return tr("1-Minute HRV Deep Breathing");
}

int OneMinuteDeep::getY()
{
    return KyHiDPI(40);
}

OneSession *OneMinuteDeep::makeSession(AssessmentView *assessmentView)
{
    return new OneMinuteDeepSession(assessmentView);
}

Report *OneMinuteDeep::makeReport(OneAssessment *card)
{
    return new OneMinuteDeepReport(card, *card->session->record, *card->session, *view);
}

QString OneMinuteDeep::historyIconName() const
{
    return kImages + QStringLiteral("6breath_history_icon_16");
}

void OneMinuteDeep::resizeEvent(QResizeEvent *event)
{
    // The graph follows the card up to a design width of 980. Unscaled, a card 1200 wide with a
    // square of 310 gives 980 - 310 = 670. Before setup() there is no graph, and with a session
    // open the card is left alone.
    QWidget::resizeEvent(event);
    if (!session && historyGraph && graySquare)
        historyGraph->resize(qMin(event->size().width(), int(KyHiDPI(980))) - graySquare->width(),
                             historyGraph->height());
}

HrvAssessment::HrvAssessment(AssessmentView *assessmentView)
    : OneAssessment(assessmentView)
{
    setObjectName(QStringLiteral("HrvAssessment"));
}

QList<AssessmentItem> *HrvAssessment::history()
{
    return view->page ? &view->page->table.hrvItems : nullptr;
}

QString HrvAssessment::picName()
{
    return kImages + QStringLiteral("resting_white_100");
}

QString HrvAssessment::smallPicName()
{
    return kImages + QStringLiteral("resting_grey_32");
}

QString HrvAssessment::description() const
{
    return tr("Assessment reports standardized Heart Rate Variability measures from recordings, "
              "two minutes in length or longer.");
}

QString HrvAssessment::title()
{
    return tr("HRV");
}

// Each deep breathing result pushes this card down by one row. Unscaled, three of them give 405 +
// 3 * 25 = 480.
int HrvAssessment::getY()
{
    const QList<AssessmentItem> *deep =
        view->oneMinuteDeepCard ? view->oneMinuteDeepCard->history() : nullptr;
    return int(KyHiDPI(405)) + int(KyHiDPI(25)) * (deep ? deep->size() : 0);
}

OneSession *HrvAssessment::makeSession(AssessmentView *assessmentView)
{
    return new HRVSession(assessmentView);
}

Report *HrvAssessment::makeReport(OneAssessment *card)
{
    return new HrvReport(card, *card->session->record, *card->session, *view);
}

QString HrvAssessment::historyIconName() const
{
    return kImages + QStringLiteral("resting_history_icon_16");
}

// The gray square --------------------------------------------------------------

AssessmentGraySquare::AssessmentGraySquare(OneAssessment *card)
    : QWidget(card)
{
    setObjectName(QStringLiteral("AssessmentGraySquare"));
    // This flag picks one of two layouts for everything below: a 310 by 310 square once there are
    // results, or a band of 980 by 205. With results the square starts at 35, which leaves room
    // for the heading that setup() puts above it.
    const bool r = card->hasResults();
    setGeometry(QRect(QPoint(0, r ? int(KyHiDPI(35)) : 0), layout.Size(r)));
    QPalette gray = palette();
    gray.setColor(QPalette::Window, QColor(153, 153, 153));
    setPalette(gray);
    setAutoFillBackground(true);

    auto *picture = new QLabel(this);
    picture->setPixmap(
        KyPixmap(r ? kImages + QStringLiteral("assessment_tab_white_24") : card->picName()));
    picture->adjustSize();
    picture->move(KyHiDPI(QPoint(r ? 40 : 50, 30)));

    QLabel *title =
        AssessmentView::addText(this, card->title() + QLatin1Char(' ') + tr("Assessment"),
                                layout.TitlePoint(r), 20, Qt::white, AssessmentView::LeftEdge,
                                QSize(layout.DescriptionSize(r).width(), KyHiDPI(r ? 45 : 25)));
    m_title = title;
    // The original widths are kept because fitTexts() narrows the labels. Without them a text
    // could not grow back when the page gets wider.
    m_titleWidth = title->width();
    m_description = AssessmentView::addText(
        this, card->description(), QPoint(layout.TitlePoint(r).x(), title->y() + title->height()),
        12, Qt::white, AssessmentView::LeftEdge, layout.DescriptionSize(r));
    m_descriptionWidth = m_description->width();

    selectButton = new QPushButton(this);
    WidgetStyle(selectButton, WidgetStyle::Text12, 15, QColor(), nullptr, 0);
    selectButton->setFlat(true);
    setColours(selectButton, QPalette::ButtonText, Qt::white, QPalette::Button,
               QColor(QStringLiteral("#327ec9")));
    selectButton->setText(tr("Select"));
    selectButton->setGeometry(KyHiDPI(40), height() - int(KyHiDPI(50)), KyHiDPI(130), KyHiDPI(25));
    connect(selectButton, &QPushButton::released, card, &OneAssessment::slot_Start);
    selectButton->show();
}

// Unscaled, a description at x 200 with a width of 719 gets 700 - 200 - 10 = 490 when 700 pixels
// show, and its full 719 when 1200 show. With 250 showing, the floor of 100 applies.
void AssessmentGraySquare::fitTexts(int visibleWidth)
{
    const int margin = KyHiDPI(10);
    for (auto [label, width] : {std::make_pair(m_title, m_titleWidth),
                                std::make_pair(m_description, m_descriptionWidth)}) {
        if (!label)
            continue;
        const int room = std::max(int(KyHiDPI(100)), visibleWidth - label->x() - margin);
        label->resize(std::min(width, room), label->height());
    }
}

// A history button -------------------------------------------------------------

AHistoryButton::AHistoryButton(QWidget *parent, QString label, KyPixmap image)
    : QPushButton(parent)
    , text(std::move(label))
    , icon(std::move(image))
{
    setObjectName(QStringLiteral("AHistoryButton"));
}

// The button is painted entirely here, without the base class. The members text and icon hide the
// QPushButton functions of the same names, and they are what is drawn, not the text given to
// setText().
void AHistoryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(254, 254, 254));
    gradient.setColorAt(1, QColor(238, 238, 238));
    painter.fillRect(QRect(QPoint(1, 1), QPoint(width() - 2, height() - 2)), gradient);
    QFont font = painter.font();
    font.setPixelSize(KyHiDPI(12));
    painter.setFont(font);
    painter.setPen(QColor(QStringLiteral("#808080")));
    // The icon is centred with whole-number division: a height of 25 and an icon of 16 give 12 - 8
    // = 4.
    icon.draw(painter, QPointF(KyHiDPI(10), height() / 2 - icon.height() / 2));
    painter.drawText(QRect(int(KyHiDPI(15)) + icon.width(), 0, width(), height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.setPen(QPen(QColor(QStringLiteral("#878787")), KyHiDPI::scaled1()));
    painter.drawRect(QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1)));
}

} // namespace KyAssess
