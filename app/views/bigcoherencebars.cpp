/*
 * Tallies the session's scores by level and paints them as bars and percentages. The constructor
 * fixes the size, setXYValues() derives the coordinates from it, and the labels and painting code
 * read those. Each valid score passed to onScore() updates the counts, turns them into three whole
 * percentages and queues a repaint, and paintEvent() draws from these shares. The shares are
 * public and can be set from outside without touching the counts; reset() clears both.
 */
#include "bigcoherencebars.h"

#include "widgetstyle.h"

#include <QLabel>
#include <QPainter>

namespace {

int px(int v)
{
    return int(double(KyHiDPI(v)));
}

const QColor kNumberColour(0x38, 0x38, 0x38);

} // namespace

// m_levelBoxes is indexed by level, so red, blue and green must stay in the order low, medium,
// high.
BigCoherenceBars::BigCoherenceBars(QWidget *parent)
    : QFrame(parent)
    , m_thermometers(QStringLiteral(":/kyronaQt/resources/coherenceRatioThermometers"))
    , m_whiteBox(QStringLiteral(":/kyronaQt/resources/coherencePercentage(WHITE)"))
    , m_levelBoxes{KyPixmap(QStringLiteral(":/kyronaQt/resources/coherencePercentage(RED)")),
                   KyPixmap(QStringLiteral(":/kyronaQt/resources/coherencePercentage(BLUE)")),
                   KyPixmap(QStringLiteral(":/kyronaQt/resources/coherencePercentage(GREEN)"))}
    , m_boxGap(px(10))
    , m_barWidth(px(30))
    , m_scaleOffset(px(15))
    , m_thermSpacing(px(96))
    , m_barInset(px(5))
{
    m_title = new QLabel(tr("Coherence Ratio"), this);
    m_title->move(KyHiDPI(QPoint(14, 0)));
    WidgetStyle(m_title, WidgetStyle::Plain, 13, QColor(0x78, 0x78, 0x78), nullptr, 0);
    m_title->adjustSize();
    // The size must be set before setXYValues(), which reads width() and height(), and the
    // coordinates must exist before doLabels() places anything by them.
    resize(KyHiDPI(QSize(310, 240)));
    setStyleSheet(QStringLiteral("background: rgb(225, 225, 225)"));
    setXYValues();
    m_title->show();
    reset();
    doLabels();
    update();
}

void BigCoherenceBars::setXYValues()
{
    const int w = width();
    const int h = height();
    m_imageLeft = w / 2 - m_thermometers.width() / 2;
    m_imageTop = h / 2 - m_thermometers.height() / 2 - m_whiteBox.height() / 2 + px(9);
    m_boxTop = m_imageTop + m_thermometers.height() + m_boxGap;
    m_mediumCentre = int(m_imageLeft + m_thermometers.width() * 0.5);
    m_lowCentre = m_mediumCentre - m_thermSpacing;
    m_highCentre = m_mediumCentre + m_thermSpacing;
    // These are the tops of the scale labels, not the ends of the tubes; barRect() adds
    // corrections to get from one to the other.
    m_y100 = m_scaleOffset + m_imageTop - px(8);
    m_y50 = m_thermometers.height() / 2 + m_imageTop - px(7);
    m_y0 = m_imageTop - m_scaleOffset + m_thermometers.height() - px(7);
}

void BigCoherenceBars::doLabels()
{
    QString style = QStringLiteral("background: rgb(225, 225, 225)");
    const int top = m_imageTop - px(15);
    const QSize size = KyHiDPI(QSize(60, 15));
    const int offset = px(31);
    const Qt::Alignment centred = Qt::AlignHCenter;
    doLabel(QRect(QPoint(m_lowCentre - offset, top), size), tr("Low"), centred, &style, nullptr);
    doLabel(QRect(QPoint(m_mediumCentre - offset, top), size), tr("Med"), centred, &style, nullptr);
    doLabel(QRect(QPoint(m_highCentre - offset, top), size), tr("High"), centred, &style, nullptr);
    const int scaleX = m_imageLeft + px(3) + m_thermometers.width();
    // The scale starts 31 px from the frame's right edge: the stand-in face
    // at 11 pt makes "100%" 43 px wide, its condensed cut at 11 px 29 px.
    QFont scale;
    scale.setStretch(QFont::SemiCondensed);
    scale.setPixelSize(px(11));
    doLabel(QRect(QPoint(scaleX, m_y100), size), QStringLiteral("100%"), Qt::AlignLeft, &style,
            &scale);
    doLabel(QRect(QPoint(scaleX, m_y50), size), QStringLiteral("50%"), Qt::AlignLeft, &style,
            &scale);
    doLabel(QRect(QPoint(scaleX, m_y0), size), QStringLiteral("0"), Qt::AlignLeft, &style, &scale);
}

// A null `font` gives the plain label font, a null `styleSheet` sets no style. The label belongs
// to this widget, so a second doLabels() would stack new labels over the old ones.
QLabel *BigCoherenceBars::doLabel(const QRect &rect, const QString &text, Qt::Alignment alignment,
                                  QString *styleSheet, QFont *font)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(rect);
    label->setAlignment(alignment | Qt::AlignVCenter);
    // 11 pt of the stand-in face are near 15 px from ascent to descent,
    // and the 15 px labels cut the descenders off; 11 px fit.
    QFont plain;
    plain.setPixelSize(px(11));
    label->setFont(font ? *font : plain);
    if (styleSheet)
        label->setStyleSheet(*styleSheet);
    label->show();
    return label;
}

