/*
 * Handles the dialog's cloud log-in and log-out, its proxy server dialog and the start of the XML
 * export. A log-in is only requested here; its outcome comes back through the cloud service's
 * loginResult signal, which updates the status text, the buttons and the lock picture. The proxy
 * dialog edits this dialog's own copy of the proxy record and stores nothing itself. Most steps
 * need a document and do nothing without one.
 */
#include "preferences.h"

#include "clicklabel.h"
#include "document.h"
#include "documentcontroller.h"
#include "exportclass.h"
#include "highdpi.h"
#include "kylog.h"
#include "nubo.h"
#include "ui_proxyserver.h"
#include "usermodel.h"
#include "widgetstyle.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

namespace {

// The mode of the export dialog that writes the XML export.
constexpr int kXmlExport = 16;

} // namespace

// --- cloud account box -------------------------------------------------------------

void Preferences::flipLogInOut()
{
    // The token of the model's current user decides which button shows. With no document it stays
    // empty, which counts as logged out and clears the password field.
    QString token;
    if (document) {
        UserModel &users = document->getDocumentController()->userModel();
        token = users.userAt(users.currentIdx())->getCloudToken(nullptr);
    }
    if (!token.isEmpty()) {
        logOutButton->show();
        form.loginButton->hide();
    } else {
        form.passwordEdit->clear();
        logOutButton->hide();
        form.loginButton->show();
    }
}

void Preferences::onloginButton()
{
    if (!document)
        return;
    DocumentController *controller = document->getDocumentController();
    UserModel &users = controller->userModel();
    UserClass *user = users.ptrUserAt(users.currentIdx());
    // Only cloud accounts can log in, so a local user or an empty selection ends here with a log
    // entry.
    if (!user || user->userId().kind() != UserId::CloudUser) {
        Ky::error() << "Can't Login for No User!";
        return;
    }
    // Copied out before setEmail, because that call may free the record user points to; the id is
    // then used to find it again.
    const UserId id = user->userId();
    const QString email = form.emailAddressEdit->text();
    if (email != user->identity().email)
        users.setEmail(id, email);
    // The list may have been rebuilt by the change of address.
    user = users.ptrUserAt(users.Uuid2Idx(id));
    // The user may no longer be in the list after the change of address.
    if (!user)
        return;
    // Kept in memory for the log-in only; never stored. An empty field
    // leaves the password kept from a converted file.
    if (!form.passwordEdit->text().isEmpty())
        users.setLocalPassword(form.passwordEdit->text(), user);
    // The reply arrives in onLoginResult, so the buttons and status stay as they are for now.
    if (Nubo *cloud = controller->cloud())
        cloud->login(id);
    form.loginButton->setFocus(Qt::OtherFocusReason);
}

void Preferences::onLoginResult(bool ok, int, QString text, bool)
{
    // The text is chosen before flipLogInOut changes which button is hidden. isHidden tells
    // whether the log-in button was explicitly hidden, so a failure is still reported while
    // another tab is in front; when the log-out button has its place, the status stays unchanged.
    if (ok)
        form.nubetaStatusLabel->setText(tr("Nubeta Status: Connected."));
    else if (!form.loginButton->isHidden())
        form.nubetaStatusLabel->setText(tr("Login failed. ") + text);
    flipLogInOut();
    if (document)
        document->getDocumentController()->serviceAvailable(ok);
    const UserClass *user = currentUser();
    // A user who is gone is treated like a read-only one, and both get the lock.
    if (!user || user->isReadOnly()) {
        QLabel *status = form.nubetaStatusLabel;
        // The lock is a child of the dialog while the status label sits deeper in the form, so its
        // corner is mapped to dialog coordinates first. The lock goes to its left, by 20 passed
        // through KyHiDPI and cut to a whole number.
        const QPoint at = status->mapTo(this, QPoint(0, 0));
        lockLabel.move(at.x() - int(double(KyHiDPI(20))), at.y());
        lockLabel.show();
        // Siblings made later or raised could otherwise cover the lock.
        lockLabel.raise();
    } else {
        lockLabel.hide();
    }
}

void Preferences::onLogOutButton()
{
    if (!document)
        return;
    DocumentController *controller = document->getDocumentController();
    UserModel &users = controller->userModel();
    if (Nubo *cloud = controller->cloud())
        cloud->logout(users.userIdx2userId(users.currentIdx()));
    form.nubetaStatusLabel->setText(QStringLiteral("Nubeta Status: Logged out."));
    // doFields disables this field for a user who is already logged in, so it has to be opened
    // again for the next log-in.
    form.passwordEdit->setEnabled(true);
}

void Preferences::onForgotPassword(const QString &)
{
    QDesktopServices::openUrl(forgotPasswordUrl());
}

// --- proxy server dialog -------------------------------------------------------------

