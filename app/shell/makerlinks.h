#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The maker's addresses, in one place, and the one way the shell hands a
// link to the desktop (browser, mail program).
namespace MakerLinks {

QString supportEmail();
QString supportSite();
QString productsPage();
// The company name and postal address on three lines.
QString postalAddress();
// The two-line legal notice.
QString legalNotice();

// Hands the address to the desktop; false when nothing could open it.
bool open(const QUrl &address);
// Replaces how addresses are opened (tests refuse or record them); an empty
// opener restores the desktop's.
using Opener = std::function<bool(const QUrl &)>;
void setOpener(Opener opener);

} // namespace MakerLinks
