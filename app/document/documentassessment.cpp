// The window's assessment tab: the page it makes and deletes, and what the
// page asks of its window.
#include "document.h"
#include "documentui.h"
#include "kyassessment.h"
#include "progress.h"
#include "progressitems.h"
#include "statusandcontrol.h"
#include "toolbaractions.h"
#include "toolbarui.h"

#include <QGridLayout>
#include <QTimer>

void Document::onAssessment()
{
    KyAssess::KyAssessment *&page = assessmentData.assessment;
    if (!ui)
        return;
    if (page && page->isVisible()) {
        // The tab chosen again: a fresh page, once the page lets the user go.
        if (!page->homeButtonOk())
            return;
        delete page;
        page = nullptr;
        if (statusAndControl)
            statusAndControl->reset();
        assessmentData.lockAssessment(Viewmode::NoAssessmentView);
        QTimer::singleShot(50, this, &Document::on_assessment_triggered);
        return;
    }
    doZidezuz(ZidezuzHidden);
    resetAllGraphs();
    delete m_progress;
    m_progress = nullptr;
    viewmode.setWidget(Viewmode::AssessmentView);
    MyGraphicsScene *scene = new MyGraphicsScene(this, this);
    delete progressScene;
    progressScene = scene;
    ui->top->setParent(invisible);
    delete page;
    page = new KyAssess::KyAssessment(this);
    if (ui->horizontalLayout->indexOf(page) < 0)
        ui->horizontalLayout->addWidget(page, 0, 0);
    page->show();
    if (toolbarActions)
        toolbarActions->setInspectorCanBeShownState(false);
}

bool Document::assessmentMayClose()
{
    KyAssess::KyAssessment *page = assessmentData.assessment;
    return !page || page->homeButtonOk();
}

void Document::assessmentLeave()
{
    // From the event loop: the page that asks is deleted on the way.
    QTimer::singleShot(0, this, &Document::showSessionView);
}

void Document::on_session_triggered()
{
    // The assessment page may refuse to be left while beats are edited: it
    // says so, and the window stays.
    if (viewmode.widget() == Viewmode::AssessmentView && !assessmentMayClose())
        return;
    showSessionView();
}

void Document::showSessionView()
{
    if (toolbarActions && toolbarActions->toolbarUI)
        toolbarActions->toolbarUI->onTabButton(ToolbarUI::SessionTab);
    // Without a current user the toolbar's tab is off; the window goes anyway.
    if (viewmode.widget() != Viewmode::SessionView) {
        viewmode.setWidget(Viewmode::SessionView);
        onViewModeChanged();
    }
}
