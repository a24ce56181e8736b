#include "nubo.h"

Nubo::Nubo(DocumentController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("Nubo"));
}

void Nubo::forceSync() {}

void Nubo::onUserChanged(int) {}
