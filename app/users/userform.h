#pragma once

#include "kyuuid.h"
#include "userclass.h"

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <ctime>

class ClientTable;
class Nubo;
class QAbstractButton;
class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class UserFormHost;
class UserModel;

// The form's pixel values, each scaled once when the form is built.
struct UserFormConstants
{
    UserFormConstants();

    int connectingHeight;    // 80
    int margin;              // 23: icon, button box and message group x; right margin of the rows
    int bottomGap;           // 6
    int top;                 // 17: icon and title y
    int width;               // 477
    int labelX;              // 90: title, subtitle, row labels, intro group
    int firstLabelYSub;      // 90: first row label below a subtitle
    int firstLabelY;         // 60: first row label without a subtitle
    int pitch;               // 38
    int fieldX;              // 195
    int firstFieldY;         // 100: before the rows are aligned
    int createAccountHeight; // 360
    int localHeight;         // 325: NewLocal, Update
    int emailHeight;         // 140
    int cloudHeight;         // 240: CloudSetUp, LinkToProfile, LinkToDevice, LogIn
    int doneHeight;          // 120

    struct KIntro
    {
        KIntro();
        int height;      // 220
        int groupHeight; // 63
        int width;       // 480: intro and connecting pages
        int groupY;      // 100
        int radioX;      // 10
    } intro;
};

// The birth-date row: the locale's date order as a hint until the row gets
// the focus, then the paired date editor in its place. 1900-01-01 in the
// editor means no birth date.
class MyDOB : public QLineEdit
{
    Q_OBJECT
public:
    MyDOB(QString text, QWidget *parent, QDateEdit *editor);

    bool editorShown() const { return m_editorShown != 0; }
    // Takes the mark from the editor's date once the form has set it.
    void syncWithEditor();

public slots:
    void focusChanged(QWidget *old, QWidget *now);

private:
    QPointer<QDateEdit> m_editor;
    int m_editorShown = 0;
};

// The dialog that adds a user to the open database or edits one, as a local
// profile or together with a cloud account. It tests the connection to the
// cloud service first, then changes its page in place; it never blocks, but
// waits for the cloud client's replies in its slots. exec() gives 0 when it
// ends through its own buttons, 1 when it is cancelled.
class UserForm : public QDialog
{
    Q_OBJECT
public:
    enum Mode
    {
        Automatic = 0,
        LocalProfile = 1,
        CloudLogIn = 2,
        AddCloudAccount = 3,
        SetUpCloudAccount = 4,
    };
    enum State
    {
        Intro = 0,
        NewLocal = 1,
        CloudSetUp = 2,
        LinkToProfile = 3,
        LinkToDevice = 4,
        CreateAccount = 5,
        Update = 6,
        LogIn = 7,
    };
    enum Page
    {
        FormPage = 0,
        ConnectingPage = 1,
        EmailPage = 2,
        DonePage = 3,
    };

    // Every widget of the dialog. The owned ones (intro group, title,
    // subtitle, row labels and fields, message group and label) are freed
    // here; the others go with the dialog.
    struct Form
    {
        Form() = default;
        ~Form();
        Form(const Form &) = delete;
        Form &operator=(const Form &) = delete;
        // Hides the rows, the intro group and the message group.
        void reset();

        QLabel *icon = nullptr;
        QDialogButtonBox *buttonBox = nullptr;
        QPushButton *mainButton = nullptr;
        QPushButton *secondaryButton = nullptr;
        QPushButton *cancelButton = nullptr;
        QPointer<QGroupBox> introGroup;
        QRadioButton *yesRadio = nullptr;
        QRadioButton *noRadio = nullptr;
        QPointer<QLabel> title;
        QPointer<QLabel> subtitle;
        QLabel *waitNotice = nullptr;
        QPointer<QLabel> emailLabel;
        QPointer<QLabel> passwordLabel;
        QPointer<QLabel> firstNameLabel;
        QPointer<QLabel> lastNameLabel;
        QPointer<QLabel> dobLabel;
        QPointer<QLabel> genderLabel;
        QPointer<QLineEdit> email;
        QPointer<QLineEdit> password;
        QPointer<QLineEdit> firstName;
        QPointer<QLineEdit> lastName;
        QPointer<QDateEdit> dobEdit;
        QPointer<MyDOB> dob;
        QPointer<QComboBox> gender;
        QPointer<QGroupBox> messageGroup;
        QPointer<QLabel> messageLabel;
    };

