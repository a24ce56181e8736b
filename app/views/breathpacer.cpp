/*
 * Runs a light down and back up a column of LEDs, once per breath cycle, and lets the user change
 * the cycle's length. Each timer tick calls next(), which advances a sub-step and, after kSubSteps
 * of them, the LED index; four moving labels read both, then place and paint themselves by role
 * over the fixed LEDs. setShow(), start() and stop() switch between this column and the marker
 * that takes its place. A new cycle length from the buttons or the dialog goes to the host, a
 * running timer and the current user.
 */
#include "breathpacer.h"

#include "kytimer.h"
#include "userclass.h"
#include "usermodel.h"
#include "viewmode.h"
#include "widgetstyle.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <cmath>

namespace {

const QString kImages = QStringLiteral(":/kyronaQt/resources/breath/mac/");
const QColor kTextColour(0x78, 0x78, 0x78);

int px(int value)
{
    return int(double(KyHiDPI(value)));
}

KyPixmap image(const char *name)
{
    return KyPixmap(kImages + QLatin1String(name));
}

// The font that the program's label style gives a text of this size.
QFont labelFont(int size)
{
    QLabel probe;
    WidgetStyle(&probe, WidgetStyle::Plain, size, kTextColour, nullptr, 0);
    return probe.font();
}

// The pacer and its marker are columns of a fixed width beside the HRV
// graph, 349 pixels high at first and at most 1024.
void shapeColumn(KyFrame *column, const QString &style, int width)
{
    column->setStyleSheet(style);
    column->resize(QSize(width, 349));
    column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The height can range between these limits, while the equal minimum and maximum widths below
    // pin the width.
    column->setMinimumSize(KyHiDPI(QSize(width, 349)));
    column->setMaximumSize(KyHiDPI(QSize(width, 1024)));
    column->setFrameShape(QFrame::StyledPanel);
    column->setFrameShadow(QFrame::Raised);
    column->setContentsMargins(0, 0, 0, 0);
    column->setMinimumWidth(px(width));
    column->setMaximumWidth(px(width));
}

} // namespace

BreathPacerHost::~BreathPacerHost() = default;

// PacerLabel ------------------------------------------------------------------

PacerLabel::PacerLabel(BreathPacer *pacer, Role role, const KyPixmap &image)
    : KyLabel(pacer)
    , m_pacer(pacer)
    , m_role(role)
    , m_image(image)
{
    // The label draws its whole rectangle, background included, and so
    // hides the fixed LED and the frame beneath it: a tick repaints the
    // label alone, not what lies under it too.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(m_image.size());
}

// -1 asks for the label's own place. Going down with the hot LED at 5, Bright trails at 4, Dim at
// 3 and Next leads at 6; going up they stand at 6, 7 and 4. Near the ends a result can fall
// outside the column, and ledPlace() then puts the label out of view.
QPoint PacerLabel::offset(int index) const
{
    if (index == -1) {
        const int i = m_pacer->ledIndex();
        const int d = m_pacer->goingDown() ? 1 : -1;
        switch (m_role) {
        case Hot:
            index = i;
            break;
        case Bright:
            index = i - d;
            break;
        case Dim:
            index = i - 2 * d;
            break;
        case Next:
            index = i + d;
            break;
        }
    }
    return BreathPacer::ledPlace(index);
}

// The image that the LED under this label will carry after the next step: as the light moves on,
// Hot turns Bright, Bright turns Dim, Dim goes off and Next becomes Hot. paintEvent() moves
// gradually towards it.
const KyPixmap *PacerLabel::successor() const
{
    switch (m_role) {
    case Hot:
        return &m_pacer->label(Bright)->image();
    case Bright:
        return &m_pacer->label(Dim)->image();
    case Dim:
        return &m_pacer->offImage();
    case Next:
        return &m_pacer->label(Hot)->image();
    }
    return nullptr;
}

