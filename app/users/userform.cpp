/*
 * Runs the user dialog as two coupled variables, m_state (what is being done) and m_page (how far
 * it has got). The constructor derives both from the requested mode and starts a connection test;
 * afterTestConnection builds the first page, and buttonHit and the cloud replies move on from
 * there. setupForm redraws the dialog from the two variables, reusing hidden widgets, so a step
 * sets them first and then rebuilds. addUpdateLocal writes the record, after which
 * registerOrUpdateOnCloud may contact the service. The m_awaitingReply flag ties a request to its
 * answer and keeps the main button disabled meanwhile.
 */
#include "userform.h"

#include "clienttable.h"
#include "formatting.h"
#include "highdpi.h"
#include "inspector.h"
#include "kylog.h"
#include "kywidgets.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "progress.h"
#include "userformhost.h"
#include "usermodel.h"
#include "usersettings.h"
#include "widgetstyle.h"

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

namespace {

// The account's full name from the password database's comment field (its
// first comma-separated part), or an empty text: a folder name such as
// "home" is no one's first name.
QString accountFullName()
{
    // The entry lies in storage owned by the C library and may be overwritten by a later lookup,
    // so it is neither freed nor kept. It is null when the account has no entry.
    const passwd *entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_gecos)
        return QString();
    // The field "Ann Lee,Room 4,555" gives "Ann Lee"; a field without a comma is taken whole.
    return QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

// Stands for "not given" inside the date editor, which cannot be empty. A stored 19000101
// therefore reads as no date too, and dateToInt turns this day into 0.
const QDate kNoBirthDate(1900, 1, 1);
const char *const kHeartResource = ":/kyronaQt/resources/heart-dialog-50x42";

// How long the connection test may run before onTimeout offers Cancel. Both intervals are shared
// by the forms of the process and are changed through setIntervals.
int connectionIntervalMs = 3000;
// Delay between pressing Cancel during the test and carrying on without the service.
int abandonIntervalMs = 1;

int px(int value)
{
    // The cast cuts the fraction off instead of rounding: a scaled 33.6 becomes 33.
    return int(double(KyHiDPI(value)));
}

void applyStyle(QWidget *widget, WidgetStyle::LabelType type)
{
    WidgetStyle(widget, type, 0, QColor(), nullptr, 0);
}

QDate dateFromInt(int value)
{
    if (value == 0)
        return kNoBirthDate;
    // Takes the YYYYMMDD digits apart: 19850412 / 10000 is 1985, 198504 % 100 is 4, and 19850412 %
    // 100 is 12. A value that is no calendar day, such as 19850230, falls back to the "not given"
    // date.
    const QDate date(value / 10000, (value / 100) % 100, value % 100);
    return date.isValid() ? date : kNoBirthDate;
}

int dateToInt(const QDate &date)
{
    if (!date.isValid() || date == kNoBirthDate)
        return 0;
    return date.year() * 10000 + date.month() * 100 + date.day();
}

// Every text shown in the form is plain: names, addresses and reply texts
// must not be read as markup.
QLabel *plainLabel(QWidget *parent, const QString &text = QString())
{
    auto *label = new KyLabel(parent);
    // The format is set before the text, so the label never gets to judge whether the text looks
    // like markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

// nuboResult compares a reply's text with this address and leaves such a reply out of the log.
const QString UserForm::kPlaceholderEmail = QStringLiteral("placeholder@example.invalid");

UserFormConstants::KIntro::KIntro()
    : height(px(220))
    , groupHeight(px(63))
    , width(px(480))
    , groupY(px(100))
    , radioX(px(10))
{}

// Sizes and positions in scaled pixels, worked out once when the form is built. Rows have labels
// at x 90 and fields at x 195, 38 apart; the first row starts at y 90 under a subtitle and at y 60
// without one, before scaling.
UserFormConstants::UserFormConstants()
    : connectingHeight(px(80))
    , margin(px(23))
    , bottomGap(px(6))
    , top(px(17))
    , width(px(477))
    , labelX(px(90))
    , firstLabelYSub(px(90))
    , firstLabelY(px(60))
    , pitch(px(38))
    , fieldX(px(195))
    , firstFieldY(px(100))
    , createAccountHeight(px(360))
    , localHeight(px(325))
    , emailHeight(px(140))
    , cloudHeight(px(240))
    , doneHeight(px(120))
{}

// A text field that takes the date editor's place while no date is given, showing the date format
// as a hint. It swaps itself for the editor when it gets the focus and comes back if the editor is
// left without a date. m_editorShown records which of the two is visible.
MyDOB::MyDOB(QString text, QWidget *parent, QDateEdit *editor)
    : QLineEdit(parent)
    , m_editor(editor)
{
    setText(text);
    m_editorShown = editor && editor->date() != kNoBirthDate ? 1 : 0;
    // The application-wide signal is needed because the swap back depends on the focus leaving the
    // editor, an event this widget would not receive itself.
    connect(qApp, &QApplication::focusChanged, this, &MyDOB::focusChanged);
}

// The constructor saw the editor before the user's date was filled in. finalizeUI calls this after
// setUserValues, or the flag would describe the old date.
void MyDOB::syncWithEditor()
{
    m_editorShown = m_editor && m_editor->date() != kNoBirthDate ? 1 : 0;
}

void MyDOB::focusChanged(QWidget *, QWidget *now)
{
    // There is no new focus widget when the application loses the focus; the pair then stays as it
    // is.
    if (!m_editor || !now)
        return;
    if (now == this) {
        if (m_editorShown)
            return;
        // Hiding the focused field can pass the focus on and run this slot again inside the call.
        // The flag is still 0 then, so the nested call changes nothing; it becomes 1 before the
        // editor takes the focus.
        hide();
        m_editor->show();
        m_editorShown = 1;
        m_editor->setFocus();
        return;
    }
    // A child widget of the editor counts as the editor, so moving the focus within it does not
    // end the entry.
    const bool inEditor = now == m_editor || m_editor->isAncestorOf(now);
    // An editor with a real date stays visible. One still at 1 January 1900 gives way to the hint
    // text again.
    if (!inEditor && m_editorShown && m_editor->date() == kNoBirthDate) {
        m_editorShown = 0;
        m_editor->hide();
        show();
    }
}

// Runs while the dialog still exists, since members go before the base class. A deleted child
// takes itself off its parent's list, so the dialog does not delete it a second time.
UserForm::Form::~Form()
{
    // The message label is a child of the message group and goes first; its tracked pointer is
    // null if it is already gone.
    delete messageLabel.data();
    delete messageGroup.data();
    delete introGroup.data();
    delete title.data();
    delete subtitle.data();
    // The list holds plain copies of the pointers, taken before the first delete. This works
    // because these widgets are children of the form and not of one another; a nested one would be
    // deleted twice.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             emailLabel, passwordLabel, firstNameLabel, lastNameLabel, dobLabel, genderLabel, email,
             password, firstName, lastName, dobEdit, dob, gender})
        delete widget;
}

// Hides the rows instead of deleting them, so the next page can reuse the widgets with their text.
// A hidden field thus still holds old input, which is why readers go through onPage or fieldText.
void UserForm::Form::reset()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{
             emailLabel, passwordLabel, firstNameLabel, lastNameLabel, dobLabel, genderLabel, email,
             password, firstName, lastName, dobEdit, dob, gender, introGroup}) {
        // Rows are created when a page first needs them, so some pointers are still null here.
        if (widget)
            widget->hide();
    }
}

