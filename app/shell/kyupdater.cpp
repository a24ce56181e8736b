/*
 * Runs update checks and reports their outcome. Each request builds a KyUpdater, whose start()
 * gives the shared SoftwareUpdater the feed, the running version, the proxy and a new delegate
 * before the check begins. The outcome comes back through that delegate, which logs it and,
 * depending on the result and on who asked, shows a box. A guarded pointer remembers the latest
 * check.
 */
#include "kyupdater.h"

#include "kylog.h"
#include "kymsgbox.h"
#include "kyronaqt.h"
#include "preferencesmodel.h"
#include "productinfo.h"
#include "proxy.h"

#include <QDesktopServices>
#include <QPointer>
#include <QPushButton>

#include <memory>

const QString updaterDelegate::kOpenPageButton = QStringLiteral("Open Download Page");
const QString KyUpdater::kFeedKey = QStringLiteral("updateFeedURL");
const QString KyUpdater::kDefaultFeed =
    QStringLiteral("https://www.merivo.com/kyrona/updates/version.json");

namespace {

// Only touched on the GUI thread.
QPointer<KyUpdater> kyUpdater;
SoftwareUpdater *globalUpdater = nullptr;

} // namespace

updaterDelegate::updaterDelegate(bool userAsked, QObject *parent)
    : UpdaterDelegate(parent)
    , m_userAsked(userAsked)
{}

updaterDelegate::~updaterDelegate()
{
    KY_LOCATED_DEBUG();
}

void updaterDelegate::updaterDidFindValidUpdate(const QString &version, const QUrl &downloadPage)
{
    KY_LOCATED_DEBUG() << "valid update found" << version;
    KyMsgBox box;
    // The three-argument arg() fills its places in one pass, so a version text that itself
    // contains "%3" is shown as it came.
    box.custom(QMessageBox::Information, QString(),
               QStringLiteral("%1 %2 is available; this is version %3.")
                   .arg(ProductInfo::name(), version, kyronaQt::getKyronaVersion()));
    // Keeps markup in the version text from being rendered.
    box.setTextFormat(Qt::PlainText);
    QPushButton *open = box.addButton(kOpenPageButton, QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(open);
    box.exec();
    // exec() has blocked until the box closed; Cancel or Escape leaves without opening the page.
    if (box.clickedButton() == open)
        QDesktopServices::openUrl(downloadPage);
}

void updaterDelegate::updaterDidNotFindUpdate()
{
    KY_LOCATED_DEBUG() << "no update found";
    if (m_userAsked)
        KyMsgBox::information(nullptr, QString(),
                              QStringLiteral("%1 %2 is the newest version.")
                                  .arg(ProductInfo::name(), kyronaQt::getKyronaVersion()));
}

void updaterDelegate::updaterDidAbortWithError(const QString &error)
{
    Ky::error() << "Downloading the update failed:" << error;
    // A check the user asked for says why it found nothing; a scheduled
    // one stays quiet.
    if (m_userAsked)
        KyMsgBox::warning(nullptr, QString(),
                          QStringLiteral("%1 could not check for updates: %2\n\nCheck the "
                                         "network connection and try again later.")
                              .arg(ProductInfo::name(), error));
}

KyUpdater::KyUpdater(bool userAsked)
    : m_userAsked(userAsked)
{}

// Null also once the latest check has been deleted, because QPointer clears itself.
KyUpdater *KyUpdater::current()
{
    return kyUpdater;
}

// Takes ownership through the Qt parent. The comparison lets the current delegate be passed again
// without being deleted; null just removes the old one.
void KyUpdater::setSd(updaterDelegate *delegate)
{
    if (m_sd != delegate)
        delete m_sd;
    m_sd = delegate;
    if (m_sd)
        m_sd->setParent(this);
}

void KyUpdater::start()
{
    setSd(new updaterDelegate(m_userAsked));
    globalUpdater = SoftwareUpdater::sharedUpdater();

    // The settings and the proxy record of the application window, or the
    // stored ones when it is not there.
    kyronaQt *window = kyronaQtInstance();
    // Declared outside the branch so that a store created here lives until the function returns;
    // prefs only borrows it.
    std::unique_ptr<PreferencesModel> ownPrefs;
    PreferencesModel *prefs = window ? window->preferences() : nullptr;
    if (!prefs) {
        ownPrefs = std::make_unique<PreferencesModel>();
        prefs = ownPrefs.get();
    }
    const QVariant stored = prefs->get(kFeedKey);
    // The default applies only when nothing is stored: a stored empty text is still a valid
    // QVariant and is used as it is.
    const QUrl feed(stored.isValid() ? stored.toString() : kDefaultFeed);
    const Proxy proxy = window && window->getProxy() ? *window->getProxy() : Proxy(prefs);
    // The updater is shared, so these values replace those of an earlier check and must be in
    // place before checkForUpdates().
    globalUpdater->setFeedUrl(feed);
    globalUpdater->setCurrentVersion(kyronaQt::getKyronaVersion());
    globalUpdater->setProxy(proxy.networkProxy(feed));
    globalUpdater->setDelegate(m_sd);
    globalUpdater->checkForUpdates();
    KY_LOCATED_DEBUG();
}

void cocoaUpdaterCheckForUpdate(bool userAsked)
{
    auto *next = new KyUpdater(userAsked);
    // The previous check goes once control is back in the event loop: its
    // delegate may be the one whose box is open right now.
    if (kyUpdater)
        kyUpdater->deleteLater();
    // Set before start(), so that current() already names this check if a result arrives during
    // the call.
    kyUpdater = next;
    next->start();
}
