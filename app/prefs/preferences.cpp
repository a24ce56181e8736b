/*
 * Builds the settings dialog, fits it to the screen's scale and wires its controls to their slots.
 * The constructor notes the current user's id, fills the form, connects the signals, rescales and
 * styles the controls, and last adapts the account box to the kind of user. The order matters,
 * because later steps use two widgets made in code, the log-out button and the password link. The
 * user, the sound player and the proxy are reached through the document or the application window,
 * and each of these lookups can give null.
 */
#include "preferences.h"

#include "applicationwindow.h"
#include "clicklabel.h"
#include "document.h"
#include "documentcontroller.h"
#include "highdpi.h"
#include "kysound.h"
#include "nubo.h"
#include "soundplayer.h"
#include "ui_proxyserver.h"
#include "usermodel.h"
#include "widgetstyle.h"

#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <initializer_list>

namespace {

// One group of the style pass: pixel size, WidgetStyle flags, and whether the
// style comes before the rescale (and labels and plain widgets keep their
// rectangles, since they scale their own).
struct StyleGroup
{
    int size;
    int flags;
    bool styleFirst;
    // The list does not own its elements: their array lives only as long as the temporary group.
    // stylePass therefore builds each group inside the call that uses it; a copy kept for later
    // would point at a dead array.
    std::initializer_list<QWidget *> controls;
};

// Runs one group in list order. A control's class decides whether its rectangle is rescaled here,
// and styleFirst decides whether that happens before or after WidgetStyle.
void styleGroup(const StyleGroup &group)
{
    for (QWidget *control : group.controls) {
        // A null entry is skipped, so a list may name a control that was not created.
        if (!control)
            continue;
        // The meta-object names the nearest class declared with Q_OBJECT, so a subclass without
        // that macro is reported under its base class's name.
        const QString className = QString::fromLatin1(control->metaObject()->className());
        // The program's own widget classes scaled their rectangles already.
        bool rescale = !className.contains(QLatin1String("Ky"));
        if (group.styleFirst) {
            WidgetStyle(control, WidgetStyle::Plain, group.size, QColor(), nullptr, group.flags);
            // The match is on the exact name. A plain QLabel in a style-first group is styled and
            // keeps its rectangle, while a QPushButton in the same group is styled and then
            // rescaled.
            if (className == QLatin1String("QLabel") || className == QLatin1String("QWidget"))
                rescale = false;
            if (rescale)
                KyHiDPI::rescaleGeometry(control, HighDPIEngine::GeometryOnly);
        } else {
            if (rescale)
                KyHiDPI::rescaleGeometry(control, HighDPIEngine::GeometryOnly);
            WidgetStyle(control, WidgetStyle::Plain, group.size, QColor(), nullptr, group.flags);
        }
    }
}

} // namespace