// Changes the values for the process, not for one form. The connection interval is read when a
// form is constructed, the other one when Cancel is pressed during the test.
void UserForm::setIntervals(int connectionMs, int abandonMs)
{
    connectionIntervalMs = connectionMs;
    abandonIntervalMs = abandonMs;
}

UserForm::UserForm(UserFormHost *host, UserId id, Mode mode)
    : QDialog(host->windowWidget())
    , m_host(host)
    , m_userModel(host->getUserModel())
    , m_clientTable(host->formClients())
    , m_cloud(host->formCloud())
    , m_userId(id)
    , m_mode(mode)
{
    // m_formUser names the record that formUser() looks up. m_userId starts out equal but takes
    // the account's id after a successful cloud reply.
    if (!id.isNull())
        m_formUser = id;

    if (Progress *progress = host->progress()) {
        if (ProgressView *view = progress->progressView())
            view->unSelectAll();
    }

    PreferencesModel *settings = UserSettings::store();
    // Without an existing user, the cloud steps are offered only if the preference asks for them.
    // If it is off, or there is no settings store, the requested mode is replaced by the plain
    // local form.
    if (id.isNull() && !(settings && settings->get(PrefStrings::ALWAYS_PROMPT_NUBETA).toBool()))
        m_mode = LocalProfile;

    // ConnectingPage is a holding place that afterTestConnection turns into FormPage. A page set
    // to something else here, such as EmailPage, survives a successful test; a failed test
    // replaces both state and page.
    switch (m_mode) {
    case Automatic:
        m_state = Intro;
        m_page = ConnectingPage;
        // An existing local user is offered an account if the server is available and so stays at
        // Intro. A cloud user, or a local one without the server, goes straight to the update
        // form.
        if (!id.isNull() && !(id.kind() == UserId::LocalUser && m_cloud->serverAvailable())) {
            m_state = Update;
            m_page = FormPage;
        }
        break;
    case LocalProfile:
        m_state = NewLocal;
        m_page = ConnectingPage;
        break;
    case CloudLogIn:
        m_state = LogIn;
        m_page = ConnectingPage;
        break;
    case AddCloudAccount:
        m_state = CreateAccount;
        m_page = EmailPage;
        break;
    case SetUpCloudAccount:
        m_state = CloudSetUp;
        m_page = ConnectingPage;
        break;
    }

    // Must come before the first widget is made: setButtons decides by a null buttonBox whether to
    // build the buttons.
    clearUI();
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::CustomizeWindowHint);

    m_form.icon = new QLabel(this);
    m_form.icon->setPixmap(KyPixmap(QString::fromLatin1(kHeartResource)));
    m_form.icon->move(m_constants.margin, m_constants.top);
    m_form.icon->adjustSize();
    m_form.icon->show();

    m_form.title = plainLabel(this, QStringLiteral("Connecting to Nubeta server..."));
    applyStyle(m_form.title, WidgetStyle::Heading14);
    m_form.title->move(m_constants.labelX, m_constants.top);
    m_form.title->adjustSize();

    // Existence and registration replies share a slot that drops them unless this form is waiting.
    // Login replies go to nuboResult directly.
    connect(m_cloud, &Nubo::userExistsResult, this, &UserForm::userExistsResult);
    connect(m_cloud, &Nubo::newUserResult, this, &UserForm::userExistsResult);
    connect(m_cloud, &Nubo::serviceAvailable, this, &UserForm::goodConnection);
    // Queued: the client may answer inside testConnection, before the form
    // is built.
    connect(m_cloud, &Nubo::serviceUnavailable, this, &UserForm::badConnection,
            Qt::QueuedConnection);
    connect(m_cloud, &Nubo::loginResult, this, &UserForm::nuboResult);
    connect(m_cloud, &Nubo::loginLinkResult, this, &UserForm::nuboLinkResult);

    resize(m_constants.intro.width, m_constants.connectingHeight);

    // A server already known to be unavailable is not tested again. The first page then comes from
    // a zero timer, after the constructor has returned.
    if (m_cloud->serverStatus() == Nubo::ServerUnknown || m_cloud->serverAvailable()) {
        m_connectionTimer.setSingleShot(true);
        connect(&m_connectionTimer, &QTimer::timeout, this, &UserForm::onTimeout);
        // Started before the test because the client may answer within testConnection.
        // goodConnection then stops the timer; started afterwards, it would fire on a finished
        // test.
        m_connectionTimer.start(connectionIntervalMs);
        m_cloud->testConnection();
    } else {
        QTimer::singleShot(0, this, &UserForm::afterTestConnection);
    }
}

UserForm::~UserForm() = default;

// Only nulls the pointers and deletes nothing, so it belongs before the widgets are made. Called
// later, it would make setButtons build a second button box beside the first.
void UserForm::clearUI()
{
    m_form.icon = nullptr;
    m_form.buttonBox = nullptr;
    m_form.mainButton = nullptr;
    m_form.secondaryButton = nullptr;
    m_form.cancelButton = nullptr;
    m_form.yesRadio = nullptr;
    m_form.noRadio = nullptr;
    m_form.waitNotice = nullptr;
}

// Looks the record up by id on each call and keeps no pointer to it. Callers must expect null, and
// ask again after saving, since the id and the record may have changed.
UserClass *UserForm::formUser() const
{
    if (m_formUser.isNull())
        return nullptr;
    return m_userModel->ptrUserAt(m_userModel->Uuid2Idx(m_formUser));
}

// Whether the field belongs to the rows of the present page. Existence is not enough, because
// fields of earlier pages stay alive but hidden. The cast only lets the list search for a const
// pointer.
bool UserForm::onPage(const QWidget *field) const
{
    return field && m_rowFields.contains(const_cast<QWidget *>(field));
}

// Gives an empty text for a field that is not on the page, so leftovers in a hidden field do not
// reach a record or a request.
QString UserForm::fieldText(const QLineEdit *field) const
{
    return onPage(field) ? field->text() : QString();
}

// Connection test

void UserForm::goodConnection()
{
    // The service may report itself again later; the first good report is the one that counts.
    if (m_connectionGood)
        return;
    // Set before afterTestConnection, which chooses between the cloud pages and the local form by
    // this flag.
    m_connectionGood = true;
    resize(m_constants.intro.width, m_constants.intro.height);
    afterTestConnection();
}

void UserForm::badConnection()
{
    // This slot is queued, so a failure can arrive after the test was settled. It must not then
    // throw the user back to the local form.
    if (m_testEnded || m_connectionGood)
        return;
    afterTestConnection();
}

// The test goes on after this; the user merely gets a notice and a Cancel button. A good report
// can still arrive and take the form to its first page.
void UserForm::onTimeout()
{
    // Remembered by the cloud client; waitForCloud reads it to decide whether later requests show
    // a waiting notice.
    m_cloud->setSlowNetwork(true);
    m_connectionTimer.stop();
    disconnect(&m_connectionTimer, &QTimer::timeout, this, &UserForm::onTimeout);

    delete m_form.subtitle.data();
    m_form.subtitle =
        plainLabel(this, tr("This is taking a long time. Press cancel to enter a local user."));
    applyStyle(m_form.subtitle, WidgetStyle::Small11);
    m_form.subtitle->adjustSize();
    placeSubtitle();
    m_form.subtitle->show();

    // m_testEnded is still false, so this shows Cancel alone, and resizeForm adds 20 scaled pixels
    // to the present height to make room for the notice.
    setButtons();
    resizeForm();
    placeButtonBox();
    m_form.buttonBox->show();
    connect(m_form.cancelButton, &QPushButton::clicked, this, &UserForm::abandonConnection,
            Qt::UniqueConnection);
}

