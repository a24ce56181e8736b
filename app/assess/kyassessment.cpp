/*
 * Bare page widget that passes its lock signal on to the document window, if any.
 */
#include "kyassessment.h"

namespace KyAssess {

KyAssessment::KyAssessment(QWidget *document)
    : QWidget(document)
{
    setObjectName(QStringLiteral("assessment"));
    if (document)
        connect(this, SIGNAL(lockAssessment(int)), document, SLOT(lockAssessment(int)));
}

} // namespace KyAssess