void PacerLabel::paintEvent(QPaintEvent *)
{
    const int subStep = m_pacer->subStep();
    const bool down = m_pacer->goingDown();
    const bool pale = m_role == Dim || (m_role == Next && subStep == 0);
    const QColor outline = pale ? QColor(180, 181, 181) : QColor(129, 130, 130);

    const KyPixmap *next = successor();
    const KyPixmap *first = down ? &m_image : (next ? next : &m_image);
    const KyPixmap *second = down ? next : &m_image;

    const double f = double(BreathPacer::kSubSteps - subStep) / BreathPacer::kSubSteps;
    const int inset = f < 1 ? 1 : 0;
    const int w = first->width();
    const int h = first->height();
    const int inner = h - 2 * inset;
    // `first` gets the lower a rows and `second` the rest. For a 12-row image at f = 0.75, inner
    // is 10: going down, a is 7 and the successor fills the top 3 rows; going up, a is 2 and the
    // successor enters at the bottom.
    const int a = int(down ? inner * f : inner * (1 - f));

    QPainter painter(this);
    // The background the column's style sheet gives the label, which Qt
    // leaves to an opaque widget to draw.
    painter.fillRect(rect(), palette().window());
    if (testAttribute(Qt::WA_StyledBackground)) {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    // Source rectangles are in the image's own pixels, which are twice the
    // logical ones for a high-density image.
    const auto source = [](const KyPixmap &pixmap, int top, int rows) {
        const double ratio = pixmap.width() ? double(pixmap.QPixmap::width()) / pixmap.width() : 1;
        return QRectF(0, top * ratio, pixmap.QPixmap::width(), rows * ratio);
    };
    // The lower part shows the top rows of `first`, the upper part the rows of `second` from a on,
    // so both images slide together in the light's direction.
    if (a != 0)
        painter.drawPixmap(QRectF(0, h - inset - a, w, a), *first, source(*first, inset, a));
    if (second && inner - a != 0)
        painter.drawPixmap(QRectF(0, inset, w, inner - a), *second, source(*second, a, inner - a));
    // The one-pixel outline, filled rather than stroked: each of the four
    // labels is drawn about ten times a second.
    const int right = width() - 1;
    const int bottom = height() - 1;
    painter.fillRect(0, 0, width(), 1, outline);
    painter.fillRect(0, bottom, width(), 1, outline);
    painter.fillRect(0, 1, 1, bottom - 1, outline);
    painter.fillRect(right, 1, 1, bottom - 1, outline);
}

// BreathMarker ----------------------------------------------------------------

BreathMarker::BreathMarker(BreathPacerHost *doc, const QString &text)
    : KyFrame(doc->windowWidget())
    , m_text(text)
    , m_width(px(15))
{
    shapeColumn(this, QStringLiteral("background: rgb(235,235,235)"), 15);
    show();
}

void BreathMarker::paintEvent(QPaintEvent *event)
{
    KyFrame::paintEvent(event);
    const QFont font = labelFont(13);
    const int start = QFontMetrics(font).horizontalAdvance(QStringLiteral("BBBBBB"));
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(kTextColour);
    // A quarter turn clockwise: the text runs downwards, its baseline near
    // the left edge.
    painter.rotate(90);
    // In the turned axes x runs down and y runs left, so -3 sets the baseline 3 pixels in from the
    // left edge.
    painter.drawText(start, -3, m_text);
}

// BreathPacer -----------------------------------------------------------------

BreathPacer::BreathPacer(BreathPacerHost *doc, BreathMarker *marker)
    : KyFrame(doc->windowWidget())
    , m_doc(doc)
    , m_marker(marker)
    , m_users(doc->getUserModel())
{
    if (m_users && m_users->size() > 0)
        m_cycle = userCycle();

    shapeColumn(this, QStringLiteral("background: rgb(225, 225, 225)"), 59);

    auto *breathe = new QLabel(tr("Breathe"), this);
    WidgetStyle(breathe, WidgetStyle::Plain, 13, kTextColour, nullptr, 0);
    breathe->adjustSize();
    breathe->move(KyHiDPI(QPoint(5, 4)));

    m_offImage = image("breath-pacer-led-off");
    m_labels = {new PacerLabel(this, PacerLabel::Hot, image("breath-pacer-led-on")),
                new PacerLabel(this, PacerLabel::Bright, image("breath-pacer-led-bright")),
                new PacerLabel(this, PacerLabel::Dim, image("breath-pacer-led-dim")),
                new PacerLabel(this, PacerLabel::Next, m_offImage)};
    for (PacerLabel *label : qAsConst(m_labels))
        label->hide();

    // Created after the moving labels, these stack above them, which is why start() raises the
    // labels.
    for (int i = 0; i < kLedCount; ++i) {
        auto *led = new QLabel(this);
        led->setPixmap(m_offImage);
        led->resize(m_offImage.size());
        led->move(ledPlace(i));
    }

    m_faster = new KyPushButton(this);
    m_slower = new KyPushButton(this);
    setupButton(m_faster, tr("Breathe faster"), image("breath-pacer-increase-active"));
    setupButton(m_slower, tr("Breathe slower"), image("breath-pacer-decrease-active"));

    const auto caption = [this](const QString &text, QPoint at) {
        auto *label = new QLabel(text, this);
        WidgetStyle(label, WidgetStyle::Plain, 10, QColor(225, 225, 225), nullptr, 0);
        label->adjustSize();
        label->move(KyHiDPI(at));
    };
    caption(tr("In"), QPoint(24, 22));
    caption(tr("Out"), QPoint(21, 202));

    QFrame::show();
    const int top = px(37 + kLedCount * 11 + 16);
    for (KyPushButton *button : {m_faster, m_slower}) {
        button->show();
        button->resize(button->sizeHint());
    }
    // The buttons are centred on one and two thirds of the width: at 59 pixels, on x = 19 and x =
    // 40.
    m_faster->move(width() / 3 - m_faster->width() / 2, top);
    m_slower->move(width() - width() / 3 - m_slower->width() / 2, top);

    hide();
    m_marker->show();
}

BreathPacer::~BreathPacer()
{
    delete m_timer;
}

// LEDs are 11 pixels apart from y = 37, so index 3 is at 70 before scaling. Other indices get a
// place outside the frame, so callers need no check at the ends.
QPoint BreathPacer::ledPlace(int index)
{
    if (index >= 0 && index < kLedCount)
        return KyHiDPI(QPoint(16, 37 + 11 * index));
    return KyHiDPI(QPoint(-50, -50));
}

// A cycle is kLedCount - 1 steps down and as many back up, each of kSubSteps ticks. With 11 LEDs
// and 5 sub-steps, for example, 10 seconds would give 10 / (2 * 10 * 5) = 0.1 seconds a tick.
double BreathPacer::tickSecs(double cycleSecs)
{
    return cycleSecs / (2 * (kLedCount - 1) * kSubSteps);
}

// The code here treats the value as seconds, whatever the getter's name says: tickSecs() takes it
// unconverted.
double BreathPacer::userCycle() const
{
    return m_users ? m_users->userAt(m_users->currentIdx())->getBreathCycleTimeMSecs() : m_cycle;
}

// The comparison keeps an unchanged cycle from being written again, as when start() has just read
// it from the user.
void BreathPacer::storeIfChanged()
{
    if (!m_users)
        return;
    const UserClass *user = m_users->ptrUserAt(m_users->currentIdx());
    if (user && user->getBreathCycleTimeMSecs() != m_cycle)
        m_users->setBreathCycleTimeMSecs(seconds(m_cycle), -1);
}

void BreathPacer::setupButton(KyPushButton *button, const QString &toolTip, const KyPixmap &icon)
{
    button->setIcon(QIcon(icon));
    button->setIconSize(icon.size());
    button->setToolTip(toolTip);
    button->setFlat(true);
    connect(button, &QPushButton::clicked, this, &BreathPacer::onButton);
}

void BreathPacer::init(bool show)
{
    m_showRequested = show;
    m_showAllowed = show;
    setShow(show);
}

// Hiding leaves a running timer alone; showing again while it runs starts the light afresh from
// the top. With no timer, the pacer appears only while recording or replaying, and the marker
// stands in otherwise.
void BreathPacer::setShow(bool show)
{
    m_showRequested = show;
    if (!show || !m_showAllowed) {
        hide();
        m_marker->hide();
        return;
    }
    if (m_timer) {
        stop();
        start();
        return;
    }
    const Viewmode *mode = m_doc->getViewmode();
    if (mode && (mode->isRecording() || mode->isReplaying())) {
        startNewTimer();
        stop();
        start();
        m_marker->hide();
        QFrame::show();
        return;
    }
    hide();
    m_marker->show();
}

void BreathPacer::start()
{
    m_marker->hide();
    m_cycle = userCycle();
    setVisible(m_showRequested && m_showAllowed);
    m_index = 0;
    m_subStep = 0;
    for (PacerLabel *label : qAsConst(m_labels)) {
        label->move(label->offset(-1));
        label->show();
        label->raise();
    }
    m_down = true;
    startNewTimer();
}

void BreathPacer::stop()
{
    if (!m_timer)
        return;
    hide();
    m_marker->setVisible(m_showRequested && m_showAllowed);
    // m_timer also tells whether a run is on, so it must be null again once deleted: setShow(),
    // onButton() and doResetTime() test it.
    delete m_timer;
    m_timer = nullptr;
    for (PacerLabel *label : qAsConst(m_labels))
        label->hide();
}

void BreathPacer::startNewTimer()
{
    auto *timer = new KyTimer(this, tickSecs(m_cycle), QStringLiteral("Breath"));
    delete m_timer;
    m_timer = timer;
    connect(m_timer, &QTimer::timeout, this, &BreathPacer::next);
    storeIfChanged();
    m_timer->go();
}

void BreathPacer::next()
{
    m_subStep = (m_subStep + 1) % kSubSteps;
    if (m_subStep == 0) {
        // The direction flips on arrival at an end LED, so each end is visited once per cycle and
        // the step count matches tickSecs().
        if (m_down) {
            if (++m_index >= kLedCount - 1)
                m_down = false;
        } else if (--m_index <= 0) {
            m_down = true;
        }
    }
    for (PacerLabel *label : qAsConst(m_labels)) {
        // The mix of images changes at each tick while the place changes only with the index, so
        // moving alone would not repaint.
        label->update();
        label->move(label->offset(-1));
    }
}

void BreathPacer::onButton(bool)
{
    double cycle = userCycle();
    if (sender() == m_slower)
        cycle += 0.5;
    else if (sender() == m_faster)
        cycle -= 0.5;
    // NaN fails both comparisons, so it has its own test and becomes the minimum. At a limit,
    // another press in that direction changes nothing.
    if (std::isnan(cycle) || cycle < kMinCycle)
        cycle = kMinCycle;
    else if (cycle > kMaxCycle)
        cycle = kMaxCycle;
    m_cycle = cycle;
    m_doc->updateBreathTime(seconds(cycle));
    // Only the interval changes; index and sub-step stay, so the light carries on from where it
    // is.
    if (m_timer)
        m_timer->resetInterval(tickSecs(cycle));
    storeIfChanged();
    emit timeChanged();
}

void BreathPacer::resetTime()
{
    BreathSecondsDialog dialog(this, m_doc, seconds(userCycle()));
    // exec() blocks until the dialog closes. An accepted value has by then gone through
    // doResetTime(), so the result is not needed.
    dialog.exec();
}

// Takes the cycle as given; the dialog's spin box keeps it between kMinCycle and kMaxCycle.
void BreathPacer::doResetTime(seconds cycle)
{
    m_cycle = cycle.count();
    storeIfChanged();
    m_doc->updateBreathTime(cycle);
    if (m_timer)
        m_timer->resetInterval(tickSecs(m_cycle));
}

// BreathSecondsDialog -----------------------------------------------------------

BreathSecondsDialog::BreathSecondsDialog(BreathPacer *pacer, BreathPacerHost *doc, seconds cycle)
    : QDialog(doc->windowWidget())
    , m_pacer(pacer)
    , m_doc(doc)
    , m_cycle(cycle)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::CustomizeWindowHint);
    setWindowTitle(tr("Breath Pacer Cycle Time"));
    const int m = px(30);

    m_label = new QLabel(tr("Seconds: "), this);
    m_label->adjustSize();
    m_label->move(m, m);

    m_spin = new QDoubleSpinBox(this);
    WidgetStyle(m_spin, WidgetStyle::Plain, 13, QColor(), nullptr, 0);
    // Range and decimals come before the value, because the spin box clamps and rounds what it is
    // given: a cycle of 10.26, if in range, shows as 10.3.
    m_spin->setMaximum(BreathPacer::kMaxCycle);
    m_spin->setMinimum(BreathPacer::kMinCycle);
    m_spin->setDecimals(1);
    m_spin->setSingleStep(0.5);
    m_spin->setValue(cycle.count());
    m_spin->adjustSize();
    m_spin->move(m_label->width() + m, m);
    KyHiDPI::resize(m_spin);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The spin box must have its final size here. With m = 30, a label 50 wide and a spin box 60
    // by 24, the dialog is 200 wide, and the buttons start at y = 84 and end 30 short of the right
    // edge.
    const int boxTop = m_spin->height() + 2 * m;
    const int width = m_label->width() + m_spin->width() + 3 * m;
    const int boxHeight = m_buttons->sizeHint().height();
    m_buttons->setGeometry(0, boxTop, width - m, boxHeight);
    // Laid out by hand for this size; the close button stays and cancels.
    setFixedSize(width, boxTop + boxHeight + m / 2);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &BreathSecondsDialog::onAccepted);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &BreathSecondsDialog::onRejected);
}

void BreathSecondsDialog::onAccepted()
{
    m_pacer->doResetTime(seconds(m_spin->value()));
    accept();
}

void BreathSecondsDialog::onRejected()
{
    reject();
}