void UserForm::abandonConnection()
{
    // Cancel abandons only a test still running; afterwards it cancels.
    if (m_testEnded)
        return;
    // Forgets the server status before going on. m_connectionGood is still false, so unless a good
    // report gets in first, afterTestConnection takes the local branch.
    m_cloud->resetServerStatus();
    QTimer::singleShot(abandonIntervalMs, this, &UserForm::afterTestConnection);
}

// The single exit of the connection test, reached by a good or bad report, a skipped test, Cancel,
// or a reply that arrives on the connecting page. It can run more than once, so its steps must
// bear repeating.
void UserForm::afterTestConnection()
{
    m_connectionTimer.stop();
    disconnect(&m_connectionTimer, &QTimer::timeout, this, &UserForm::onTimeout);
    const bool firstEnd = !m_testEnded;
    m_testEnded = true;

    if (m_connectionGood) {
        // A good report after the test had already ended finds the user on the intro or e-mail
        // page; rebuilding would disturb it.
        if (m_state == Intro && m_page != ConnectingPage && !firstEnd)
            return;
        if (m_page == ConnectingPage)
            m_page = FormPage;
    } else {
        // Without the service the requested mode no longer matters: a new user gets the local
        // creation form, an existing one the update form.
        m_state = isNewUser() ? NewLocal : Update;
        m_page = FormPage;
    }

    setupForm();
    if (m_form.subtitle) {
        applyStyle(m_form.subtitle, WidgetStyle::Small11);
        placeSubtitle();
        m_form.subtitle->show();
    }
    m_form.title->show();
    m_form.buttonBox->show();
    // A late service report runs this again: each press must reach the
    // handler once.
    for (QPushButton *button : {m_form.mainButton, m_form.secondaryButton, m_form.cancelButton})
        connect(button, &QPushButton::clicked, this, &UserForm::buttonHit, Qt::UniqueConnection);
    placeButtonBox();
}

// Page building

void UserForm::doSetupForm()
{
    // Target of the zero timers in buttonHit. The page is rebuilt after the click handler has
    // returned, from whatever state and page hold by then.
    setupForm();
}

// Redraws the dialog for the present m_state and m_page. The order matters: the title decides
// where the rows start, the new size decides where the buttons go, and m_rowFields must be set
// before onPage is asked.
void UserForm::setupForm()
{
    m_form.reset();
    // On the done page the user just handled becomes the current one in the model.
    if (m_page == DonePage) {
        if (UserClass *user = formUser())
            m_userModel->setCurrentIdx(m_userModel->Uuid2Idx(user->userId()));
    }
    setTitle();
    setButtons();
    resizeForm();

    // Rebuilding the same page, as after a refused entry, must keep what was typed. The rows are
    // filled from the record only when state or page has changed since the last build.
    const bool samePage = m_rowsBuilt && m_builtState == m_state && m_builtPage == m_page;
    QList<QWidget *> labels;
    QList<QWidget *> fields;
    m_emailLast = false;
    m_fillRows = !samePage;
    if (m_page == EmailPage) {
        addEmail(labels, fields);
    } else if (m_page == FormPage) {
        switch (m_state) {
        case Intro:
            setupIntroRadioButtons();
            break;
        case NewLocal:
        case Update:
            addLocal(labels, fields);
            break;
        case CreateAccount:
            addLocal(labels, fields);
            addPassword(labels, fields);
            break;
        case CloudSetUp:
        case LinkToProfile:
        case LinkToDevice:
        case LogIn:
            addEmail(labels, fields);
            addPassword(labels, fields);
            break;
        }
    }
    // From here on onPage and fieldText answer for the new page; setUserValues below depends on
    // it.
    m_rowFields = fields;
    addRequiredAsterisks();
    if (m_page == FormPage && !samePage)
        setUserValues();
    finalizeUI(labels, fields);

    // Recorded after the rows are filled, so the next call compares with what is really on screen.
    m_rowsBuilt = true;
    m_builtState = m_state;
    m_builtPage = m_page;
    // A message set by the press or reply that led here stays with the page.
    if (m_form.messageGroup)
        setMessage(m_messageText);
}

// Chooses the texts by page and state and replaces both labels. The connecting title and the
// slow-network notice are the same two labels and vanish here.
void UserForm::setTitle()
{
    QString title;
    QString subtitle;
    const QString setUpSubtitle =
        QStringLiteral("Creating a Nubeta account allows you to connect your session data,\n"
                       "progress, and achievements across multiple devices.");
    if (m_page == EmailPage) {
        title = QStringLiteral("Log in or create a Nubeta Account");
    } else if (m_page == DonePage) {
        switch (m_state) {
        case NewLocal:
            title = QStringLiteral("Your user profile has been successfully created");
            break;
        case CloudSetUp:
            title = QStringLiteral("Your Nubeta account has been successfully\ncreated and linked "
                                   "with your desktop user profile.");
            break;
        case LinkToProfile:
            title = QStringLiteral("Your Nubeta account has been successfully\nlinked with your "
                                   "desktop user profile.");
            break;
        case LinkToDevice:
            title = QStringLiteral(
                "Your Nubeta account has been successfully\nlinked with this device.");
            break;
        case CreateAccount:
            title = QStringLiteral("Your user profile has been successfully created and\nlinked "
                                   "with your Nubeta account.");
            break;
        case Update:
            title = m_userId.kind() == UserId::CloudUser
                        ? QStringLiteral("Your Nubeta and local accounts have been\nsuccessfully "
                                         "updated.")
                        : QStringLiteral("Your user profile has been successfully updated");
            break;
        case Intro:
        case LogIn:
            break;
        }
    } else {
        switch (m_state) {
        case Intro:
            title = QStringLiteral("Would you like to set up a Nubeta \naccount for this user?");
            subtitle = QStringLiteral(
                "Connecting Nubeta to your user profile allows you to maintain your\nsession data, "
                "progress, and achievements across multiple devices.");
            break;
        case NewLocal:
            title = QStringLiteral(
                "To create your user profile, please fill in the required*\ninformation:");
            subtitle = QStringLiteral("Date of Birth, email Address, and Gender are optional.");
            break;
        case CloudSetUp:
            title = QStringLiteral("Would you like to set up Nubeta?");
            subtitle = setUpSubtitle;
            break;
        case LinkToProfile:
        case LinkToDevice:
            title = QStringLiteral("Link to your Nubeta account.\n");
            subtitle = QStringLiteral("Downloading your account information from Nubeta.");
            break;
        case CreateAccount:
            title = QStringLiteral("Create new Nubeta account.\n");
            break;
        case Update:
            title = QStringLiteral("Update your user profile.");
            // A cloud user is sent to the web address for e-mail and password because finalizeUI
            // disables the e-mail field for this case.
            if (m_userId.kind() == UserId::CloudUser)
                subtitle = QStringLiteral("Nubeta users can edit email and\npassword at ") +
                           Nubo::kCloudWebAddress;
            break;
        case LogIn:
            title = QStringLiteral("To set up or connect your existing Nubeta\naccount, please "
                                   "fill in the required* information.");
            subtitle = setUpSubtitle;
            break;
        }
    }

    // Deleting through the tracked pointers clears them, so without a new subtitle m_form.subtitle
    // stays null. finalizeUI reads that to start the rows higher.
    delete m_form.title.data();
    delete m_form.subtitle.data();
    m_form.title = plainLabel(this, title);
    applyStyle(m_form.title, WidgetStyle::Heading14);
    m_form.title->move(m_constants.labelX, m_constants.top);
    m_form.title->adjustSize();
    m_form.title->show();
    if (!subtitle.isEmpty()) {
        m_form.subtitle = plainLabel(this, subtitle);
        applyStyle(m_form.subtitle, WidgetStyle::Small11);
        m_form.subtitle->adjustSize();
        placeSubtitle();
        m_form.subtitle->show();
    }
}

