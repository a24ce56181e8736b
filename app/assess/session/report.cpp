#include "report.h"

#include "printreportgraph.h"

namespace KyAssess {

Report::Report(OneAssessment *card, const AssessmentRecord &result, const OneSession &owner,
               AssessmentView &list)
    : QDialog(nullptr)
    , scrollArea(this)
    , bottomBar(this)
    , page(this)
    , assessment(card)
    , record(result)
    , tableFrame(&page)
    , session(owner)
    , view(list)
{
    setObjectName(QStringLiteral("Report"));
}

Report::~Report() = default;

void Report::setup() {}

void Report::pellworthReport() {}

bool Report::writePdf(const QString &)
{
    return false;
}

void Report::slotAccept() {}

void Report::slotReject() {}

void Report::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
}

QFrame *Report::addRow(const QString &, const QString &, const QString &, const QString &, bool)
{
    return nullptr;
}

void Report::placeButtonBox() {}

void Report::detachFromCard() {}

HrvReport::HrvReport(OneAssessment *card, const AssessmentRecord &result, const OneSession &owner,
                     AssessmentView &list)
    : Report(card, result, owner, list)
{
    setObjectName(QStringLiteral("HrvReport"));
}

QString HrvReport::subtitle()
{
    return QString();
}

PrintReportGraph *HrvReport::makePrintReportGraph()
{
    return new HrvPrintReportGraph(this);
}

void HrvReport::setup()
{
    Report::setup();
}

OneMinuteDeepReport::OneMinuteDeepReport(OneAssessment *card, const AssessmentRecord &result,
                                         const OneSession &owner, AssessmentView &list)
    : Report(card, result, owner, list)
{
    setObjectName(QStringLiteral("OneMinuteDeepReport"));
}

QString OneMinuteDeepReport::subtitle()
{
    return tr("HRV Report");
}

PrintReportGraph *OneMinuteDeepReport::makePrintReportGraph()
{
    return new OneMinuteDeepPrintReportGraph(this);
}

void OneMinuteDeepReport::setup()
{
    Report::setup();
}

void OneMinuteDeepReport::pellworthReport() {}

int OneMinuteDeepReport::referenceLevel(double, double, double, double, double, double, double)
{
    return 1;
}

} // namespace KyAssess
