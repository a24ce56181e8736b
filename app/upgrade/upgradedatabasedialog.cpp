#include "upgradedatabasedialog.h"

#include <utility>

namespace {

UpgradeDatabaseDialog::Conversion &installed()
{
    static UpgradeDatabaseDialog::Conversion conversion;
    return conversion;
}

} // namespace

UpgradeDatabaseDialog::UpgradeDatabaseDialog(DocumentController *controller, int version)
    : m_controller(controller)
    , m_version(version)
{}

int UpgradeDatabaseDialog::exec()
{
    // Without a conversion nothing has been converted; the caller checks
    // available() first and never gets here then.
    return installed() ? installed()(m_controller, m_version) : 0;
}

bool UpgradeDatabaseDialog::available()
{
    return bool(installed());
}

void UpgradeDatabaseDialog::install(Conversion conversion)
{
    installed() = std::move(conversion);
}