// Within the initializers, settings means the parameter, so proxy can be built from it although
// the member of that name is set later. The proxy is a copy, so edits in this dialog do not touch
// the application's record until they are written back.
Preferences::Preferences(Document *document, PreferencesModel *settings)
    : QDialog(document)
    , proxy(applicationProxy() ? *applicationProxy() : Proxy(settings))
    , settings(settings)
    , document(document)
    , lockLabel(this)
{
    if (document) {
        UserModel *users = document->getUserModel();
        // Only the id is kept, never the index or the record. Without a document the id stays as
        // default-constructed and the service counts as unavailable.
        currentUserId = users->userIdx2userId(users->currentIdx());
        if (Nubo *cloud = document->getDocumentController()->cloud())
            serverAvailable = cloud->serverAvailable();
    }

    // Has to come before anything else that touches form, whose pointers are set here.
    form.setupUi(this);
    // Texts from the cloud service and the user records are never markup.
    form.nubetaStatusLabel->setTextFormat(Qt::PlainText);

    // Made as a sibling of the log-in button, so both use the same coordinates and one can take
    // the other's place. It must exist before doFields, which shows or hides it.
    logOutButton = new QPushButton(tr("Log Out"), form.loginButton->parentWidget());
    logOutButton->hide();

    doFields();
    // Runs before doConnections, so values it puts into the controls do not set off the slots
    // connected there.
    initUI();
    doConnections();
    KyHiDPI::rescaleGeometry(this, HighDPIEngine::GeometryOnly);
    stylePass();

    // Copied only after the style pass, when the log-in button has its final rectangle. This also
    // replaces the geometry the pass gave the log-out button itself.
    logOutButton->setGeometry(form.loginButton->geometry());
    lockLabel.setPixmap(KyPixmap(QStringLiteral(":/kyronaQt/resources/v3/mac/icn-lock-chart")));
    // No layout manages this label, so it takes its size from the picture here; onLoginResult
    // moves it into place when it has to show.
    lockLabel.adjustSize();
    lockLabel.hide();
    form.emailAddressEdit->setEnabled(false);
    form.emailAddressLabel->setEnabled(false);

    // Anyone but a cloud user gets the log-in controls disabled. This block runs after doFields,
    // so its status text replaces the one set there, even the notice that the service is
    // unavailable.
    if (currentUserId.isNull() || currentUserId.kind() != UserId::CloudUser) {
        logOutButton->setEnabled(false);
        form.passwordEdit->setEnabled(false);
        form.passwordLabel->setEnabled(false);
        form.loginButton->setEnabled(false);
        forgotPassword->setEnabled(true);
        // Link interaction goes off and the link colours are reset, but the label stays enabled,
        // so ClickLabel's own press handler still opens the page.
        forgotPassword->setTextInteractionFlags(Qt::NoTextInteraction);
        forgotPassword->setPalette(QPalette());
        form.nubetaStatusLabel->setText(QStringLiteral("Nubeta Status: Not Nubeta Account"));
    }
}

Preferences::~Preferences() = default;

// The finished handler uses the dialog as its context object, so the connection ends with the
// dialog.
Preferences *Preferences::openFor(Document *document, PreferencesModel *settings, bool advanced)
{
    auto *dialog = new Preferences(document, settings);
    dialog->show();
    connect(dialog, &QDialog::finished, dialog, [dialog] {
        dialog->close();
        // Deletion waits for the event loop because finished is emitted from inside the dialog's
        // own code, which still has to return.
        dialog->deleteLater();
    });
    // The zero timer turns the page once control is back in the event loop, after the dialog was
    // shown. It is tied to the dialog and does not fire if that is gone.
    if (advanced)
        QTimer::singleShot(0, dialog, &Preferences::gotoAdvanced);
    return dialog;
}

QUrl Preferences::forgotPasswordUrl()
{
    // The configured site of the cloud pages, as the web window opens them.
    return QUrl(Nubo::currentWebHost() + QStringLiteral("/forgot-password"));
}

UserClass *Preferences::currentUser() const
{
    // With no document or a null id there is nobody to look up, so callers must be ready for null.
    if (!document || currentUserId.isNull())
        return nullptr;
    // The id is turned into an index and then a record on every call. Use the result at once and
    // do not store it, since a change to the user list can free it.
    UserModel *users = document->getUserModel();
    return users->ptrUserAt(users->Uuid2Idx(currentUserId));
}

KySound *Preferences::sound()
{
    ApplicationWindow *app = ApplicationWindow::instance();
    return app ? app->getSound() : nullptr;
}

// Callers that get null fall back to a Proxy built from the settings store.
Proxy *Preferences::applicationProxy()
{
    ApplicationWindow *app = ApplicationWindow::instance();
    return app ? app->getProxy() : nullptr;
}