void UserForm::placeSubtitle()
{
    // bottom() is the last pixel row inside the title, hence the + 1. Unscaled, a title at y 17
    // with height 40 ends at 56, and the subtitle starts at 56 + 1 + 10 = 67.
    if (m_form.subtitle && m_form.title)
        m_form.subtitle->move(m_constants.labelX, m_form.title->geometry().bottom() + 1 + px(10));
}

// Builds the three buttons on the first call and afterwards only changes their texts and
// visibility. The pointers stay the same for the life of the form, which the comparisons in
// buttonHit and the unique connections rely on.
void UserForm::setButtons()
{
    if (!m_form.buttonBox) {
        m_form.buttonBox = new QDialogButtonBox(this);
        m_form.buttonBox->resize(m_constants.width - 2 * m_constants.margin,
                                 int(1.2 * KyHiDPI::scaled1() * m_form.buttonBox->height()));
        m_form.secondaryButton =
            m_form.buttonBox->addButton(QStringLiteral("&Not Now"), QDialogButtonBox::AcceptRole);
        m_form.mainButton =
            m_form.buttonBox->addButton(QStringLiteral("&Okay"), QDialogButtonBox::YesRole);
        m_form.cancelButton = m_form.buttonBox->addButton(QDialogButtonBox::Cancel);
        // Return belongs to the rows' own handler, never to a default button.
        for (QPushButton *button :
             {m_form.secondaryButton, m_form.mainButton, m_form.cancelButton}) {
            button->setAutoDefault(false);
            button->setDefault(false);
        }
    }

    QString main = QStringLiteral("&Okay");
    bool secondary = false;
    if (m_page == FormPage) {
        switch (m_state) {
        case NewLocal:
        case CreateAccount:
            main = QStringLiteral("&Create Account");
            break;
        case CloudSetUp:
            secondary = true;
            break;
        case LinkToProfile:
        case LinkToDevice:
            main = QStringLiteral("&Link Account");
            break;
        case Update:
            main = QStringLiteral("&Update Account");
            break;
        case LogIn:
            main = QStringLiteral("&Submit");
            break;
        case Intro:
            break;
        }
    }
    m_form.mainButton->setText(main);
    m_form.secondaryButton->setText(QStringLiteral("&Not Now"));
    m_form.secondaryButton->setVisible(secondary);

    // Until the test has ended nothing of the first page is built: the
    // connecting page's buttons stand.
    if (m_page == ConnectingPage || !m_testEnded) {
        m_form.mainButton->hide();
        m_form.cancelButton->show();
        return;
    }
    m_form.mainButton->show();
    // The done page needs nothing but Okay. On the account set-up form "Not Now" takes the place
    // of Cancel and closes without the extra work of reject().
    m_form.cancelButton->setVisible(m_page != DonePage &&
                                    !(m_page == FormPage && m_state == CloudSetUp));
}

void UserForm::resizeForm()
{
    const UserFormConstants &c = m_constants;
    if (m_page == ConnectingPage || !m_testEnded) {
        // Grows from the present height, unlike the fixed sizes below, so each call in this phase
        // adds another 20 scaled pixels.
        resize(c.width, height() + px(20));
        return;
    }
    switch (m_page) {
    case EmailPage:
        resize(c.width, c.emailHeight);
        return;
    case DonePage:
        resize(c.width, c.doneHeight);
        return;
    // The form page has no size of its own; the state picks it below by the number of rows.
    default:
        break;
    }
    switch (m_state) {
    case Intro:
        resize(c.intro.width, c.intro.height);
        break;
    case NewLocal:
    case Update:
        resize(c.width, c.localHeight);
        break;
    case CreateAccount:
        resize(c.width, c.createAccountHeight);
        break;
    case CloudSetUp:
    case LinkToProfile:
    case LinkToDevice:
    case LogIn:
        resize(c.width, c.cloudHeight);
        break;
    }
}

// Measures from the bottom edge and so must follow a resize. Unscaled, a height of 325 and a box
// of 40 give y = 325 - 40 - 6 = 279.
void UserForm::placeButtonBox()
{
    if (m_form.buttonBox)
        m_form.buttonBox->move(m_constants.margin,
                               height() - m_form.buttonBox->height() - m_constants.bottomGap);
}

// Creates the label once and sets its text on each build. That also removes the asterisk added
// last time; otherwise they would pile up.
QLabel *UserForm::rowLabel(QPointer<QLabel> &label, const QString &text)
{
    if (!label)
        label = plainLabel(this);
    label->setText(text);
    return label;
}

// Creates the field once and then returns it with its text intact, so input carries over between
// pages that share a field.
QLineEdit *UserForm::lineField(QPointer<QLineEdit> &field, const QString &name)
{
    if (!field) {
        field = new QLineEdit(this);
        field->setObjectName(name);
    }
    return field;
}

void UserForm::addEmail(QList<QWidget *> &labels, QList<QWidget *> &fields)
{
    labels.append(rowLabel(m_form.emailLabel, QStringLiteral("e-mail Address:")));
    QLineEdit *email = lineField(m_form.email, QStringLiteral("email"));
    // Undoes the read-only mode addPassword may have set on an earlier page that used the same
    // field.
    email->setReadOnly(false);
    fields.append(email);
    // An address remembered from the e-mail page or a reply comes first; the stored one is used
    // when there is none. On a rebuild of the same page the typed text stays.
    if (m_fillRows) {
        if (m_formEmail.isEmpty()) {
            if (const UserClass *user = formUser())
                m_formEmail = user->identity().email;
        }
        email->setText(m_formEmail);
    }
    email->setFocus();
}

// Adds the profile rows. Labels and fields must be appended in pairs, because finalizeUI matches
// them by index.
void UserForm::addLocal(QList<QWidget *> &labels, QList<QWidget *> &fields)
{
    // The address is optional for a new local user and for updating one, so it goes last there; in
    // the remaining cases it leads.
    m_emailLast =
        m_state == NewLocal || (m_state == Update && m_userId.kind() == UserId::LocalUser);
    if (!m_emailLast)
        addEmail(labels, fields);

    labels.append(rowLabel(m_form.firstNameLabel, QStringLiteral("First Name:")));
    fields.append(lineField(m_form.firstName, QStringLiteral("firstName")));
    labels.append(rowLabel(m_form.lastNameLabel, QStringLiteral("Last Name:")));
    fields.append(lineField(m_form.lastName, QStringLiteral("lastName")));

    labels.append(rowLabel(m_form.dobLabel, QStringLiteral("Date of Birth:")));
    // The editor is not added to the fields, as it shares the row of the hint field. finalizeUI
    // therefore has to place, style and tab-link it separately.
    if (!m_form.dobEdit) {
        m_form.dobEdit = new QDateEdit(kNoBirthDate, this);
        m_form.dobEdit->setObjectName(QStringLiteral("dob_edit"));
        m_form.dobEdit->setCalendarPopup(false);
        const QByteArray format = qtDateFormat().toUtf8();
        m_form.dobEdit->setDisplayFormat(
            QCoreApplication::translate("UserInfoClass", format.constData()));
    }
    if (!m_form.dob) {
        // Needs the editor to exist already, since it keeps the pointer to it.
        m_form.dob = new MyDOB(dateFormatString(), this, m_form.dobEdit);
        m_form.dob->setObjectName(QStringLiteral("dob_mdy"));
        // The field shows only the format hint; the date itself is entered in the editor that
        // replaces it on focus.
        m_form.dob->setReadOnly(true);
    }
    fields.append(m_form.dob);

    labels.append(rowLabel(m_form.genderLabel, QStringLiteral("Gender:")));
    if (!m_form.gender) {
        m_form.gender = new QComboBox(this);
        m_form.gender->setObjectName(QStringLiteral("gender"));
        // setGender and ui2Gender find the entries by these exact texts, so a changed text must be
        // changed there too.
        m_form.gender->addItems(
            {QStringLiteral("Select"), QStringLiteral("Female"), QStringLiteral("Male")});
    }
    fields.append(m_form.gender);

    if (m_emailLast)
        addEmail(labels, fields);
}

