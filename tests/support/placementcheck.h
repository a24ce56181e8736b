#pragma once

#include <QRect>
#include <QString>

#include <cstdlib>

namespace KyTest {

// Where a window `at` stands against the rule the program places its
// dialogs and companion windows by: inside the screen's `available` area as
// far as it fits (its top left corner always), and centred over the window
// `over` on each axis where the screen leaves room. Empty when it keeps the
// rule, else what it breaks, with both rectangles.
inline QString placementProblem(const QRect &at, const QRect &over, const QRect &available)
{
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    const QString where = text(at) + QStringLiteral(" over ") + text(over);
    if (!available.contains(at.topLeft()) ||
        (at.width() <= available.width() && at.right() > available.right()) ||
        (at.height() <= available.height() && at.bottom() > available.bottom()))
        return QStringLiteral("outside the screen: ") + where;
    const QRect screenPart = over.intersected(available);
    if (at.width() <= screenPart.width() && std::abs(at.center().x() - over.center().x()) > 1 &&
        at.right() != available.right())
        return QStringLiteral("not centred across: ") + where;
    if (at.height() <= screenPart.height() && std::abs(at.center().y() - over.center().y()) > 1 &&
        at.bottom() != available.bottom())
        return QStringLiteral("not centred down: ") + where;
    return QString();
}

} // namespace KyTest