// Puts the clickable link in place of the form's label and sets the account box to logged in or
// logged out. It needs logOutButton and currentUserId to be set.
void Preferences::doFields()
{
    KyLabel *link = form.forgotPasswordLink;
    forgotPassword = new ClickLabel(link->text(), link->parentWidget());
    // The qualified call goes past any setGeometry of KyLabel, so the rectangle is taken over
    // exactly as the form's label has it.
    forgotPassword->QLabel::setGeometry(link->geometry());
    link->hide();

    const UserClass *user = currentUser();
    form.emailAddressEdit->setText(user ? user->identity().email : QString());

    // A stored cloud token is what counts as logged in; no request is made to the service here.
    if (user && !user->getCloudToken(nullptr).isEmpty()) {
        form.nubetaStatusLabel->setText(tr("Nubeta Status: Connected."));
        form.passwordEdit->setEnabled(false);
        form.passwordLabel->setEnabled(false);
        form.loginButton->hide();
        logOutButton->show();
        forgotPassword->setEnabled(true);
    } else {
        forgotPassword->setEnabled(true);
        form.loginButton->show();
        logOutButton->hide();
    }

    // Comes last so that this notice overrides a "Connected." text set above.
    if (!serverAvailable) {
        form.nubetaBox->setEnabled(false);
        form.nubetaStatusLabel->setText(QStringLiteral("Service Currently Unavailable"));
    }
}

void Preferences::doConnections()
{
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    close->setContext(Qt::WindowShortcut);
    // This is the dialog's own slot without arguments, which hides QDialog's finished(int) signal
    // inside this class.
    connect(close, &QShortcut::activated, this, &Preferences::finished);

    connect(form.enableMultipleDatabases, &QCheckBox::stateChanged, this,
            &Preferences::onEnableMultipleDatabasesChanged);
    connect(form.hidePulse, &QCheckBox::stateChanged, this, &Preferences::onAssessHidePulse);
    connect(form.hideHRVGraphLabels, &QCheckBox::stateChanged, this,
            &Preferences::onAssessHideGraphLabels);
    // The casts give the braced list a single element type, which it needs when the form's buttons
    // are of different subclasses.
    for (QPushButton *button : {static_cast<QPushButton *>(form.lowTonesButton),
                                static_cast<QPushButton *>(form.medTonesButton),
                                static_cast<QPushButton *>(form.hiTonesButton),
                                static_cast<QPushButton *>(form.pt100TonesButton),
                                static_cast<QPushButton *>(form.soundtrackButton)})
        connect(button, &QPushButton::clicked, this, &Preferences::onTonesButton);
    connect(form.buttonBox, &QDialogButtonBox::clicked, this, &Preferences::onButtonBox);
    for (QToolButton *button :
         {static_cast<QToolButton *>(form.testLo), static_cast<QToolButton *>(form.testMedium),
          static_cast<QToolButton *>(form.testHigh), static_cast<QToolButton *>(form.test100)})
        connect(button, &QToolButton::clicked, this, &Preferences::onTestSound);
    connect(form.volume, &QSlider::valueChanged, this, &Preferences::onVolume);
    connect(form.soundtrackVolume, &QSlider::valueChanged, this, &Preferences::onVolume);
    connect(form.testSoundtrack, &QToolButton::clicked, this, &Preferences::onTestSound);
    soundCheck = new SoundCheck(this);
    connect(soundCheck, &SoundCheck::finished, this, &Preferences::onSoundChecked);
    connect(form.checkForUpdatesAtStartup, &QCheckBox::stateChanged, this,
            &Preferences::onUpdateCheckChanged);
    connect(form.sendPulseCheckbox, &QCheckBox::stateChanged, this,
            &Preferences::onSendPulseChanged);
    connect(form.ExternalGamesBox, &QGroupBox::toggled, this, &Preferences::onEnableTCP);
    connect(form.alwaysOpenZidezuz, &QCheckBox::stateChanged, this,
            &Preferences::onAlwaysOpenZidezuz);
    connect(forgotPassword, &QLabel::linkActivated, this, &Preferences::onForgotPassword);
    connect(form.loginButton, &QPushButton::clicked, this, &Preferences::onloginButton);
    connect(logOutButton, &QPushButton::clicked, this, &Preferences::onLogOutButton);
    connect(form.proxyButton, &QPushButton::clicked, this, &Preferences::onProxyButton);

    // Both the document and its cloud service may be missing. Without a document, export is
    // disabled and neither log-in results nor Return in the password field are connected.
    Nubo *cloud = document ? document->getDocumentController()->cloud() : nullptr;
    if (document) {
        connect(form.exportToV2, &QPushButton::clicked, this, &Preferences::exportToV2);
        if (cloud)
            connect(cloud, &Nubo::loginResult, this, &Preferences::onLoginResult);
        connect(form.passwordEdit, &QLineEdit::returnPressed, this, &Preferences::onloginButton);
    } else {
        form.exportToV2->setEnabled(false);
    }
}

