#include "reviewsession.h"

namespace KyAssess {

ReviewSession::ReviewSession(OneSession *owner, QWidget *parent)
    : QWidget(parent)
    , session(owner)
{
    setObjectName(QStringLiteral("ReviewSession"));
}

ReviewSession::~ReviewSession() = default;

void ReviewSession::on_Button(QPushButton *) {}

} // namespace KyAssess
