/*
 * Moves values between the preferences dialog's widgets and the settings store, and carries out
 * what follows from a change. initUI() fills the widgets from the settings and the sound player;
 * finished() writes them back, passes on database, e-mail and proxy changes and accepts the
 * dialog. onButtonBox() chooses between storing, reloading and resetting. A reset changes widgets
 * that finished() stores later, except on the sound page, where the player is reset at once.
 * showEvent() records the stored TCP switch so that finished() can tell whether it changed.
 */
#include "preferences.h"

#include "applicationwindow.h"
#include "document.h"
#include "documentcontroller.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "kysound.h"
#include "nubo.h"
#include "prefdefaults.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usermodel.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShowEvent>

namespace {

using P = PrefStrings;

// The print header's line edits with their keys, in the order they are
// stored.
struct PrintField
{
    QLineEdit *edit;
    // Held by reference, so the key has to outlive the table; the tables below live for one
    // function call only.
    const QString &key;
};

// Two proxy records name the same proxy: an automatic one whatever its
// hidden fields hold.
bool sameProxy(const Proxy &a, const Proxy &b)
{
    if (a.type != b.type)
        return false;
    // Two AutoDetect records with ports 80 and 8080 count as equal, so finished() does not apply
    // the proxy again for them. For the other types one differing field is enough.
    return a.type == Proxy::AutoDetect || (a.port == b.port && a.address == b.address &&
                                           a.user == b.user && a.password == b.password);
}

} // namespace

// Runs again when the dialog is rejected, so it has to overwrite edited widgets and not just fill
// fresh ones. Where a key is missing, a widget either gets a default or keeps what it already
// holds, as each block below decides.
void Preferences::initUI()
{
    form.tabWidget->setCurrentIndex(0);
    if (QPushButton *ok = form.buttonBox->button(QDialogButtonBox::Ok))
        ok->setDefault(true);

    // Without a stored duration the spin box keeps its present value.
    const QVariant duration = settings->get(P::SESSION_DURATION);
    if (duration.isValid())
        form.sessionDuration->setValue(duration.toInt());

    // There may be no player; the box is then shown unchecked.
    KySound *player = sound();
    form.onChangeBox->setChecked(player && player->getPlayTonesOnChangeOnlyFlag());

    const QVariant schedule = settings->get(P::UPDATE_CHECK);
    // A missing key means monthly. finished() relies on this: it removes the key for the monthly
    // choice instead of writing it.
    const QString check = schedule.isValid() ? schedule.toString() : P::CHECK_UPDATE_MONTHLY;
    const bool checking = check != P::CHECK_UPDATE_NONE;
    form.checkForUpdatesAtStartup->setChecked(checking);
    // The interval can be chosen only while checking is on, the same rule onUpdateCheckChanged()
    // applies when the user clicks the box.
    for (QRadioButton *radio :
         {form.updateCheckDaily, form.updateCheckWeekly, form.updateCheckMonthly})
        radio->setEnabled(checking);

    // Fills the sound page from the player, not from the settings, and does nothing when there is
    // no player.
    loadSoundControls();

    // The three radio buttons are one exclusive set: checking none of them
    // needs the set opened for a moment.
    if (check == P::CHECK_UPDATE_DAILY) {
        form.updateCheckDaily->setChecked(true);
    } else if (check == P::CHECK_UPDATE_WEEKLY) {
        form.updateCheckWeekly->setChecked(true);
    } else if (check == P::CHECK_UPDATE_MONTHLY) {
        form.updateCheckMonthly->setChecked(true);
    } else {
        for (QRadioButton *radio :
             {form.updateCheckDaily, form.updateCheckWeekly, form.updateCheckMonthly}) {
            // An exclusive group refuses to uncheck its checked button, so each button leaves the
            // group, is cleared and joins it again. This branch also takes any stored text that is
            // none of the three intervals.
            radio->setAutoExclusive(false);
            radio->setChecked(false);
            radio->setAutoExclusive(true);
        }
    }

    // With no stored switch, the box and the three widgets that depend on it stay as they are.
    const QVariant tcp = settings->get(P::ENABLE_TCP);
    if (tcp.isValid()) {
        const bool on = tcp.toBool();
        form.ExternalGamesBox->setChecked(on);
        form.tcpSettings->setEnabled(on);
        form.Port->setEnabled(on);
        form.sendPulseCheckbox->setEnabled(on);
    }

    // A missing key yields an invalid variant, which toBool() turns into false, so this box and
    // the four read the same way below start unchecked.
    form.alwaysOpenZidezuz->setChecked(settings->get(P::ALWAYS_OPEN_ZIDEZUZ).toBool());

    const QVariant port = settings->get(P::TCP_PORT);
    form.Port->setValue(port.isValid() ? port.toInt() : PrefDefaults::kDefaultPort);

    const QVariant pulse = settings->get(P::SEND_PULSE);
    if (pulse.isValid())
        form.sendPulseCheckbox->setChecked(pulse.toBool());
    const QVariant library = settings->get(P::LOCAL_LIBRARY);
    if (library.isValid())
        form.localLibrary->setChecked(library.toBool());

    form.alwaysPromptNubeta->setChecked(settings->get(P::ALWAYS_PROMPT_NUBETA).toBool());
    form.enableMultipleDatabases->setChecked(settings->get(P::ENABLE_MULTIPLE_DATABASES).toBool());
    form.hideHRVGraphLabels->setChecked(settings->get(P::ASSESS_HIDE_GRAPH_LABELS).toBool());
    form.hidePulse->setChecked(settings->get(P::ASSESS_HIDE_PULSE).toBool());

    const PrintField header[] = {
        {form.name, P::PRINT_NAME},   {form.company, P::PRINT_COMPANY},
        {form.addr1, P::PRINT_ADDR1}, {form.addr2, P::PRINT_ADDR2},
        {form.city, P::PRINT_CITY},   {form.state, P::PRINT_STATE},
        {form.zip, P::PRINT_ZIP},     {form.country, P::PRINT_COUNTRY},
    };
    // A missing key yields an empty string, so whatever the edit held is cleared.
    for (const PrintField &field : header)
        field.edit->setText(settings->get(field.key).toString());
    const PrintField captions[] = {
        {form.userLabel1, P::PRINT_LABEL1},
        {form.userLabel2, P::PRINT_LABEL2},
        {form.userLabel3, P::PRINT_LABEL3},
    };
    // Captions differ from the other fields: where nothing is stored the edit keeps its text, so a
    // preset caption is not wiped by an empty string.
    for (const PrintField &field : captions) {
        const QVariant stored = settings->get(field.key);
        if (!stored.isNull())
            field.edit->setText(stored.toString());
    }
    const PrintField values[] = {
        {form.userValue1, P::PRINT_VALUE1},
        {form.userValue2, P::PRINT_VALUE2},
        {form.userValue3, P::PRINT_VALUE3},
    };
    for (const PrintField &field : values)
        field.edit->setText(settings->get(field.key).toString());
}

