#pragma once

#include "assessmenttable.h"
#include "assessmentview.h"
#include "coherence/coherencetypes.h"
#include "userclass.h"

#include <QScrollArea>
#include <QVector>
#include <QWidget>

class QResizeEvent;

namespace KyAssess {

class AssessmentHost;

// The assessment tab of a document window: a scroll area holding the list
// view, the assessment tables of the window's database and the lock state
// the page reports to its window.
class KyAssessment : public QWidget
{
    Q_OBJECT
public:
    // What a calculation gives: the SDK's result and the beats it kept.
    struct Computed
    {
        Merivo::Assessment assessment;
        QVector<Merivo::ibi_t> beats;
    };

    explicit KyAssessment(AssessmentHost *host);
    ~KyAssessment() override;

    // False, after telling the user, while beats are being edited.
    bool homeButtonOk();
    // Sets the lock state and sends it from the event loop.
    void setLockState(int state);
    void changeDemographic(int dateOfBirth, UserClass::Gender gender);

    // The single place where beats become an assessment result; the age is
    // clamped to the norm bands' 10 to 90 years.
    static Computed computeAssessment(const Merivo::ibi_t *first, const Merivo::ibi_t *last,
                                      Merivo::ChallengeLevels level,
                                      Merivo::AssessmentIFeelGender gender, int age,
                                      Merivo::AssessmentType type,
                                      Merivo::ApplyCoherenceArtifact policy);

    int lockState = 0;
    QScrollArea scrollArea;
    AssessmentTable table;
    AssessmentView view;
    bool notEditing = true;

signals:
    void lockAssessment(int lockState);

public slots:
    void doLockAssessment();
    // The window's Stop: while a device core runs, what the panel's Stop
    // does; otherwise nothing.
    void on_stop_triggered();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Set while a doLockAssessment is queued; the state last sent.
    bool m_lockQueued = false;
    int m_lockSent = 0;
};

} // namespace KyAssess