// Applies a font size and a scaled rectangle to each listed control. A control added to the form
// needs an entry here to get either from this pass.
void Preferences::stylePass()
{
    Ui::Preferences &f = form;
    // The only style-first group: plain labels and plain widgets in it keep their rectangles.
    styleGroup({13,
                0,
                true,
                {f.MinutesLabel,
                 f.LowLabel,
                 f.MediumLabel,
                 f.HighLabel,
                 f.Point100Label,
                 f.onChangeBox,
                 f.checkForUpdatesAtStartup,
                 f.localLibrary,
                 f.updateCheckDaily,
                 f.updateCheckMonthly,
                 f.updateCheckWeekly,
                 f.tabWidget,
                 f.alwaysOpenZidezuz,
                 f.alwaysPromptNubeta,
                 f.nubetaStatusLabel,
                 f.emailAddressLabel,
                 f.emailAddressEdit,
                 f.passwordLabel,
                 f.passwordEdit,
                 f.forgotPasswordLink,
                 f.loginButton,
                 f.proxyButton,
                 logOutButton,
                 f.tcpPortLabel,
                 f.sendPulseCheckbox,
                 f.DatabasesLabel,
                 f.AssessmentLabel,
                 f.SessionLengthLabel,
                 f.sessionDuration,
                 f.enableMultipleDatabases,
                 f.hideHRVGraphLabels,
                 f.hidePulse,
                 f.AddressLabel,
                 f.CityLabel,
                 f.CompanyLabel,
                 f.HeaderSetupLabel,
                 f.NameLabel,
                 f.PhonesLabel,
                 f.StateLabel,
                 f.state,
                 f.zip,
                 f.country,
                 f.city,
                 f.addr2,
                 f.addr1,
                 f.company,
                 f.name,
                 f.loSoundEnable,
                 f.medSoundEnable,
                 f.hiSoundEnable,
                 f.SoundtrackGroupBox,
                 f.Port,
                 f.ApplicationUpdatesLabel,
                 f.userValue1,
                 f.userValue2,
                 f.userValue3,
                 f.exportToV2}});
    // From here on the groups rescale first and style afterwards, and plain labels are rescaled
    // like the rest.
    styleGroup({12, WidgetStyle::Bold, false, {f.SoundFileLabel, f.PreviewLabel, f.EnableLabel}});
    styleGroup({11,
                0,
                false,
                {f.VolumeSoundtrackLabel, f.PreviewSoundtrackLabel, f.EnableSoundtrackLabel,
                 f.userLabel1, f.userLabel2, f.userLabel3}});
    styleGroup({10,
                0,
                false,
                {f.lowTonesButton, f.hiTonesButton, f.medTonesButton, f.pt100TonesButton,
                 f.soundtrackButton}});
    styleGroup({13,
                0,
                false,
                {f.groupBox_2, f.groupBox_5, f.groupBox_7, f.Assessment, f.CoherenceTonesGroupBox,
                 f.tcpSettings, f.nubetaBox, f.buttonBox, f.testSoundtrack, f.soundtrackEnable,
                 f.soundtrackVolume, f.SoundtrackGroupBox, f.volume, f.ExternalGamesBox}});
}

void Preferences::gotoAdvanced()
{
    // Selected by page widget rather than by index, so reordering the tabs does not break it.
    form.tabWidget->setCurrentWidget(form.advanced);
}
