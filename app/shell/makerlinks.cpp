/*
 * Supplies the fixed contact and legal texts, and opens links through a replaceable function that
 * falls back to the desktop's handler.
 */
#include "makerlinks.h"

#include <QDesktopServices>

namespace {

// Returned by reference so that setOpener() can assign to it; the local static is built empty on
// first use.
MakerLinks::Opener &opener()
{
    static MakerLinks::Opener installed;
    return installed;
}

} // namespace

namespace MakerLinks {

QString supportEmail()
{
    return QStringLiteral("support@merivo.com");
}

QString supportSite()
{
    return QStringLiteral("https://www.merivo.com/support");
}

QString productsPage()
{
    return QStringLiteral("https://www.merivo.com/products");
}

QString postalAddress()
{
    return QStringLiteral("Merivo Inc.\n1200 Harbor Lane, Suite 4\nSanta Cruz, CA 95060");
}

QString legalNotice()
{
    return QStringLiteral("Copyright \u00a9 2026 Merivo Inc.\nAll rights reserved.");
}

bool open(const QUrl &address)
{
    // An empty std::function tests false; calling it would throw.
    if (opener())
        return opener()(address);
    return QDesktopServices::openUrl(address);
}

void setOpener(Opener installed)
{
    opener() = std::move(installed);
}

} // namespace MakerLinks
