// The Edit menu of the document window: the session in view as text on the
// system clipboard, or the progress page's selection when that page shows.
#include "document.h"
#include "nubo.h"
#include "progress.h"
#include "progressview.h"
#include "sessiondata.h"
#include "sessiontext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void Document::on_cut_triggered()
{
    emit cut();
}

void Document::on_copy_triggered()
{
    if (m_progress && viewmode.widget() == Viewmode::ProgressView)
        m_progress->progressView()->copyClipboard();
    else
        copyToClipboard();
}

void Document::on_paste_triggered()
{
    emit paste();
}

void Document::on_selectAll_triggered()
{
    if (m_progress)
        m_progress->progressView()->selectAll();
}

void Document::copyToClipboard()
{
    if (!viewmode.existingSession())
        return;
    if (controller.cloud() && controller.cloud()->isSyncing())
        return;
    SessionData data;
    controller.setupSessionData(viewmode.sessionId(), data, true);
    auto *mime = new QMimeData;
    mime->setText(sessionClipboardText(data));
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}