void UserForm::addPassword(QList<QWidget *> &labels, QList<QWidget *> &fields)
{
    labels.append(rowLabel(m_form.passwordLabel, tr("Password:")));
    QLineEdit *password = lineField(m_form.password, QStringLiteral("password"));
    // Shows the characters while they are typed and masks them once editing ends.
    password->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    fields.append(password);
    // The address was entered on the e-mail page; a log-in has no such page
    // and takes it here.
    if (m_form.email)
        m_form.email->setReadOnly(m_state != LogIn);
}

// The group is built once, so the choice survives a rebuild. Its width comes from the dialog,
// which resizeForm has already set.
void UserForm::setupIntroRadioButtons()
{
    if (!m_form.introGroup) {
        m_form.introGroup = new QGroupBox(this);
        applyStyle(m_form.introGroup, WidgetStyle::Plain);
        m_form.yesRadio =
            new QRadioButton(tr("&Yes, set up Nubeta with my profile."), m_form.introGroup);
        m_form.noRadio = new QRadioButton(tr("&No, not at this time."), m_form.introGroup);
        m_form.yesRadio->move(m_constants.intro.radioX, px(10));
        m_form.noRadio->move(m_constants.intro.radioX, px(33));
        for (QRadioButton *radio : {m_form.yesRadio, m_form.noRadio}) {
            applyStyle(radio, WidgetStyle::Body13);
            radio->adjustSize();
        }
        m_form.yesRadio->setChecked(true);
    }
    m_form.introGroup->setGeometry(m_constants.labelX, m_constants.intro.groupY,
                                   width() - px(24) - m_constants.labelX,
                                   m_constants.intro.groupHeight);
    // A disabled "Yes" may still be checked, so buttonHit asks for the server again before
    // following it.
    m_form.yesRadio->setEnabled(m_cloud->serverAvailable());
    m_form.introGroup->show();
}

// Appends to the label text and therefore depends on rowLabel having just reset it.
void UserForm::addRequiredAsterisks()
{
    if (m_page != FormPage)
        return;
    QList<QLabel *> required;
    switch (m_state) {
    case NewLocal:
    case Update:
        required = {m_form.firstNameLabel};
        break;
    case CreateAccount:
        required = {m_form.emailLabel, m_form.passwordLabel, m_form.firstNameLabel};
        break;
    case CloudSetUp:
    case LinkToProfile:
    case LinkToDevice:
        required = {m_form.emailLabel, m_form.passwordLabel};
        break;
    case LogIn:
    case Intro:
        break;
    }
    for (QLabel *label : required) {
        if (label)
            label->setText(label->text() + QLatin1Char('*'));
    }
}

void UserForm::setGender(int gender)
{
    switch (gender) {
    case UserClass::Female:
        m_form.gender->setCurrentText(QStringLiteral("Female"));
        break;
    case UserClass::Male:
        m_form.gender->setCurrentText(QStringLiteral("Male"));
        break;
    case UserClass::GenderNotGiven:
        m_form.gender->setCurrentText(QStringLiteral("Select"));
        break;
    // An unknown stored value leaves the present selection as it is.
    default:
        break;
    }
}

int UserForm::ui2Gender() const
{
    // A page without the box counts as "not given"; addUpdateLocal does not copy that into the
    // record, because it takes the gender only from pages with profile rows.
    if (!onPage(m_form.gender))
        return UserClass::GenderNotGiven;
    const QString text = m_form.gender->currentText();
    if (text == QLatin1String("Male"))
        return UserClass::Male;
    if (text == QLatin1String("Female"))
        return UserClass::Female;
    return UserClass::GenderNotGiven;
}

int UserForm::formDateOfBirth() const
{
    // The page is checked through the hint field, since the editor is not among the row fields,
    // but the date comes from the editor, whichever of the two is visible.
    return onPage(m_form.dob) ? dateToInt(m_form.dobEdit->date()) : 0;
}

// Fills a newly shown page from the record. It must run before finalizeUI, which decides by the
// date set here whether the editor or the hint is shown.
void UserForm::setUserValues()
{
    if (isNewUser()) {
        // For a new user the account's full name is a suggestion in the first name field; the
        // other rows keep what they hold.
        if (onPage(m_form.firstName))
            m_form.firstName->setText(accountFullName());
        return;
    }
    const UserClass *user = formUser();
    if (!user)
        return;
    const UserClass::ConstMembers &identity = user->identity();
    // addEmail has already filled the field. A remembered address is kept when the record has
    // none, and the stored one goes in only where the field is empty.
    if (onPage(m_form.email)) {
        if (!m_formEmail.isEmpty() && identity.email.isEmpty())
            m_form.email->setText(m_formEmail);
        else if (m_form.email->text().isEmpty())
            m_form.email->setText(identity.email);
    }
    if (onPage(m_form.password))
        m_form.password->setText(user->localPassword());
    // The first name stands for the whole profile: addLocal adds these rows together, so the
    // others exist too.
    if (onPage(m_form.firstName)) {
        m_form.firstName->setText(identity.firstName);
        m_form.lastName->setText(identity.lastName);
        m_form.dobEdit->setDate(dateFromInt(identity.dateOfBirth));
        setGender(identity.sex);
    }
}

