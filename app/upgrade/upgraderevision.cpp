#include "upgraderevision.h"

UpgradeRevision::UpgradeRevision(DocumentController *controller,
                                 std::tuple<int, int> versionAndRevision)
    : m_controller(controller)
    , m_versionAndRevision(versionAndRevision)
{
    deleteLater();
}
