// The window's Print command and what a print job reaches of the window.

#include "documentprint.h"

#include "applicationwindow.h"
#include "document.h"
#include "documentcontroller.h"
#include "printdocument.h"

#include <QPointer>

namespace {

// Answers a print job for as long as the window lives. The guarded pointer turns null once the
// window is destroyed, and the methods then return null or false, or do nothing.
class DocumentPrintHost : public PrintHost
{
public:
    explicit DocumentPrintHost(Document *document)
        : m_document(document)
    {}

    QWidget *printWindow() override { return m_document.data(); }
    UserModel *printUsers() override { return m_document ? m_document->getUserModel() : nullptr; }
    PrimaryTable *printSessionTable() override
    {
        return m_document ? m_document->controller.primaryTable() : nullptr;
    }
    InspectorModel *printInspector() override
    {
        return m_document ? m_document->controller.inspectorModel() : nullptr;
    }
    void loadSessionData(const SessionId &id, SessionData &data, bool filter) override
    {
        // Without a window or an open controller, data stays as the caller passed it in.
        if (m_document && m_document->controller.isOpen())
            m_document->controller.setupSessionData(id, data, filter);
    }
    bool hrvTimeScaleCompressed() override
    {
        return m_document && m_document->controller.compressedHRV();
    }
    // Runs the menu command's own slot, so a toggle from the print job takes the same path as one
    // from the View menu.
    void toggleHrvTimeScale() override
    {
        if (m_document)
            m_document->on_compressHRVTimeScale_triggered();
    }

private:
    QPointer<Document> m_document;
};

} // namespace

std::unique_ptr<PrintHost> documentPrintHost(Document *document)
{
    return std::make_unique<DocumentPrintHost>(document);
}

void Document::on_print_triggered()
{
    ApplicationWindow *application = ApplicationWindow::instance();
    // Made on the heap because the job can outlive this call and even the window. Without an
    // application window it gets null preferences.
    auto *job = new PrintDocument(documentPrintHost(this),
                                  application ? application->preferences() : nullptr,
                                  controller.printSetup());
    job->doPrint();
}