// Stores the whole dialog, whichever page is open, and then accepts it. The player, the
// application window and the document may each be absent; the steps that need them are then
// skipped and the rest is still stored.
void Preferences::finished()
{
    KySound *player = sound();
    if (player) {
        // One control serves the short tones and is kept under Lo, the type loadSoundControls()
        // reads it back from. The soundtrack has a volume of its own.
        player->setVolume(KySound::Lo, unsigned(form.volume->value()));
        player->setVolume(KySound::Soundtrack, unsigned(form.soundtrackVolume->value()));
        // Ends a soundtrack preview that onTestSound() may have left playing.
        player->stop(KySound::Soundtrack);
    }

    // Must list the same edits and keys as the three tables in initUI(); a field found in only one
    // of the two places would be lost or never shown again.
    const PrintField header[] = {
        {form.name, P::PRINT_NAME},         {form.company, P::PRINT_COMPANY},
        {form.addr1, P::PRINT_ADDR1},       {form.addr2, P::PRINT_ADDR2},
        {form.city, P::PRINT_CITY},         {form.state, P::PRINT_STATE},
        {form.zip, P::PRINT_ZIP},           {form.country, P::PRINT_COUNTRY},
        {form.userLabel1, P::PRINT_LABEL1}, {form.userValue1, P::PRINT_VALUE1},
        {form.userLabel2, P::PRINT_LABEL2}, {form.userValue2, P::PRINT_VALUE2},
        {form.userLabel3, P::PRINT_LABEL3}, {form.userValue3, P::PRINT_VALUE3},
    };
    for (const PrintField &field : header)
        settings->set(field.key, field.edit->text());

    const bool multiple = form.enableMultipleDatabases->isChecked();
    settings->set(P::ENABLE_MULTIPLE_DATABASES, multiple);
    if (ApplicationWindow *app = ApplicationWindow::instance()) {
        // The recent files are cleared before the window hears of the change, so its handler runs
        // with the list already emptied.
        if (!multiple)
            app->clearRecentFiles();
        app->onEnableMultipleDatabasesChanged(multiple);
    }

    settings->set(P::ASSESS_HIDE_PULSE, form.hidePulse->isChecked());
    settings->set(P::ASSESS_HIDE_GRAPH_LABELS, form.hideHRVGraphLabels->isChecked());
    settings->set(P::ALWAYS_PROMPT_NUBETA, form.alwaysPromptNubeta->isChecked());

    storeSounds();

    // Read once, because the value is stored here and compared with the one from showEvent()
    // further down.
    const bool tcp = form.ExternalGamesBox->isChecked();
    settings->set(P::LOCAL_LIBRARY, form.localLibrary->isChecked());
    settings->set(P::ENABLE_TCP, tcp);
    settings->set(P::ALWAYS_OPEN_ZIDEZUZ, form.alwaysOpenZidezuz->isChecked());
    settings->set(P::TCP_PORT, form.Port->value());
    settings->set(P::SEND_PULSE, form.sendPulseCheckbox->isChecked());

    // Compares with the value at the time of showing: switching the box on and off again before OK
    // brings no message.
    if (tcp != tcpEnabledAtShow)
        KyMsgBox::information(nullptr, QString(),
                              tr("Warning: TCP changes take effect after restarting"),
                              QMessageBox::Ok, QMessageBox::Ok);

    // The main box has to be tested first. Disabled radio buttons keep their check mark, so with
    // weekly still marked and the box cleared the stored value must be the one for no checking.
    if (!form.checkForUpdatesAtStartup->isChecked())
        settings->set(P::UPDATE_CHECK, P::CHECK_UPDATE_NONE);
    else if (form.updateCheckDaily->isChecked())
        settings->set(P::UPDATE_CHECK, P::CHECK_UPDATE_DAILY);
    else if (form.updateCheckWeekly->isChecked())
        settings->set(P::UPDATE_CHECK, P::CHECK_UPDATE_WEEKLY);
    else if (form.updateCheckMonthly->isChecked())
        // Absent reads as monthly.
        settings->remove(P::UPDATE_CHECK);

    settings->set(P::PLAY_ONLY_ON_COHERENCE_CHANGE_FLAG, form.onChangeBox->isChecked());
    settings->set(P::SESSION_DURATION, form.sessionDuration->value());

    if (document) {
        UserModel &users = document->getDocumentController()->userModel();
        const int index = users.currentIdx();
        const QString email = form.emailAddressEdit->text();
        // The user model is told only of a real change, so pressing OK with the address untouched
        // sets nothing.
        if (email != users.userAt(index)->identity().email)
            users.setEmail(users.userIdx2userId(index), email);
    }

    // With an application proxy at hand the edited record is compared with that one, otherwise
    // with one built from the settings. In both cases an unchanged proxy is not applied again.
    if (Proxy *stored = applicationProxy()) {
        // The application's record is overwritten before apply() and before the cloud is told, so
        // both steps come after the new values are in place.
        if (!sameProxy(proxy, *stored)) {
            *stored = proxy;
            stored->apply();
            if (document)
                if (Nubo *cloud = document->getDocumentController()->cloud())
                    cloud->setProxy();
        }
    } else if (!sameProxy(proxy, Proxy(settings))) {
        proxy.apply();
    }

    // Comes after the last write in this function, so the sync covers them all, and before the
    // dialog reports its acceptance.
    settings->sync();
    QDialog::accept();
}