    // The placeholder address whose cloud results are not logged.
    static const QString kPlaceholderEmail;

    // The connection test's limit and the pause between abandoning the test
    // and going on; tests shorten them.
    static void setIntervals(int connectionMs, int abandonMs);

    UserForm(UserFormHost *host, UserId id, Mode mode);
    ~UserForm() override;

    // Rebuilds the dialog for the current state and page.
    void setupForm();
    // Shows `text` in the message group; a null text removes the group.
    void setMessage(QString text);

    Mode mode() const { return m_mode; }
    State state() const { return m_state; }
    Page page() const { return m_page; }
    UserId userId() const { return m_userId; }
    bool awaitingReply() const { return m_awaitingReply; }
    bool connectionGood() const { return m_connectionGood; }
    const Form &form() const { return m_form; }
    const UserFormConstants &constants() const { return m_constants; }

    bool validEmail(QString text);

public slots:
    void buttonHit();
    void nuboResult(bool ok, int kind, QString text, bool readOnly);
    void userExistsResult(bool ok, int kind, QString text);
    void nuboLinkResult(bool ok, int kind, QString id, QString token, QString first, QString last,
                        int dob, int gender, time_t created, time_t updated, ChallengeLevel level,
                        QString settings, bool readOnly);
    void doSetupForm();
    void afterTestConnection();
    void goodConnection();
    // The service cannot be reached (none configured, refused, timed out).
    void badConnection();
    void onTimeout();
    void abandonConnection();
    void reject() override;

private:
    bool localSettingsOK();
    bool cloudSettingsOK();
    bool hasUserChanged(const UserClass *user);
    bool addUpdateLocal();
    void doCreateCloudOrLocal();
    void doLogin();
    void registerOrUpdateOnCloud();
    void waitForCloud();

    void clearUI();
    void setTitle();
    void setButtons();
    void resizeForm();
    void placeButtonBox();
    void placeSubtitle();
    void addEmail(QList<QWidget *> &labels, QList<QWidget *> &fields);
    void addLocal(QList<QWidget *> &labels, QList<QWidget *> &fields);
    void addPassword(QList<QWidget *> &labels, QList<QWidget *> &fields);
    void setupIntroRadioButtons();
    void addRequiredAsterisks();
    void setUserValues();
    void finalizeUI(const QList<QWidget *> &labels, const QList<QWidget *> &fields);
    QLabel *rowLabel(QPointer<QLabel> &label, const QString &text);
    QLineEdit *lineField(QPointer<QLineEdit> &field, const QString &name);
    void setGender(int gender);
    int ui2Gender() const;
    int formDateOfBirth() const;
    QString fieldText(const QLineEdit *field) const;
    bool isNewUser() const { return m_userId.isNull(); }
    UserClass *formUser() const;
    // True when the current page shows this row field.
    bool onPage(const QWidget *field) const;
    void endWait();
    void showDonePage();
    void storeSavedUser(const UserId &id);

    UserFormConstants m_constants;
    UserFormHost *m_host;
    UserModel *m_userModel;
    ClientTable *m_clientTable;
    Nubo *m_cloud;
    Form m_form;
    UserId m_userId;
    Mode m_mode;
    QString m_formEmail;
    bool m_awaitingReply = false;
    QTimer m_connectionTimer;
    State m_state = Intro;
    Page m_page = ConnectingPage;
    bool m_emailLast = false;
    bool m_connectionGood = false;
    // The user being edited, by id: the list replaces its records on every
    // update, so no pointer into it is kept.
    UserId m_formUser;
    bool m_changedOnce = false;
    UserClass::ConstMembers m_account;
    QString m_accountToken;
    ChallengeLevel m_accountLevel = 1;
    QString m_accountSettings;
    time_t m_accountUpdated = 0;
    bool m_accountReadOnly = false;

    // The connection test has ended (answered, timed out and abandoned, or
    // not needed); a later Cancel no longer abandons it.
    bool m_testEnded = false;
    // The state and page the rows were last filled for: a rebuild of the
    // same page keeps what was typed.
    State m_builtState = Intro;
    Page m_builtPage = ConnectingPage;
    bool m_rowsBuilt = false;
    bool m_fillRows = true;
    QList<QWidget *> m_rowFields;
    QString m_messageText;
};
