/*
 * Builds the mandala window's content and keeps its fields, tick ring, breathing image and two
 * graphs in step with the session. A session request resets the display, passes the data to the
 * graphs and then starts them on it. The ring is painted into a cached image, and the mandala's
 * view copies its own backdrop from that cache before drawing itself on top. Whatever changes the
 * ring's look therefore has to be followed by redrawTicks(). isLive is shared by the beats and the
 * breathing, and decides whether an animation request has any effect.
 */
#include "ibviewcontroller.h"

#include "breathmotion.h"
#include "highdpi.h"
#include "nativewidget.h"
#include "sessiondata.h"
#include "zidezuzdata.h"
#include "zidezuzgraph.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

// The mandala's frame shares its centre with the ring's: 50 + 150 and 90 + 110 both give x = 200,
// 10 + 150 and 50 + 110 both give y = 160. Moving one frame means moving the other.
const QRect IBViewController::kTimerFrame(50, 10, 300, 300);
const QRect IBViewController::kZidezuzFrame(90, 50, 220, 220);
const QRect IBViewController::kIndicatorFrame(20, 322, 36, 36);
const QRect IBViewController::kCoherenceFrame(66, 322, 90, 36);
const QRect IBViewController::kLengthFrame(160, 322, 110, 36);
const QRect IBViewController::kAchievementFrame(280, 322, 100, 36);
const QRect IBViewController::kCotFrame(10, 370, GraphController::kWidth, GraphController::kHeight);
const QRect IBViewController::kHrvFrame(10, 495, GraphController::kWidth, GraphController::kHeight);

namespace {

QPixmap image(const char *name)
{
    return KyPixmap(QStringLiteral(":/kyronaQt/resources/zidezuz/") + QLatin1String(name));
}

// Size in layout pixels: a picture 72 pixels wide with a device pixel ratio of 2 counts as 36.
QSizeF logicalSize(const QPixmap &pixmap)
{
    return QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
}

} // namespace

// ---------------------------------------------------------------------------
// CoherenceIndicator

CoherenceIndicator::CoherenceIndicator(QWidget *parent)
    : QWidget(parent)
{}

void CoherenceIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    painter.drawPixmap(r, bkg, QRectF(bkg.rect()));
    // Any score outside 0 to 2 leaves the bare background, which is how "none" is shown.
    if (score < 0 || score > 2)
        return;
    const double w = r.width();
    // The disc's origin is given from the bottom edge.
    const QRectF disc(0.08 * w, r.height() - 0.12 * w - 0.8 * w, 0.8 * w, 0.8 * w);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ZidezuzColours::level(score));
    painter.drawEllipse(disc);
}

// ---------------------------------------------------------------------------
// ZidezuzImageView

ZidezuzImageView::ZidezuzImageView(TimerView *backdrop, QWidget *parent)
    : QWidget(parent)
    , m_backdrop(backdrop)
{
    // It paints the ring's picture beneath itself: a breath then draws this
    // view alone, not the ring's view first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZidezuzImageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // This view's origin in the ring's coordinates, (90 - 50, 50 - 10) = (40, 40) with the frames
    // above. mapFrom() needs parentWidget() to be an ancestor of the backdrop too, so both views
    // must live under the same parent. The painter moves back by the offset while the area moves
    // forward, which lands the right piece of the ring here.
    const QPoint offset = m_backdrop->mapFrom(parentWidget(), pos());
    painter.save();
    painter.translate(-offset);
    m_backdrop->paintArea(painter, event->rect().translated(offset));
    painter.restore();
    paintMandala(painter);
}

int ZidezuzImageView::drawnSide() const
{
    return int(std::lround(side > 0 ? side : width()));
}

QRect ZidezuzImageView::square() const
{
    // An odd remainder goes to the right and bottom: in a view 220 wide, a side of 187 leaves 33,
    // split into 16 and 17.
    const int s = drawnSide();
    // On whole pixels: half a pixel was rounded one way when the mandala was
    // drawn alone and the other way when the whole view was.
    return {(width() - s) / 2, (height() - s) / 2, s, s};
}

