#include "printreportgraph.h"

#include "report.h"

namespace KyAssess {

PrintReportGraph::PrintReportGraph(Report *owner)
    : QWidget(&owner->page)
    , report(owner)
    , session(&owner->session)
{
    setObjectName(QStringLiteral("PrintReportGraph"));
}

PrintReportGraph::~PrintReportGraph() = default;

bool PrintReportGraph::isDrawn(const Merivo::ibi_t &)
{
    return false;
}

void PrintReportGraph::drawVerticalLegend(QPainter &) {}

void PrintReportGraph::drawBottomLegend(QPainter &) {}

void PrintReportGraph::paintEvent(QPaintEvent *) {}

HrvPrintReportGraph::HrvPrintReportGraph(HrvReport *owner)
    : PrintReportGraph(owner)
{
    setObjectName(QStringLiteral("HrvPrintReportGraph"));
}

void HrvPrintReportGraph::drawVerticalLegend(QPainter &painter)
{
    PrintReportGraph::drawVerticalLegend(painter);
}

double HrvPrintReportGraph::ibiToY(Merivo::ibi_t)
{
    return 0;
}

OneMinuteDeepPrintReportGraph::OneMinuteDeepPrintReportGraph(OneMinuteDeepReport *owner)
    : PrintReportGraph(owner)
{
    setObjectName(QStringLiteral("OneMinuteDeepPrintReportGraph"));
}

void OneMinuteDeepPrintReportGraph::drawVerticalLegend(QPainter &painter)
{
    PrintReportGraph::drawVerticalLegend(painter);
}

double OneMinuteDeepPrintReportGraph::ibiToY(Merivo::ibi_t)
{
    return 0;
}

} // namespace KyAssess