// Sorts the buttons by role and not by identity, so the text or language of a button does not
// matter.
void Preferences::onButtonBox(QAbstractButton *button)
{
    switch (form.buttonBox->buttonRole(button)) {
    case QDialogButtonBox::ResetRole:
        onReset();
        break;
    case QDialogButtonBox::RejectRole:
        // Reloads the widgets from the stored values before the dialog goes, since the same
        // widgets would otherwise show the discarded edits at the next opening.
        initUI();
        reject();
        break;
    // Any other role stores the dialog, the accept role of the OK button among them. A button
    // added with a new role would land here too.
    default:
        finished();
        break;
    }
}

// Resets the page in front and leaves the others alone. A page not named here is left unchanged.
void Preferences::onReset()
{
    QWidget *page = form.tabWidget->currentWidget();
    if (page == form.sound) {
        // The player goes first, because resetSound() copies the player's state into the widgets.
        if (KySound *player = sound())
            player->reset();
        resetSound();
    } else if (page == form.print) {
        resetPrint();
    } else if (page == form.general) {
        resetGeneral();
    } else if (page == form.advanced) {
        // Unchecks the TCP box and disables what depends on it by hand, keeping the pair in step
        // as onEnableTCP() does. The port number itself is kept.
        form.ExternalGamesBox->setChecked(false);
        form.tcpSettings->setEnabled(false);
        form.Port->setEnabled(false);
        form.sendPulseCheckbox->setEnabled(false);
        form.alwaysPromptNubeta->setChecked(false);
    }
}

