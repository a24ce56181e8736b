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
#include "windowplacement.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

QList<QAction *> kyronaQt::getMenuActions(MenuOptions option)
{
    // This and the three menu calls below keep no state of their own; m_host does the work.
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
    // Replaying is a state of the active window, a running session one of the sensor manager;
    // either of them blocks the dialog.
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
    // show() returns at once, so the dialog outlives this call. The pointer is remembered until
    // the finished signal brings onClosePreferences(), which drops and deletes it.
    d->preferencesDialog = dialog;
    dialog->show();
    connect(dialog, &QDialog::finished, d, &kyronaPrivate::onClosePreferences);
}

void kyronaPrivate::onClosePreferences(int)
{
    // sender() is the dialog when its finished signal calls this slot. A direct call has no sender
    // and falls back on the remembered dialog.
    auto *dialog = qobject_cast<Preferences *>(sender());
    if (!dialog)
        dialog = preferencesDialog;
    if (!dialog)
        return;
    // Cleared only for the dialog being closed, so that another one remembered meanwhile stays
    // known.
    if (preferencesDialog == dialog)
        preferencesDialog = nullptr;
    dialog->close();
    // Deferred, because the dialog may still be emitting finished; a plain delete would destroy it
    // inside its own signal.
    dialog->deleteLater();
}

void kyronaQt::preferencesAdvanced()
{
    // on_preferences_triggered() may refuse and returns nothing, so the remembered dialog is
    // compared before and after: only a changed, non-null pointer means that this call opened one.
    // The QPointer turns null if the earlier dialog is deleted in between, so a new dialog at the
    // same address still counts as new.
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
    const bool assessment = doc && doc->getViewmode()->widget() == Viewmode::AssessmentView;
    if (openHelp(assessment ? "asmts.html" : nullptr))
        return;
    // openHelp() does not tell why it failed, so the presence of the help folder chooses between
    // the two messages.
    const QString folder = QDir::toNativeSeparators(helpFolder());
    KyMsgBox::warning(doc, QString(),
                      QFileInfo(helpFolder()).isDir()
                          ? tr("Help could not be shown: no web browser answered. The help "
                               "pages are in %1.")
                                .arg(folder)
                          : tr("Help is not installed: the folder %1 is missing. Build or "
                               "install Kyrona again to add it.")
                                .arg(folder));
}

void kyronaQt::on_supportOnline_triggered()
{
    const QUrl site(MakerLinks::supportSite());
    if (!MakerLinks::open(site))
        KyMsgBox::notOpened(activeDocument(), site);
}

void kyronaQt::on_moreFromMerivo_triggered()
{
    const QUrl page(MakerLinks::productsPage());
    if (!MakerLinks::open(page))
        KyMsgBox::notOpened(activeDocument(), page);
}

void kyronaQt::on_email_triggered()
{
    // The text is built once and serves both ways: encoded in the mail URL and, when that cannot
    // be opened, as plain text in the dialog. listFolder() waits for the listing to end, up to its
    // default limit of 60 s.
    const QString folder = defaultDatabasePath();
    const QString text = SupportMail::requestText(d->deviceDescription.toString(true), folder,
                                                  SupportMail::listFolder(folder));
    const QUrl mail = SupportMail::mailUrl(text);
    if (MakerLinks::open(mail))
        return;
    QDialog *dialog = SupportMail::fallbackDialog(this, SupportMail::fallbackText(mail, text));
    dialog->exec();
    // The dialog is a child of this window and would otherwise stay in memory until the window
    // goes.
    delete dialog;
}

void kyronaQt::on_about_triggered()
{
    d->on_about_triggered();
}

void kyronaQt::on_library(QString page)
{
    // One library window serves the whole program. While it exists, the command only shows or
    // hides it; the page counts only when the window is created.
    if (WebKitApp *library = libraryWebWindow) {
        library->setVisible(!library->isVisible());
        if (library->isVisible())
            library->raise();
        return;
    }
    Document *doc = d->activeDocument;
    Nubo *cloud = doc ? doc->getDocumentController()->cloud() : nullptr;
    // The local library is also the fallback without a window, a cloud client or a reachable
    // server. The null test has to stand before serverAvailable(): with no document open, cloud is
    // null and the expression ends there.
    const bool local =
        prefs->get(PrefStrings::LOCAL_LIBRARY).toBool() || !cloud || !cloud->serverAvailable();
    const QUrl address(WebKitApp::libraryPath(local, page), QUrl::TolerantMode);
    auto *library = new WebKitApp(nullptr, address, false, false, true);
    libraryWebWindow = library;
    WindowPlacement::openOver(library, doc);
    library->addToolbar();
    // Connected before the document's slot, so this object's slot runs first. It uses
    // deleteLater(), which keeps the window alive for the document's slot.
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
        // Cleared at once, so that the next library command makes a new window instead of toggling
        // the one about to be deleted.
        libraryWebWindow = nullptr;
        library->deleteLater();
    }
}

const KyronaMenu *kyronaQt::Host::applicationMenu()
{
    // The menu is a part of the Ui object, so it is valid only as long as that object and must not
    // be deleted by the caller.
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