// Shows, enables, places, styles and links the rows. Enabling everything comes first, so the later
// exceptions for the e-mail field and a pending request are not undone.
void UserForm::finalizeUI(const QList<QWidget *> &labels, const QList<QWidget *> &fields)
{
    for (QWidget *widget : labels + fields) {
        widget->show();
        widget->setEnabled(true);
    }
    applyStyle(m_form.title, WidgetStyle::Heading14);
    applyStyle(m_form.buttonBox, WidgetStyle::Body13);

    // The intro, done and connecting pages have no rows, and first() must not be called on an
    // empty list.
    if (!(m_page == FormPage && m_state == Intro) && !labels.isEmpty()) {
        const UserFormConstants &c = m_constants;
        QWidget *firstField = fields.first();
        // Sets the size the other fields copy, 477 - 23 - 195 = 259 wide before scaling. The y is
        // provisional: the loop moves the field level with its label.
        firstField->setGeometry(c.fieldX, c.firstFieldY, c.width - c.margin - c.fieldX, px(23));
        labels.first()->move(c.labelX, m_form.subtitle ? c.firstLabelYSub : c.firstLabelY);
        for (int i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                fields.at(i)->resize(fields.at(i - 1)->size());
                // With a subtitle the labels sit at 90, 128, 166 and so on before scaling, without
                // one at 60, 98, 136.
                labels.at(i)->move(c.labelX, labels.at(i - 1)->y() + c.pitch);
            }
            fields.at(i)->move(c.fieldX, labels.at(i)->y());
        }

        if (onPage(m_form.dob)) {
            // Laid exactly over the hint field, so the swap on focus does not shift the row. One
            // of the two is visible: the editor if there is a date, the hint if not.
            m_form.dobEdit->setGeometry(m_form.dob->geometry());
            m_form.dobEdit->hide();
            m_form.dob->syncWithEditor();
            if (m_form.dobEdit->date() != kNoBirthDate) {
                m_form.dobEdit->show();
                m_form.dob->hide();
            }
        }

        for (QWidget *widget : labels + fields)
            applyStyle(widget, WidgetStyle::Body13);
        if (onPage(m_form.dob))
            applyStyle(m_form.dobEdit, WidgetStyle::Body13);
        for (QWidget *label : labels) {
            label->adjustSize();
            // adjustSize gives the height for the styled font; the width is then fixed at 195 - 90
            // - 3 = 102 before scaling, ending just short of the fields.
            label->resize(c.fieldX - c.labelX - px(3), label->height());
        }

        QWidget *previous = nullptr;
        for (QWidget *field : fields) {
            // Return acts like the main button, because buttonHit then sees a field as sender and
            // none of the buttons. The fields are reused between pages, so without the unique
            // connection one press would submit several times.
            if (auto *line = qobject_cast<QLineEdit *>(field))
                connect(line, &QLineEdit::returnPressed, this, &UserForm::buttonHit,
                        Qt::UniqueConnection);
            if (previous)
                setTabOrder(previous, field);
            // The date editor is outside the list and would otherwise have no link to the row
            // after it.
            if (previous == m_form.dob)
                setTabOrder(m_form.dobEdit, field);
            previous = field;
        }
    }

    placeButtonBox();
    if (m_page == FormPage && m_state == Update && m_userId.kind() == UserId::CloudUser &&
        m_form.email)
        m_form.email->setEnabled(false);
    // A page rebuilt while a request is out must come up with its main button disabled again.
    if (m_awaitingReply)
        waitForCloud();
}

// A null text removes the box, while an empty one that is not null would still draw it. The text
// is remembered because setupForm calls this again after a resize, when the box needs a new
// position.
void UserForm::setMessage(QString text)
{
    m_messageText = text;
    if (text.isNull()) {
        delete m_form.messageLabel.data();
        delete m_form.messageGroup.data();
        return;
    }
    const UserFormConstants &c = m_constants;
    if (!m_form.messageGroup)
        m_form.messageGroup = new QGroupBox(this);
    // Starts 60 above the bottom edge and ends 6 above it, so it is 54 high before scaling, to the
    // left of the field column.
    const int top = height() - px(60);
    const int bottom = height() - c.bottomGap;
    m_form.messageGroup->setGeometry(c.margin, top, (c.fieldX - c.margin) - int(KyHiDPI::scaled4()),
                                     bottom - top);
    delete m_form.messageLabel.data();
    m_form.messageLabel = plainLabel(m_form.messageGroup, text);
    applyStyle(m_form.messageLabel, WidgetStyle::Body13);
    m_form.messageLabel->move(px(7), px(5));
    m_form.messageLabel->adjustSize();
    m_form.messageLabel->show();
    m_form.messageGroup->show();
}

// Buttons and steps

void UserForm::buttonHit()
{
    // May be a button or the text field in which Return was pressed. The comparisons test it for
    // null as well, so a missing sender cannot match a missing button.
    QObject *from = sender();
    // Cleared before the checks, so what stands afterwards belongs to this press.
    setMessage(QString());

    if (m_page == DonePage) {
        done(0);
        return;
    }
    if (from && from == m_form.cancelButton) {
        reject();
        return;
    }
    if (m_page == FormPage && m_state == CloudSetUp && from && from == m_form.secondaryButton) {
        done(0);
        return;
    }

    if (m_page == EmailPage) {
        // A cloud user already in the list goes straight to the update form and the service is not
        // asked. Another valid address is looked up there, and the state stays as it is until the
        // reply. An empty one just redraws the page.
        const QString email = m_form.email ? m_form.email->text() : QString();
        const UserClass *known = email.isEmpty() ? nullptr : m_userModel->email2User(email);
        if (known && known->userId().kind() == UserId::CloudUser) {
            m_formEmail = email;
            m_formUser = known->userId();
            m_userId = known->userId();
            m_state = Update;
            m_page = FormPage;
            m_host->formAddingNewUser(0);
        } else if (!email.isEmpty()) {
            if (!validEmail(email)) {
                setMessage(QStringLiteral("Invalid email."));
                return;
            }
            m_formEmail = email;
            // Set before the request, because userExistsResult drops a reply that arrives while
            // the flag is off, even one given within the call.
            m_awaitingReply = true;
            m_cloud->userExists(m_formEmail);
        }
        QTimer::singleShot(0, this, &UserForm::doSetupForm);
        return;
    }

    switch (m_state) {
    case NewLocal:
    case CloudSetUp:
    case CreateAccount:
    case Update:
        // Does its own page change when it succeeds. When it refuses, the page stays as it is with
        // its message, so no rebuild is scheduled.
        doCreateCloudOrLocal();
        break;
    case LinkToProfile:
    case LinkToDevice:
    case LogIn:
        doLogin();
        // The page is the same, so the input stays; the rebuild disables the main button if a
        // request went out.
        QTimer::singleShot(0, this, &UserForm::doSetupForm);
        break;
    case Intro:
        // "Yes" leads to the e-mail page with the state still Intro; the reply about the address
        // then picks the real one.
        if (m_form.yesRadio && m_form.yesRadio->isChecked() && m_cloud->serverAvailable()) {
            m_page = EmailPage;
        } else {
            m_state = isNewUser() ? NewLocal : Update;
            m_page = FormPage;
        }
        QTimer::singleShot(0, this, &UserForm::doSetupForm);
        break;
    }
}

// Not a silent test: a refusal also sets the message.
bool UserForm::validEmail(QString text)
{
    const QUrl url(QStringLiteral("mailto:") + text, QUrl::TolerantMode);
    bool blank = false;
    for (const QChar c : text)
        blank = blank || c.isSpace();
    if (url.isValid() && text.contains(QLatin1Char('@')) && text.contains(QLatin1Char('.')) &&
        !blank)
        return true;
    setMessage(QStringLiteral("Invalid email address\n\"") + text + QLatin1Char('"'));
    return false;
}

// Not a plain query: the first call after a refused empty entry uses up m_changedOnce and reports
// a change. An extra call added in between would swallow it.
bool UserForm::hasUserChanged(const UserClass *user)
{
    if (m_changedOnce) {
        m_changedOnce = false;
        return true;
    }
    // A page with a password row counts as changed without comparing anything.
    if (onPage(m_form.password))
        return true;
    if (!user)
        return true;
    const UserClass::ConstMembers &identity = user->identity();
    if (m_state == NewLocal || m_state == CreateAccount || m_state == Update) {
        // The stored date goes through dateFromInt, so 0 or an impossible stored day equals an
        // untouched editor and is not taken for a change.
        if (fieldText(m_form.firstName) != identity.firstName ||
            fieldText(m_form.lastName) != identity.lastName ||
            (onPage(m_form.dob) ? m_form.dobEdit->date() : kNoBirthDate) !=
                dateFromInt(identity.dateOfBirth) ||
            ui2Gender() != identity.sex)
            return true;
    }
    return fieldText(m_form.email) != identity.email;
}

