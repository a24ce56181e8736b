#pragma once

#include <QWidget>

namespace KyAssess {

// The assessment page of a document window. So far a bare page that reports
// its lock states to the window (its slot lockAssessment(int)) and may
// always be left.
class KyAssessment : public QWidget
{
    Q_OBJECT
public:
    explicit KyAssessment(QWidget *document);

    // True when the page may be left now.
    bool homeButtonOk() { return true; }

signals:
    void lockAssessment(int state);
};

} // namespace KyAssess