void BigCoherenceBars::reset()
{
    for (int &count : m_levelCounts)
        count = 0;
    m_scoreCount = 0;
    m_latestLevel = 0;
    lowShare = mediumShare = highShare = 0;
    update();
}

void BigCoherenceBars::onScore(int curScore, int, float, float, int *, int)
{
    // -1 means no score yet; the live data bus sends nothing outside -1 to 3.
    if (curScore < 0 || curScore > 3)
        return;
    m_latestLevel = curScore;
    // This only queues a repaint, which runs after the shares below are set.
    update();
    m_scoreCount += 1;
    // A 3 counts in the total but has no level of its own, so its part lands in the low share,
    // which is the remainder.
    if (curScore <= 2)
        ++m_levelCounts[curScore];

    auto rounded = [](double share) { return int(std::max(0.0, share) + 0.5); };
    // m_scoreCount is a double, so the division keeps its fraction.
    const double medium = m_levelCounts[1] * 100 / m_scoreCount;
    const double high = m_levelCounts[2] * 100 / m_scoreCount;
    int m = rounded(medium);
    int h = rounded(high);
    int l = rounded(100 - medium - high);
    // Shares rounded one by one can miss 100. One score of each level gives 33 + 33 + 33 = 99, and
    // low becomes 34. One medium and 199 high give 0, 1 and 100; with low at zero, medium gives
    // way and becomes 0.
    if (l + m + h != 100) {
        if (l != 0)
            l = 100 - m - h;
        else if (m != 0)
            m = 100 - h;
        else if (h != 0)
            h = 100;
    }
    lowShare = l;
    mediumShare = m;
    highShare = h;
}

int BigCoherenceBars::share(CoherenceLevel level) const
{
    return level == 0 ? lowShare : level == 1 ? mediumShare : highShare;
}

int BigCoherenceBars::centreX(CoherenceLevel level) const
{
    return level == 0 ? m_lowCentre : level == 1 ? m_mediumCentre : m_highCentre;
}

bool BigCoherenceBars::showsColour(CoherenceLevel level) const
{
    if (level != m_latestLevel)
        return false;
    // After reset() the latest level is 0 though nothing was scored; the count keeps the low box
    // white until then.
    return level != 0 || m_levelCounts[0] > 0;
}

QRectF BigCoherenceBars::calcRect(CoherenceLevel level) const
{
    return barRect(level, share(level));
}

QRectF BigCoherenceBars::plotArea() const
{
    // The outer two bars share top and bottom, so their union takes in the middle one.
    return barRect(0, 100).united(barRect(2, 100));
}

// The bottom edge stays fixed and the bar grows upwards. With px(v) equal to v and an image H
// high, the full bar is H - 29 + 3 = H - 26 high and 30 - 2 * 5 = 20 wide; 50 percent fills half
// that height.
QRectF BigCoherenceBars::barRect(CoherenceLevel level, double percent) const
{
    static const int yCorrection = px(10);
    static const int hCorrection = px(3);
    const double perPercent = (m_y0 - m_y100 + hCorrection) / 100.0;
    const double height = percent * perPercent;
    const double x = centreX(level) - 0.5 * m_barWidth + m_barInset;
    return QRectF(x, m_y0 + yCorrection - height, m_barWidth - 2 * m_barInset, height);
}

void BigCoherenceBars::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // The order matters: the bars go over the thermometers and the numbers over the boxes.
    paintPixmaps(painter);
    paintTherms(painter);
    doBigNumbers(painter);
}

void BigCoherenceBars::paintPixmaps(QPainter &painter)
{
    for (CoherenceLevel level = 0; level < 3; ++level) {
        const KyPixmap &box = showsColour(level) ? m_levelBoxes[level] : m_whiteBox;
        // The white box's width places the coloured ones too, so the left edge stays put when the
        // colour changes.
        box.draw(painter, QPointF(centreX(level) - m_whiteBox.width() * 0.5, m_boxTop));
    }
    m_thermometers.draw(painter, QPointF(m_imageLeft, m_imageTop));
}

void BigCoherenceBars::paintTherms(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    for (CoherenceLevel level = 0; level < 3; ++level) {
        const QRectF bar = calcRect(level);
        painter.fillRect(bar, ProgressView::gradientBrush(level, int(bar.width()), int(bar.x()),
                                                          int(bar.y()), false));
    }
}

void BigCoherenceBars::doBigNumbers(QPainter &painter)
{
    QFont font(QStringLiteral("Helvetica"), 24, 75);
    painter.setFont(font);
    painter.setBrush(Qt::transparent);
    for (CoherenceLevel level = 0; level < 3; ++level) {
        const QRectF box(centreX(level) - m_whiteBox.width() * 0.5, m_boxTop + px(2),
                         m_whiteBox.width(), m_whiteBox.height());
        painter.setPen(showsColour(level) ? QColor(Qt::white) : kNumberColour);
        painter.drawText(box, Qt::AlignCenter, QString::number(share(level)));
    }
}
