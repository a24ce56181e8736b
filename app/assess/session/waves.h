#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

namespace KyAssess {

class OneMinuteDeepSession;

// The breathing guide: blue water with a surface of six waves, a string of
// dots along a deeper curve of the same period and the white ball walking
// along them, six breaths a minute. The session moves the ball; the guide
// only draws.
class Waves : public QWidget
{
public:
    enum YValues
    {
        TextLine = 0,
        WaterLine1 = 1,
        WaterLine2 = 2,
        WaterLine = 3,
        DotsBottom = 4,
        WhiteLine = 5
    };

    explicit Waves(OneMinuteDeepSession *session);
    ~Waves() override;

    double yValues(int n) const;
    void setDistanceBetweenDots();
    void createDots();
    void paintDots(QPainter &painter);
    int dotCount() const { return dots.size(); }

    double progress = 0;
    int ballIndex = 0;
    int paintedIndex = 0;
    QList<QRectF> dots;
    double progressAtBeat = 0;
    double cachedWidth = -1;
    double cachedHeight = -1;
    OneMinuteDeepSession *session;
    double dotSpacing = -1;
    bool inhaling = true;
    // The highest the water line may lie where the page is too low for the
    // proportional one; negative for none.
    double waterLineLimit = -1;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double x0() const;
    double dotsCurve(double x) const;
    double surface(double x) const;
};

} // namespace KyAssess
