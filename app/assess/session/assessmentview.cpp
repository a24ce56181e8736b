#include "assessmentview.h"

#include "widgetstyle.h"

#include <QLabel>

namespace KyAssess {

AssessmentView::AssessmentView(QWidget *parent)
    : QWidget(parent)
{}

AssessmentView::~AssessmentView() = default;

void AssessmentView::finishSession(OneSession *) {}

void AssessmentView::reportSession(OneSession *) {}

QLabel *AssessmentView::addText(QWidget *parent, const QString &text, QPoint pos, int fontSize,
                                QColor colour, Justified justified, QSize size)
{
    auto *label = new QLabel(text, parent);
    WidgetStyle(label, WidgetStyle::Body13, fontSize,
                colour.isValid() ? colour : QColor(QStringLiteral("#818181")), nullptr, 0);
    label->show();
    if (size.width() > 0 && size.height() > 0) {
        label->setWordWrap(true);
        label->resize(size);
    } else {
        label->adjustSize();
    }
    if (justified == RightEdge)
        pos.rx() -= label->width();
    label->move(pos);
    return label;
}

} // namespace KyAssess
