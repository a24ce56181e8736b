#pragma once

#include "coherence/ibi2coherence.h"

#include <QDialog>
#include <QFrame>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class QDialogButtonBox;
class QResizeEvent;

namespace KyAssess {

class AssessmentRecord;
class AssessmentView;
class OneAssessment;
class OneSession;
class PrintReportGraph;

// The printable page of one finished assessment: who was measured and when,
// the beat graph and a table of the measures, saved as a one-page PDF. A
// top-level window; everything it shows is its child.
class Report : public QDialog
{
    Q_OBJECT
public:
    Report(OneAssessment *assessment, const AssessmentRecord &record, const OneSession &session,
           AssessmentView &view);
    ~Report() override;

    virtual QString subtitle() = 0;
    virtual PrintReportGraph *makePrintReportGraph() = 0;
    virtual int numBottomRows() const = 0;
    // Builds and shows the whole window; called once after construction.
    virtual void setup();
    virtual void pellworthReport();

    // Writes the page as one PDF page to `path`, replacing a file there only
    // with a complete one. False, leaving any old file intact, on failure.
    bool writePdf(const QString &path);

    // The maximum number of table rows, heading included.
    static constexpr int kMaxRows = 20;

    QScrollArea scrollArea;
    PrintReportGraph *graph = nullptr;
    QWidget bottomBar;
    QDialogButtonBox *buttonBox = nullptr;
    QWidget page;
    OneAssessment *assessment;
    const AssessmentRecord &record;
    QFrame tableFrame;
    const OneSession &session;
    AssessmentView &view;

public slots:
    void slotAccept();
    void slotReject();

protected:
    void resizeEvent(QResizeEvent *event) override;

    // One row of the measures table: name, value, third column and units;
    // the value is starred when out of range.
    QFrame *addRow(const QString &name, const QString &value, const QString &third,
                   const QString &units, bool inRange = true);
    // The x of the first row (1 or 2 px inside the frame).
    int firstRowX = 2;
    int rowCount = -1;
    QFrame *rows[kMaxRows] = {};

    // The reference limits of the norms version for the record's age; all 0
    // without a database.
    Merivo::AssessmentNormsRow norms(int version) const;
    QPoint cardPosition() const;
    QString cardTitle() const;

private:
    void placeButtonBox();
    // Clears the card's current report when it is this one.
    void detachFromCard();
};

class HrvReport : public Report
{
    Q_OBJECT
public:
    HrvReport(OneAssessment *assessment, const AssessmentRecord &record, const OneSession &session,
              AssessmentView &view);

    QString subtitle() override;
    PrintReportGraph *makePrintReportGraph() override;
    int numBottomRows() const override { return 13; }
    void setup() override;
};

class OneMinuteDeepReport : public Report
{
    Q_OBJECT
public:
    OneMinuteDeepReport(OneAssessment *assessment, const AssessmentRecord &record,
                        const OneSession &session, AssessmentView &view);

    QString subtitle() override;
    PrintReportGraph *makePrintReportGraph() override;
    int numBottomRows() const override { return 7; }
    void setup() override;
    void pellworthReport() override;

    // The reference level of an MHRR against the norms' six thresholds, 1..7.
    static int referenceLevel(double mhrr, const Merivo::AssessmentNormsRow &norms);
};

} // namespace KyAssess