void ZidezuzImageView::setSide(double next)
{
    // Taken before the side changes, because square() reads it. Repainting both squares together
    // also clears the rim that a shrinking mandala leaves behind.
    const QRect before = square();
    side = next;
    const QRect after = square();
    // At the frame rate a breath stays on each whole-pixel size for several
    // frames, which would draw the same picture again.
    if (after != before)
        update(before.united(after));
}

void ZidezuzImageView::paintMandala(QPainter &painter)
{
    const int s = drawnSide();
    // Each whole-pixel size is scaled once: a breath passes through the same
    // few dozen sizes again and again.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The cache is keyed by layout size alone, so a new pixel ratio makes every entry stale. The
    // limit bounds memory and still holds a full breath: 187 to 220 is 34 sizes. A different
    // source image does not empty it, so the image has to be set before the first paint.
    if (m_scaledRatio != ratio || m_scaled.size() > 64) {
        m_scaled.clear();
        m_scaledRatio = ratio;
    }
    auto found = m_scaled.find(s);
    if (found == m_scaled.end()) {
        // Scaled in device pixels and then marked with the ratio, so it stays sharp: a side of 200
        // at ratio 2 makes a 400-pixel picture that still draws 200 wide.
        QPixmap scaled =
            image.scaled(QSize(s, s) * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        found = m_scaled.insert(s, scaled);
    }
    painter.drawPixmap(square().topLeft(), found.value());
}

// ---------------------------------------------------------------------------
// TimerView

TimerView::TimerView(IBViewController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // It paints all of itself, over the window's colour: the window need not
    // paint beneath it at each breath of the mandala.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimerView::drawRing(QPainter &painter) const
{
    // The overall level only decides whether ticks are drawn at all; each tick's picture comes
    // from its own entry in the timer.
    const int level = m_controller->lastRGBScore;
    if (level < 0 || level > 2 || !m_controller->nativeWidget)
        return;
    const EggTimer &timer = m_controller->nativeWidget->eggTimer;
    const double r = width() / 2.0;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int j = 0; j < EggTimer::kTicks; ++j) {
        const int tick = timer.ticks[size_t(j)];
        // A position without a valid level stays an empty gap in the ring.
        if (tick < 0 || tick > 2)
            continue;
        const QPixmap &img = m_controller->tickImg[size_t(tick)];
        const QSizeF size = logicalSize(img);
        const double angle = j * IBViewController::kAngleStep;
        painter.save();
        // Sine for x and minus cosine for y put position 0 at the top and run clockwise: j = 9 is
        // 90 degrees, at (2r, r) on the right edge. The rotation by j * 10 degrees has to match
        // kAngleStep, which is the same 10 degrees in radians.
        painter.translate(r + r * std::sin(angle), r - r * std::cos(angle));
        painter.rotate(j * 10.0);
        // Each tick points inward from the rim.
        painter.drawPixmap(QRectF(-size.width() / 2, 0, size.width(), size.height()), img,
                           QRectF(img.rect()));
        painter.restore();
    }
}

void TimerView::redrawTicks()
{
    // The background goes into the cache too: a frame of the breathing then
    // copies one image under the mandala.
    const qreal ratio = devicePixelRatioF();
    // Opaque over the window's own background, so copying it needs no
    // blending.
    ring = QImage(size() * ratio, QImage::Format_RGB32);
    // Set before the painter opens, so that the drawing below can use layout coordinates: at ratio
    // 2 the 300-pixel view gets a 600-pixel image.
    ring.setDevicePixelRatio(ratio);
    ring.fill(parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                             : QColor(Qt::black));
    QPainter painter(&ring);
    painter.drawPixmap(QRectF(QPointF(0, 0), logicalSize(image)), image, QRectF(image.rect()));
    drawRing(painter);
    painter.end();
    update();
}

void TimerView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paintArea(painter, event->rect());
}