// An unchanged existing user passes without a look at the fields. Otherwise one of name, surname
// or address must be filled.
bool UserForm::localSettingsOK()
{
    if (!isNewUser() && !hasUserChanged(formUser()))
        return true;
    if (fieldText(m_form.email).isEmpty() && fieldText(m_form.firstName).isEmpty() &&
        fieldText(m_form.lastName).isEmpty()) {
        setMessage(QStringLiteral("Name or email required"));
        if (!isNewUser())
            m_changedOnce = true;
        return false;
    }
    return true;
}

// Checks what the service needs. A new local user, a record that already has a token, and states
// other than account creation and log-in pass without a look at the fields.
bool UserForm::cloudSettingsOK()
{
    if (m_state == NewLocal)
        return true;
    if (const UserClass *user = formUser()) {
        if (!user->getCloudToken(nullptr).isEmpty())
            return true;
    }
    if (m_state != CreateAccount && m_state != LogIn)
        return true;

    const QString email = fieldText(m_form.email);
    const bool hasPassword = onPage(m_form.password);
    const QString password = fieldText(m_form.password);
    if (email.isEmpty() || (hasPassword && password.isEmpty())) {
        setMessage(QStringLiteral("Email and Password\nRequired for ") + Nubo::kCloudName);
        return false;
    }
    // Five characters are refused, six pass.
    if (hasPassword && password.size() < 6) {
        setMessage(tr("Password must be\nat least 6 characters"));
        return false;
    }
    if (!validEmail(email))
        return false;
    if (const UserClass *holder = m_userModel->email2User(email)) {
        // The user's own address is no conflict. On the second call, from registerOrUpdateOnCloud,
        // m_userId is already the saved record's id, so the record just written does not block
        // itself.
        if (holder->userId() != m_userId) {
            setMessage(QStringLiteral("Email already in use by\n") +
                       holder->getFirstAndLastNameOrEmail(false));
            return false;
        }
    }
    return true;
}

// Checks the page and writes the record to the list or table. False means nothing was saved: with
// a message if something was refused, without one if an existing user was unchanged.
bool UserForm::addUpdateLocal()
{
    // When linking, the data comes from the account reply kept by nuboLinkResult, not from profile
    // rows, so the duplicate checks for typed input are skipped.
    const bool linking = m_state == LinkToProfile || m_state == LinkToDevice;
    const bool newUser = isNewUser();
    if (!newUser && !linking && !hasUserChanged(formUser()))
        return false;

    const QString email = fieldText(m_form.email);
    const QString first = fieldText(m_form.firstName);
    const QString last = fieldText(m_form.lastName);
    if (m_state == NewLocal) {
        if (first.isEmpty() && last.isEmpty() && email.isEmpty()) {
            // Only what the page asks for is named.
            setMessage(onPage(m_form.email) ? tr("Name or Email required,\nuser not added.")
                                            : tr("First Name required,\nuser not added."));
            return false;
        }
        if (newUser && m_clientTable->findUser(first, last, email, UserId())) {
            setMessage(tr("User already exists\nuser not added."));
            return false;
        }
    }
    if (!linking && !email.isEmpty()) {
        const UserId holder = m_clientTable->email2Uuid(email);
        // For a new user any holder of the address blocks it; for an existing one only a different
        // record does.
        if (!holder.isNull() && (newUser || holder != m_formUser)) {
            const bool notAdded = m_state == CreateAccount || (!newUser && m_state == NewLocal);
            setMessage(notAdded ? tr("Email already exists,\nuser not added.")
                                : tr("Email already exists,\nDuplicate not allowed."));
            return false;
        }
    }
    // The cloud check comes first and ends the test if it fails, so its message is the one shown.
    if (!cloudSettingsOK() || !localSettingsOK())
        return false;

    const bool profile = onPage(m_form.firstName);
    const bool hasPassword = onPage(m_form.password);
    auto fillIdentity = [&](UserClass::ConstMembers &identity) {
        identity.email = email;
        // Pages without profile rows leave name, birth date and gender as they were; otherwise
        // setting up an account would blank them.
        if (profile) {
            identity.firstName = first;
            identity.lastName = last;
            identity.dateOfBirth = formDateOfBirth();
            identity.sex = ui2Gender();
        }
    };

    UserId saved;
    if (linking) {
        UserClass::ConstMembers identity = m_account;
        identity.email = email;
        UserClass record(identity, QString(), true, m_accountSettings, m_accountUpdated,
                         m_accountToken, m_accountReadOnly, m_accountLevel, UserClass::CloudSynced,
                         QString(), 0);
        // Linking to the device adds a new record under the account's id. Linking to a profile
        // instead updates the existing one, passing its old id because the new record already
        // carries the account's.
        if (m_state == LinkToDevice) {
            record.setLocalPassword(fieldText(m_form.password));
            if (!m_clientTable->addUser(record)) {
                setMessage(QStringLiteral("Error Adding User"));
                return false;
            }
        } else if (!m_userModel->updateUser(record, m_formUser, false)) {
            setMessage(QStringLiteral("Error Updating user"));
            return false;
        }
        saved = identity.userId;
    } else if (newUser) {
        UserClass::ConstMembers identity;
        fillIdentity(identity);
        // The record needs an id before the service has given one; on a successful reply
        // nuboResult takes the account's id into m_userId.
        identity.userId = UserId::temporaryUserId();
        UserClass record(identity);
        if (hasPassword)
            record.setLocalPassword(fieldText(m_form.password));
        if (!m_clientTable->addUser(record)) {
            setMessage(QStringLiteral("Error Adding User"));
            return false;
        }
        saved = identity.userId;
    } else {
        const UserClass *user = formUser();
        if (!user) {
            setMessage(QStringLiteral("Error Updating user"));
            return false;
        }
        UserClass::ConstMembers identity = user->identity();
        fillIdentity(identity);
        // Starts from the stored record, so what the form does not show, such as settings and the
        // cloud token, is carried over.
        UserClass record(identity, *user);
        if (hasPassword)
            record.setLocalPassword(fieldText(m_form.password));
        if (!m_userModel->updateUser(record, UserId(), true)) {
            setMessage(QStringLiteral("Error Updating user"));
            return false;
        }
        saved = identity.userId;
    }
    storeSavedUser(saved);
    return true;
}

// Points both ids at the saved record, so the cloud calls that follow and formUser() mean the same
// user.
void UserForm::storeSavedUser(const UserId &id)
{
    m_formUser = id;
    m_userId = id;
    // In these states the account is yet to be created or logged in to, so the record starts
    // without a token. doCreateCloudOrLocal then goes by the typed password alone when it looks
    // for credentials.
    if (m_state == NewLocal || m_state == CloudSetUp || m_state == CreateAccount ||
        m_state == LogIn) {
        if (UserClass *user = formUser())
            m_userModel->setCloudToken(QString(), user, false);
    }
    if (Inspector *inspector = m_host->formInspector())
        inspector->setUserId();
}

void UserForm::showDonePage()
{
    m_page = DonePage;
    setupForm();
}

