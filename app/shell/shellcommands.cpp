// The commands that belong to the program rather than to one database:
// the shared menu options, preferences, help, the maker's pages, the support
// e-mail, the content library and the about box.

#include "kyronaqt.h"

#include "document.h"
#include "help.h"
#include "kymsgbox.h"
#include "kyronaprivate.h"
#include "kyronaui.h"
#include "makerlinks.h"
#include "nubo.h"
#include "preferences.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "sensormanager.h"
#include "supportmail.h"
#include "webkitapp.h"

#include <QTimer>

QList<QAction *> kyronaQt::getMenuActions(MenuOptions option)
{
    return m_host.getMenuActions(option);
}

bool kyronaQt::menuEnabled(MenuOptions option)
{
    return m_host.menuEnabled(option);
}

void kyronaQt::setMenuEnabled(MenuOptions option, bool enabled, AllMenuOptions scope)
{
    m_host.setMenuEnabled(option, enabled, scope);
}

void kyronaQt::setMenuText(MenuOptions option, const QString &text, AllMenuOptions scope)
{
    m_host.setMenuText(option, text, scope);
}

QString kyronaQt::getProductName() const
{
    return d->productName;
}

void kyronaQt::on_preferences_triggered()
{
    Document *doc = d->activeDocument;
    const bool replaying = doc && doc->getViewmode()->isReplaying();
    if ((d->sensorManager && d->sensorManager->isRunning()) || replaying) {
        KyMsgBox::information(nullptr, tr("Session Running or Re-playing..."),
                              tr("Cannot edit preferences while session is running or re-playing"),
                              KyMsgBox::Ok);
        return;
    }
    // The dialog works on a window's users and cloud client.
    if (!doc)
        return;
    auto *dialog = new Preferences(doc, prefs);
    d->preferencesDialog = dialog;
    dialog->show();
    connect(dialog, &QDialog::finished, d, &kyronaPrivate::onClosePreferences);
}

void kyronaPrivate::onClosePreferences(int)
{
    auto *dialog = qobject_cast<Preferences *>(sender());
    if (!dialog)
        dialog = preferencesDialog;
    if (!dialog)
        return;
    if (preferencesDialog == dialog)
        preferencesDialog = nullptr;
    dialog->close();
    dialog->deleteLater();
}

void kyronaQt::preferencesAdvanced()
{
    const QPointer<Preferences> before = d->preferencesDialog;
    on_preferences_triggered();
    Preferences *opened = d->preferencesDialog;
    // The page changes once the dialog is shown.
    if (opened && opened != before)
        QTimer::singleShot(0, opened, &Preferences::gotoAdvanced);
}

void kyronaQt::on_help_triggered()
{
    Document *doc = d->activeDocument;
    if (doc && doc->getViewmode()->widget() == Viewmode::AssessmentView)
        openHelp("asmts.html");
    else
        openHelp(nullptr);
}

void kyronaQt::on_supportOnline_triggered()
{
    MakerLinks::open(QUrl(MakerLinks::supportSite()));
}

void kyronaQt::on_moreFromMerivo_triggered()
{
    MakerLinks::open(QUrl(MakerLinks::productsPage()));
}

void kyronaQt::on_email_triggered()
{
    const QString folder = defaultDatabasePath();
    const QString text = SupportMail::requestText(d->deviceDescription.toString(true), folder,
                                                  SupportMail::listFolder(folder));
    const QUrl mail = SupportMail::mailUrl(text);
    if (MakerLinks::open(mail))
        return;
    QDialog *dialog = SupportMail::fallbackDialog(this, SupportMail::fallbackText(mail, text));
    dialog->exec();
    delete dialog;
}

void kyronaQt::on_about_triggered()
{
    d->on_about_triggered();
}

void kyronaQt::on_library(QString page)
{
    if (WebKitApp *library = libraryWebWindow) {
        library->setVisible(!library->isVisible());
        if (library->isVisible())
            library->raise();
        return;
    }
    Document *doc = d->activeDocument;
    Nubo *cloud = doc ? doc->getDocumentController()->cloud() : nullptr;
    const bool local =
        prefs->get(PrefStrings::LOCAL_LIBRARY).toBool() || !cloud || !cloud->serverAvailable();
    const QUrl address(WebKitApp::libraryPath(local, page), QUrl::TolerantMode);
    auto *library = new WebKitApp(nullptr, address, false, false, true);
    libraryWebWindow = library;
    library->addToolbar();
    connect(library, &WebKitApp::closeWebKit, this, &kyronaQt::onCloseWebKit);
    if (doc)
        connect(library, &WebKitApp::closeWebKit, doc, &Document::onCloseWebKit);
    library->show();
    library->raise();
}

void kyronaQt::onCloseWebKit(WebKitApp *)
{
    // The window is still inside its own close handling.
    if (WebKitApp *library = libraryWebWindow) {
        libraryWebWindow = nullptr;
        library->deleteLater();
    }
}

const KyronaMenu *kyronaQt::Host::applicationMenu()
{
    return q->d->ui ? &q->d->ui->kyronaMenu : nullptr;
}

bool kyronaQt::Host::internalTesting() const
{
    return q->internalTesting;
}

void kyronaQt::Host::setInternalTesting(bool on)
{
    q->internalTesting = on;
}