// Serves both this view's own paint event and the mandala's, so the two show the same pixels where
// they meet. The area is in this view's coordinates.
void TimerView::paintArea(QPainter &painter, const QRect &area)
{
    if (m_cached && !ring.isNull()) {
        const qreal ratio = ring.devicePixelRatio();
        // The source rectangle is in the image's device pixels: the area (40, 40, 220, 220) at
        // ratio 2 reads from (80, 80, 440, 440).
        painter.drawImage(QRectF(area), ring,
                          QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio,
                                 area.height() * ratio));
        return;
    }
    // Reached when caching is off or no ring image exists yet. Both callers are opaque widgets, so
    // the area must be filled before the background picture goes over it.
    painter.fillRect(area, parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                          : QColor(Qt::black));
    painter.drawPixmap(QRectF(QPointF(0, 0), logicalSize(image)), image, QRectF(image.rect()));
    drawRing(painter);
}

// ---------------------------------------------------------------------------
// IBViewController

IBViewController::IBViewController(NativeWidget *dialog, QWidget *parent)
    : QWidget(parent)
    , nativeWidget(dialog)
{
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x0B, 0x10, 0x1F));
    palette.setColor(QPalette::WindowText, QColor(0xF5, 0xF5, 0xF5));
    // The palette has to be in place before the redrawTicks() at the end, which fills the cached
    // ring with its window colour.
    setPalette(palette);

    // Created before the mandala, which keeps a pointer to it and, as the later sibling, is
    // stacked above it. Qt's parent ownership deletes all these children.
    timerBkg = new TimerView(this, this);
    timerBkg->setGeometry(kTimerFrame);
    zidezuzItself = new ZidezuzImageView(timerBkg, this);
    zidezuzItself->setGeometry(kZidezuzFrame);
    coherenceIndicator = new CoherenceIndicator(this);
    coherenceIndicator->setGeometry(kIndicatorFrame);
    const auto field = [this](const QRect &frame) {
        auto *label = new QLabel(this);
        label->setGeometry(frame);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(20);
        font.setBold(true);
        label->setFont(font);
        return label;
    };
    coherence = field(kCoherenceFrame);
    length = field(kLengthFrame);
    achievement = field(kAchievementFrame);
    cotView = new QWidget(this);
    cotView->setGeometry(kCotFrame);
    hrvView = new QWidget(this);
    hrvView->setGeometry(kHrvFrame);

    coherence->clear();
    length->clear();
    achievement->clear();
    coherenceIndicator->bkg = image("bkg-coherence-indicator");
    coherenceIndicator->score = -1;
    isLive = false;
    lastRGBScore = -1;

    zidezuzImg = image("zidezuz");
    zidezuzItself->image = zidezuzImg;
    timerBkgImg = image("bkg-timer");
    timerBkg->image = timerBkgImg;
    // Ordered by level, since drawRing() uses a tick's level, 0 to 2, as the index.
    tickImg = {image("bkg-timer-tick-low"), image("bkg-timer-tick-medium"),
               image("bkg-timer-tick-high")};

    animation = new BreathMotion(this);
    connect(animation, &BreathMotion::sideChanged, zidezuzItself, &ZidezuzImageView::setSide);
    // Comes after the pictures are loaded, because the cache copies the background as it is now.
    redrawTicks();
}

IBViewController::~IBViewController() = default;

void IBViewController::setup()
{
    if (nativeWidget)
        nativeWidget->liveData.clear();
    // No method here assigns hrv or cot, so the graph steps wait until both have been set.
    if (hrv && cot) {
        hrv->setup(1);
        cot->setup(0);
    }
    coherenceIndicator->score = -1;
    coherenceIndicator->update();
    coherence->setText(QStringLiteral("0.0"));
    length->setText(QStringLiteral("00.00"));
    achievement->setText(QStringLiteral("0"));
    redrawTicks();
}