void UserForm::doCreateCloudOrLocal()
{
    // Saving a cloud user is what sends its update, and saving may turn the
    // event loop (the credential store): the form waits from before it.
    const UserClass *before = formUser();
    const bool updateSent = m_state == Update && before &&
                            before->userId().kind() == UserId::CloudUser &&
                            !before->getCloudToken(nullptr).isEmpty() && m_cloud->serverAvailable();
    if (updateSent)
        m_awaitingReply = true;
    if (!addUpdateLocal()) {
        // Nothing was saved, so no update went out. Left set, the flag would make the form accept
        // a reply it did not ask for.
        if (updateSent)
            m_awaitingReply = false;
        return;
    }
    if (updateSent && !m_awaitingReply)
        return; // the reply came while the user was being saved
    // Fetched again: saving may have given the form another id, and the earlier pointer is not to
    // be relied on.
    const UserClass *user = formUser();
    if (!user)
        return;
    const bool credentials =
        !fieldText(m_form.password).isEmpty() || !user->getCloudToken(nullptr).isEmpty();
    // Goes to the service for a new account on a local record, or when there is a password or a
    // token. If the server is unavailable, the local save stands and the done page follows.
    if ((m_state == CreateAccount && m_userId.kind() == UserId::LocalUser) || credentials) {
        if (m_cloud->serverAvailable())
            registerOrUpdateOnCloud();
        else
            showDonePage();
        return;
    }
    showDonePage();
}

void UserForm::doLogin()
{
    // Linking asks for the account first and saves when nuboLinkResult delivers it. A plain log-in
    // saves the typed data first, since its request names the user by id.
    if (m_state == LinkToProfile || m_state == LinkToDevice) {
        m_awaitingReply = true;
        m_cloud->login(fieldText(m_form.email), fieldText(m_form.password));
        return;
    }
    if (addUpdateLocal())
        registerOrUpdateOnCloud();
}

void UserForm::registerOrUpdateOnCloud()
{
    if (m_state == NewLocal || !cloudSettingsOK())
        return;
    switch (m_state) {
    case CloudSetUp:
        m_cloud->upload(m_userId);
        break;
    case CreateAccount:
        m_cloud->registerUser(m_userId);
        break;
    case LinkToProfile:
    case LinkToDevice:
    case LogIn:
        m_cloud->login(m_userId);
        break;
    case Update:
        // The cloud client sends the update itself when the list reports
        // the changed record.
    case NewLocal:
    case Intro:
        break;
    }
    setMessage(QStringLiteral("...contacting server..."));
    m_awaitingReply = true;
    // A second press while the request is out would send it again.
    waitForCloud();
}

void UserForm::waitForCloud()
{
    // On the done page the button closes the form and must stay usable.
    if (m_page != DonePage && m_form.mainButton)
        m_form.mainButton->setEnabled(false);
    if (!m_cloud->getSlowNetwork())
        return;
    if (!m_form.waitNotice) {
        m_form.waitNotice =
            plainLabel(this, QStringLiteral("Please wait\nor press cancel to enter local user"));
        applyStyle(m_form.waitNotice, WidgetStyle::Small11);
        m_form.waitNotice->adjustSize();
    }
    // Moved each time, as the dialog may have changed height since the notice was made, and raised
    // because the message box covers the same corner.
    m_form.waitNotice->move(m_constants.margin, height() - px(40));
    m_form.waitNotice->show();
    m_form.waitNotice->raise();
}

// Replies

void UserForm::userExistsResult(bool ok, int kind, QString text)
{
    // The cloud client belongs to the host, so its signals can concern requests this form did not
    // make.
    if (!m_awaitingReply)
        return;
    m_awaitingReply = false;
    nuboResult(ok, kind, text, false);
}

// Undoes waitForCloud. The flag is cleared here, so the rebuild that follows a reply does not
// disable the button again.
void UserForm::endWait()
{
    m_awaitingReply = false;
    if (m_form.mainButton)
        m_form.mainButton->setEnabled(true);
    if (m_form.waitNotice)
        m_form.waitNotice->hide();
}

// Turns a reply into the next step: success leads to linking or the done page, failure to a
// message or, for an unknown address, to the account forms.
void UserForm::nuboResult(bool ok, int kind, QString text, bool)
{
    endWait();
    setMessage(QString());
    if (text != kPlaceholderEmail)
        Ky::info() << "Sync response from client: Successful?" << ok
                   << Nubo::kUrlStrings(Nubo::CommType(kind)) << text;

    if (m_page == ConnectingPage) {
        // goodConnection returns at once if the connection was already good and would build no
        // page, hence the last condition.
        if (ok && m_cloud->serverAvailable() && !m_connectionGood)
            goodConnection();
        else
            afterTestConnection();
        return;
    }

    if (ok) {
        // An existence reply carries the account's address, not an id.
        if (kind != Nubo::ReqUserExists) {
            m_userId = UserId(text);
            if (m_page != EmailPage) {
                const UserClass *user = formUser();
                // If the list does not hold the account's id, m_formUser is cleared, and
                // formUser() gives null instead of the record under its former id.
                if (!user || user->userId() != m_userId)
                    m_formUser = m_userModel->Uuid2Idx(m_userId) >= 0 ? m_userId : UserId();
            }
        }
        // The address has an account. With a user at hand it is linked to that profile, otherwise
        // to this device; the address comes back from the reply into the form.
        if (kind == Nubo::ReqUserExists && (m_page == EmailPage || m_state == CloudSetUp)) {
            m_state = formUser() ? LinkToProfile : LinkToDevice;
            m_page = FormPage;
            m_formEmail = text;
            setupForm();
        } else {
            showDonePage();
        }
        return;
    }

    QString prefix;
    switch (kind) {
    case Nubo::ReqUserWrite:
        prefix = QStringLiteral("New User Registration Failed\n");
        break;
    case Nubo::ReqUserUpdate:
        prefix = QStringLiteral("Update User Failed\n");
        break;
    case Nubo::ReqUserLogin:
        prefix = QStringLiteral("Login Failed\n");
        break;
    case Nubo::ReqUserExists:
        break;
    default:
        prefix = Nubo::kCloudName + QStringLiteral(" Error\n");
        break;
    }
    // An address without an account is not an error, so no message is set: an existing user goes
    // on to account set-up, a new one to account creation.
    if (kind == Nubo::ReqUserExists) {
        if (m_page == EmailPage) {
            m_state = formUser() ? CloudSetUp : CreateAccount;
            m_page = FormPage;
        }
    } else {
        setMessage(prefix + QLatin1Char('"') + text + QLatin1Char('"'));
    }
    // After a failure on the form page the state is unchanged, so the typed entries stay and the
    // message is drawn again.
    setupForm();
}

// Keeps the downloaded account in the m_account members, where the linking branch of
// addUpdateLocal picks it up.
void UserForm::nuboLinkResult(bool, int, QString id, QString token, QString first, QString last,
                              int dob, int gender, time_t created, time_t updated,
                              ChallengeLevel level, QString settings, bool readOnly)
{
    endWait();
    m_account = UserClass::ConstMembers();
    m_account.userId = UserId(id);
    // The reply carries no address, so the one used for the log-in is taken from the form while
    // its page still stands.
    m_account.email = fieldText(m_form.email);
    m_account.firstName = first;
    m_account.lastName = last;
    m_account.dateOfBirth = dob;
    m_account.sex = gender;
    m_account.created = created;
    m_accountToken = token;
    m_accountUpdated = updated;
    m_accountLevel = level;
    m_accountSettings = settings;
    m_accountReadOnly = readOnly;
    // If saving is refused, the page stays with its message and the entries can be sent again.
    if (addUpdateLocal())
        showDonePage();
}

// Also reached through Escape or closing the window, not just Cancel. The result is 1 here and 0
// after a finished or declined step, the reverse of QDialog's own accepted and rejected values.
void UserForm::reject()
{
    if (const UserClass *current = m_userModel->ptrUserAt(m_userModel->currentIdx())) {
        // A QObject cannot be copied, so the constructor taking an identity and another record
        // makes the duplicate that is written back.
        const UserClass copy(current->identity(), *current);
        m_userModel->updateUser(copy, UserId(), false);
    }
    done(1);
}