QDialog *Preferences::proxyDialog(Ui::ProxyServer **formOut)
{
    // The dialog has no parent, so the caller must delete it as well as the form object.
    auto *dialog = new QDialog(nullptr);
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *f = new Ui::ProxyServer;
    f->setupUi(dialog);
    KyHiDPI::resize(dialog);

    f->manualBox->setEnabled(false);
    // No radio button of the exclusive set may stay checked.
    for (QRadioButton *radio : {f->manual, f->autoDetect, f->noProxy}) {
        // Qt does not let the checked button of an exclusive set be unchecked, so exclusivity is
        // off for the moment of clearing.
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }

    // Overwrites the member copy on each call, so the controls start from the application's record
    // when there is one.
    proxy = applicationProxy() ? *applicationProxy() : Proxy(settings);
    f->passwordBox->setTitle(proxy.password.isEmpty() ? tr("Set Login and Password")
                                                      : tr("Change/Clear Login, Password"));
    switch (proxy.type) {
    case Proxy::NoProxy:
        f->noProxy->setChecked(true);
        break;
    case Proxy::AutoDetect:
        f->autoDetect->setChecked(true);
        break;
    default:
        f->manualBox->setEnabled(true);
        f->manual->setChecked(true);
        // Entry 0 of the list has to be HTTP and entry 1 SOCKS5; onProxyAccepted reads the choice
        // back by the text "HTTP", so a renamed entry would be taken for SOCKS5.
        f->proxyType->setCurrentIndex(proxy.type == Proxy::ManualHttp ? 0 : 1);
        f->address->setText(proxy.address);
        f->port->setText(QString::number(proxy.port));
        f->user->setText(proxy.user);
        f->password->setText(proxy.password);
        // Tests for null, not empty: a user name that is set but empty still enables the login
        // box.
        f->passwordBox->setEnabled(!proxy.user.isNull());
        break;
    }

    *formOut = f;
    QWidget *const scaled[] = {f->autoDetect, f->manual,    f->noProxy, f->buttonBox,
                               f->groupBox,   f->manualBox, f->address, f->passwordBox,
                               f->password,   f->user,      f->port,    f->proxyType};
    for (QWidget *widget : scaled)
        KyHiDPI::rescaleGeometry(widget, HighDPIEngine::GeometryOnly);
    QWidget *const styled[] = {f->autoDetect, f->manual,    f->noProxy,   f->address,
                               f->groupBox,   f->buttonBox, f->manualBox, f->passwordBox,
                               f->password,   f->user,      f->port,      f->proxyType};
    for (QWidget *widget : styled)
        WidgetStyle(widget, WidgetStyle::Plain, 11, QColor(), nullptr, 0);
    return dialog;
}

void Preferences::onProxyButton()
{
    Ui::ProxyServer *f = nullptr;
    QDialog *dialog = proxyDialog(&f);
    // The member takes ownership of the form so that the slots can reach its controls while exec
    // runs. Those controls belong to the dialog and die with the delete below.
    proxyForm.reset(f);
    connect(dialog, &QDialog::accepted, this, &Preferences::onProxyAccepted);
    connect(dialog, &QDialog::rejected, this, &Preferences::onProxyRejected);
    // Listens to clicked, not toggled, so only the user's own choice triggers the slot and the
    // presets made by proxyDialog do not.
    for (QRadioButton *radio : {f->noProxy, f->autoDetect, f->manual})
        connect(radio, &QRadioButton::clicked, this, &Preferences::onProxyEvent);
    dialog->exec();
    disconnect(dialog, &QDialog::accepted, this, &Preferences::onProxyAccepted);
    disconnect(dialog, &QDialog::rejected, this, &Preferences::onProxyRejected);
    delete dialog;
}

void Preferences::onProxyEvent()
{
    if (proxyForm)
        proxyForm->manualBox->setEnabled(proxyForm->manual->isChecked());
}

// Copies the controls into the member proxy while the dialog still exists. The application's
// record is not changed here.
void Preferences::onProxyAccepted()
{
    if (!proxyForm)
        return;
    const Ui::ProxyServer &f = *proxyForm;
    if (f.noProxy->isChecked())
        proxy.type = Proxy::NoProxy;
    else if (f.autoDetect->isChecked())
        proxy.type = Proxy::AutoDetect;
    else if (f.proxyType->currentText() == QLatin1String("HTTP"))
        proxy.type = Proxy::ManualHttp;
    else
        proxy.type = Proxy::ManualSocks5;

    if (f.manual->isChecked()) {
        proxy.address = f.address->text();
        bool number = false;
        const int port = f.port->text().toInt(&number, 10);
        // Text that is not a whole decimal number gives port 0: "8080" is kept as 8080, while
        // "80a" or an empty field becomes 0.
        proxy.port = number ? port : 0;
        proxy.user = f.user->text();
        proxy.password = f.password->text();
    } else {
        // Leaving manual mode discards the address and login, so no old credentials stay in this
        // copy.
        proxy.address = QString();
        proxy.port = 0;
        proxy.user = QString();
        proxy.password = QString();
    }
}

// --- export ----------------------------------------------------------------------------

void Preferences::exportToV2()
{
    if (!document)
        return;
    // It outlives this dialog, which is deleted once it finished, but not the
    // window's database: the window's controller owns it.
    ExportClass *dialog = document->getDocumentController()->onExport(kXmlExport);
    // Closing the export dialog also frees it, and the QPointer then turns null by itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    exportDialog = dialog;
    dialog->show();
    dialog->raise();
    // Ends the settings dialog without going through its OK button; the finished signal this emits
    // lets openFor's handler delete it.
    done(0);
}
