// The window's handheld transfer: the menu command that runs the transfer
// dialog, and the reload of what shows the stored sessions after each one
// the transfer adds.

#include "document.h"
#include "inspectormodel.h"
#include "kyrona2transfer.h"
#include "progress.h"

void Document::on_syncKyrona2_triggered()
{
    if (m_progress)
        m_progress->reset();
    auto *transfer = new Kyrona2Transfer(this);
    transfer->exec();
    delete transfer;
    controller.forceSync();
}

void Document::updateFromDatabase(PrimaryTable *table)
{
    if (InspectorModel *summaries = controller.inspectorModel())
        summaries->fromDatabase(table);
    if (m_progress)
        m_progress->reset();
}