// Changes widgets only; nothing is stored until finished() runs, so rejecting the dialog brings
// back the stored values.
void Preferences::resetGeneral()
{
    form.enableMultipleDatabases->setChecked(false);
    form.hideHRVGraphLabels->setChecked(false);
    form.hidePulse->setChecked(false);
    form.sessionDuration->setValue(60);
    form.checkForUpdatesAtStartup->setChecked(true);
    // The box above is now checked, so the intervals have to be selectable; which of them is
    // marked is not changed here.
    for (QRadioButton *radio :
         {form.updateCheckDaily, form.updateCheckWeekly, form.updateCheckMonthly})
        radio->setEnabled(true);
    form.alwaysOpenZidezuz->setChecked(false);
}

void Preferences::resetPrint()
{
    for (QLineEdit *edit : {form.name, form.company, form.addr1, form.addr2, form.city, form.state,
                            form.zip, form.country})
        edit->clear();
    // The captions go back to translated defaults, while the address block above and the three
    // values below become empty.
    form.userLabel1->setText(tr("Phone"));
    form.userLabel2->setText(tr("Email"));
    form.userLabel3->setText(tr("Fax"));
    for (QLineEdit *edit : {form.userValue1, form.userValue2, form.userValue3})
        edit->clear();
}

void Preferences::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The reference value for the restart message in finished(). It is taken at each showing, so a
    // change stored by an earlier OK is not reported a second time. With no stored switch the
    // member keeps its earlier value.
    const QVariant tcp = settings->get(P::ENABLE_TCP);
    if (tcp.isValid())
        tcpEnabledAtShow = tcp.toBool();
}

void Preferences::closeEvent(QCloseEvent *event)
{
    // A soundtrack preview may be running and would play on after the window has closed.
    if (KySound *player = sound())
        player->stop(KySound::Soundtrack);
    QDialog::closeEvent(event);
}

void Preferences::onEnableTCP(bool on)
{
    // setChecked() signals only a real change, so setting the box to the state it already has
    // starts no loop.
    form.ExternalGamesBox->setChecked(on);
    form.tcpSettings->setEnabled(on);
    form.Port->setEnabled(on);
    form.sendPulseCheckbox->setEnabled(on);
}

void Preferences::onUpdateCheckChanged(int state)
{
    // A partly checked box has no meaning here; it is logged and the radio buttons stay as they
    // are.
    if (state != Qt::Checked && state != Qt::Unchecked) {
        Ky::warn() << "Warning unexpected checkbox state" << state;
        return;
    }
    for (QRadioButton *radio :
         {form.updateCheckDaily, form.updateCheckWeekly, form.updateCheckMonthly})
        radio->setEnabled(state == Qt::Checked);
}

void Preferences::onEnableMultipleDatabasesChanged(int)
{
    // Qt's quit-on-last-window stays off here: the last document window that
    // closes ends the program through its own shut-down path, whatever this
    // box says.
}

void Preferences::onSendPulseChanged(int state)
{
    // Listeners hear of the change at once, while the setting itself is written only by
    // finished().
    emit tcpLogPulseEnabled(state == Qt::Checked);
}

void Preferences::onAssessHidePulse(int)
{
    Ky::debug() << __FILE__ << Q_FUNC_INFO << objectName();
}

void Preferences::onAssessHideGraphLabels(int)
{
    Ky::debug() << __FILE__ << Q_FUNC_INFO << objectName();
}

void Preferences::onAlwaysOpenZidezuz(int state)
{
    // A partly checked state counts as checked.
    form.alwaysOpenZidezuz->setChecked(state != Qt::Unchecked);
}

// Nothing to do while the volume moves: onTestSound() and finished() read the control when they
// need it.
void Preferences::onVolume(int) {}
void Preferences::onExportOptionChanged(int) {}
void Preferences::onTOPsplitterChanged(int) {}
void Preferences::onBLsplitterChanged(int) {}
void Preferences::onBRsplitterChanged(int) {}
void Preferences::onProxyRejected() {}