void IBViewController::redrawTicks()
{
    timerBkg->redrawTicks();
    // The mandala paints the ring's part beneath it, the ticks in its corners
    // among them; Qt leaves that part to it.
    zidezuzItself->update();
}

// Shows a session, or an empty display when both pointers are null, as startSession() passes them.
// The data is kept by pointer here and in both graphs, so it must outlive its use or be replaced
// by another request.
void IBViewController::sessionRequested(const SessionId *session, SessionData *data)
{
    setup();
    lastCSTime = seconds(0);
    if (nativeWidget)
        nativeWidget->scoreSum = 0;
    if (hrv && cot) {
        // Both graphs get the new data before newSession() is called on them further down.
        hrv->graph->sessionData = data;
        cot->graph->sessionData = data;
    }
    sessionData = data;

    const bool stored = session && !session->isNull();
    // A session with an id takes the level saved in its data; otherwise the dialog's current level
    // applies, or 1 without a dialog.
    setChallenge(stored && data ? data->challengeLevel
                                : (nativeWidget ? nativeWidget->challenge : 1));

    if (session && session->kind() == SessionId::StoredSession && data) {
        achievement->setText(QString::number(data->achievementTotal));
        coherence->setText(QString::asprintf("%.1f", double(data->avgCoherence)));
    } else {
        achievement->setText(QStringLiteral("0"));
        coherence->setText(QStringLiteral("0.0"));
    }

    coherenceIndicator->score = -1;
    coherenceIndicator->update();
    if (hrv && cot) {
        hrv->graph->newSession();
        cot->graph->newSession();
    }
    const int total = data ? int(data->hrv.duration) : 0;
    // Whole seconds, with minutes padded by a space and not wrapped into hours: 65 shows as "
    // 1:05" and 4000 as "66:40".
    length->setText(QString::asprintf("%2d:%02d", total / 60, total % 60));
}

void IBViewController::startSession()
{
    setup();
    sessionRequested(nullptr, nullptr);
    // Has no effect while isLive is already set, so the breathing starts only from a view that is
    // not live.
    animateZidezuz(true);
}

void IBViewController::onIBI(int ibi, int artifactStatus, int msecs)
{
    if (hrv)
        hrv->graph->onIBI(ibi, artifactStatus, msecs);
    // A beat marks the view live without starting the breathing.
    if (!isLive)
        isLive = true;
}

void IBViewController::animateZidezuz(bool on)
{
    if (on) {
        if (isLive)
            return;
        isLive = true;
        const double full = zidezuzItself->width();
        // Passes the full width, 85 percent of it and half a breath in milliseconds: 220, 187 and
        // 5000 with the default cycle of 10 seconds.
        animation->start(full, 0.85 * full,
                         int(std::lround(breathCycleTime.count() * 1000.0 / 2.0)));
    } else if (isLive) {
        animation->stop();
        // A side of 0 stands for the full width, so the mandala rests at its largest. This follows
        // the stop so that the resting size is the last one set.
        zidezuzItself->setSide(0);
        isLive = false;
    }
}

void IBViewController::setCurrentTime(int ms)
{
    const int totalSeconds = ms / 1000;
    // Part seconds are dropped and minutes wrap at the hour: 3725000 ms is 3725 seconds, or 62
    // minutes and 5 seconds, shown as "02:05".
    length->setText(QString::asprintf("%02d:%02d", (totalSeconds / 60) % 60, totalSeconds % 60));
}

void IBViewController::setChallenge(int level)
{
    challenge = level;
}

QPointF IBViewController::tickCentre(int j) const
{
    const double r = kTimerFrame.width() / 2.0;
    // drawRing() hangs each tick inward from the rim, so its centre lies half its height inside.
    // With a tick 20 high, r = 150 gives a radius of 140 and position 0 lands at (150, 10). The
    // low tick's height stands for all three, so the pictures must share one height.
    const double inset = logicalSize(tickImg[0]).height() / 2.0;
    const double angle = j * kAngleStep;
    return {r + (r - inset) * std::sin(angle), r - (r - inset) * std::cos(angle)};
}
