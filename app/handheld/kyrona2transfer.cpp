/*
 * Runs the handheld dialog as a chain of short steps linked by one-shot timers, so that the event
 * loop can repaint and take clicks in between. The constructor leads to continued, which settles
 * the user; OK then starts doSync, which goes to a transfer, a wipe or straight to the end. A
 * transfer is polled by timer, parsed in allTransferred and stored record by record in toDatabase.
 * m_transferring says that the transfer can still be cancelled, m_busy without it that closing has
 * to wait. Success, errors and cancels meet in allDone2, which leads to done.
 */
#include "kyrona2transfer.h"

#include "clienttable.h"
#include "highdpi.h"
#include "kyccore.h"
#include "kylog.h"
#include "kyrona2advanced.h"
#include "kyrona2transferhost.h"
#include "prefstrings.h"
#include "sensormanager.h"
#include "usermodel.h"
#include "widgetstyle.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVariant>

namespace {

int scaled(int v)
{
    return highDPIengine->scale(v);
}

QRect scaledRect(int x, int y, int w, int h)
{
    return KyHiDPI(QRect(x, y, w, h));
}

// Twelve colours per part of a coherence bar, top row first.
const int kLowColours[12][3] = {{253, 97, 82}, {255, 96, 84}, {255, 97, 86}, {254, 93, 83},
                                {244, 94, 77}, {239, 88, 81}, {226, 84, 74}, {210, 77, 70},
                                {194, 76, 62}, {192, 71, 63}, {191, 72, 64}, {197, 75, 64}};
const int kMediumColours[12][3] = {{77, 165, 255}, {80, 163, 255}, {80, 164, 252}, {75, 163, 252},
                                   {74, 158, 248}, {75, 153, 238}, {69, 145, 223}, {66, 134, 207},
                                   {63, 127, 199}, {55, 124, 189}, {62, 122, 194}, {63, 127, 198}};
const int kHighColours[12][3] = {{50, 170, 81}, {52, 169, 78}, {51, 169, 81}, {48, 168, 78},
                                 {47, 165, 79}, {46, 159, 71}, {43, 150, 72}, {43, 139, 65},
                                 {40, 131, 64}, {34, 129, 61}, {38, 128, 56}, {41, 132, 62}};

// The twelve colours taken to `rows` entries.
QList<QColor> gradient(const int (&colours)[12][3], int rows)
{
    QList<QColor> list;
    for (int j = 1; j <= rows; ++j) {
        // Adding 0.999 before the cut rounds up and spreads the colours evenly: of 24 rows, rows 1
        // and 2 take colour 0 and rows 3 and 4 take colour 1. The clamp keeps a rounding error
        // inside the twelve.
        int at = int(float(12.0 / rows * j + 0.999)) - 1;
        at = std::clamp(at, 0, 11);
        list.append(QColor(colours[at][0], colours[at][1], colours[at][2]));
    }
    return list;
}

const QString kWipeWarning = QStringLiteral(
    "About to Wipe Device. \n--This function will disassociate your Kyrona2 handheld device from "
    "this database-- \n(Only recommended if transferring ownership to another user)");

} // namespace

// These lengths are already scaled for the display. They can go straight to setGeometry, but
// sizeTo and scaledRect would scale them a second time.
Kyrona2Transfer::K::K()
    : margin(scaled(18))
    , labelY(scaled(14))
    , width(scaled(625))
    , height(scaled(210))
    , messageHeight(scaled(110))
    , transferHeight(scaled(160))
    , detailHeight(scaled(370))
    , progressHeight(scaled(18))
    , progressY(scaled(40))
    , triangleY(scaled(65))
    , lineY(scaled(90))
    , buttonHeight(scaled(32))
    , bottomHeight(scaled(50))
    , barWidth(scaled(100))
    , barHeight(scaled(12))
    , comboX(scaled(80))
    , groupHeight(scaled(107))
    , advancedGroupHeight(scaled(108))
    , groupY(scaled(50))
    , groupX(scaled(18))
    , syncY(scaled(11))
    , deleteY(scaled(38))
    , advancedY(scaled(70))
    , wipeY(scaled(75))
    , groupWidth(scaled(589))
    , comboWidth(scaled(180))
    , comboHeight(scaled(25))
    , infoHeight(scaled(35))
    , warningHeight(scaled(80))
{}

// Builds the widgets once, apart from the detail table, which showDetail makes when it is first
// opened. Later steps show, hide, move and retext them.
Kyrona2Transfer::Kyrona2Transfer(Kyrona2TransferHost *host)
    : QDialog(host->windowWidget(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_controller(host)
    , m_host(host)
    , m_fontFamily(QStringLiteral("LucidaGrande"))
{
    setModal(true);
    m_groupBox = new QGroupBox(this);
    m_infoLabel = new QLabel(this);
    m_userLabel = new QLabel(tr("Set User:"), this);
    m_warningLabel = new QLabel(this);
    for (QLabel *label : {m_infoLabel, m_userLabel, m_warningLabel}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
    }
    m_warningLabel->setWordWrap(true);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setTextVisible(false);
    m_progressBar->setGeometry(scaledRect(18, 40, 589, 18));
    m_bottom = new Bottom(this);
    m_alertIcon = new QLabel(m_bottom);
    m_alertIcon->setPixmap(KyPixmap(QStringLiteral(":/kyronaQt/resources/icon-alert-32x32-01a")));
    m_alertIcon->move(KyHiDPI(QPoint(20, 8)));
    m_alertIcon->adjustSize();
    m_inUseLabel =
        new QLabel(QStringLiteral("Handheld Device in Use, Do Not Disconnect"), m_bottom);
    m_inUseLabel->move(KyHiDPI(QPoint(55, 15)));
    m_buttonBox = new QDialogButtonBox(m_bottom);
    m_buttonBox->setGeometry(scaledRect(18, 9, 589, 32));
    m_okButton = m_buttonBox->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
    m_cancelButton = m_buttonBox->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    m_okButton->setDefault(true);
    m_advancedButton = new QPushButton(QStringLiteral("&Advanced"), m_groupBox);
    m_advancedButton->move(KyHiDPI(QPoint(15, 70)));
    m_triangle = new DisclosureTriangle(QStringLiteral("Show Details"), this);
    m_triangle->setGeometry(m_k.margin, m_k.triangleY, scaled(200),
                            m_triangle->sizeHint().height());
    m_line = new QFrame(this);
    m_line->setFrameShape(QFrame::HLine);
    m_line->setFrameShadow(QFrame::Plain);
    m_line->setGeometry(scaledRect(18, 90, 589, 2));
    m_userCombo = new QComboBox(this);
    m_userCombo->setGeometry(scaledRect(80, 14, 180, 25));
    m_deleteCheckBox = new QCheckBox(tr("Delete handheld session data after import"), m_groupBox);
    m_deleteCheckBox->setGeometry(scaledRect(18, 38, 300, 32));
    m_syncCheckBox = new QCheckBox(tr("Sync Session Data with Device"), m_groupBox);
    m_syncCheckBox->setGeometry(scaledRect(18, 11, 300, 32));
    setTabOrder(m_okButton, m_userCombo);
    // Names for the tests and the style sheet of the program.
    const std::pair<QWidget *, const char *> names[] = {
        {m_groupBox, "groupBox"},        {m_infoLabel, "infoLabel"},
        {m_userLabel, "userLabel"},      {m_warningLabel, "warningLabel"},
        {m_progressBar, "progressBar"},  {m_bottom, "bottom"},
        {m_alertIcon, "alertIcon"},      {m_inUseLabel, "inUseLabel"},
        {m_buttonBox, "buttonBox"},      {m_advancedButton, "advancedButton"},
        {m_triangle, "triangle"},        {m_line, "line"},
        {m_userCombo, "userCombo"},      {m_deleteCheckBox, "deleteCheckBox"},
        {m_syncCheckBox, "syncCheckBox"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    WidgetStyle(m_infoLabel, WidgetStyle::Heading14, 0, QColor(), nullptr, 0);
    WidgetStyle(m_warningLabel, WidgetStyle::Heading14, 0, QColor(), nullptr, 0);
    WidgetStyle(m_userLabel, WidgetStyle::Body13, 0, QColor(), nullptr, 0);
    const QColor text(0x33, 0x33, 0x33);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_syncCheckBox, m_deleteCheckBox,
                                                            m_triangle, m_inUseLabel})
        WidgetStyle(widget, WidgetStyle::Plain, 12, text, nullptr, 0);
    m_inUseLabel->adjustSize();

    m_deleteFlag = m_host->transferSetting(PrefStrings::DELETE_HANDHELD_SESSIONS_FLAG).toBool();
    m_deleteCheckBox->setChecked(m_deleteFlag);
    reset();

    connect(m_triangle, &QCheckBox::stateChanged, this, &Kyrona2Transfer::showDetail);
    connect(m_deleteCheckBox, &QCheckBox::clicked, this, &Kyrona2Transfer::onDeleteCheckBox);

    // coherenceBar takes its row count from the low list and indexes all three with it, so they
    // must have the same length.
    m_lowColours = gradient(kLowColours, m_k.barHeight);
    m_mediumColours = gradient(kMediumColours, m_k.barHeight);
    m_highColours = gradient(kHighColours, m_k.barHeight);
    setBusy(true);
    QTimer::singleShot(1, this, &Kyrona2Transfer::continued);
}

Kyrona2Transfer::~Kyrona2Transfer()
{
    // The tick is saved rather than m_deleteFlag, because a cancel clears the flag for its own
    // transfer and should not change the user's setting.
    m_host->storeTransferSetting(PrefStrings::DELETE_HANDHELD_SESSIONS_FLAG,
                                 m_deleteCheckBox->isChecked());
    // Made without a parent in doSync2, so it has to be deleted here if the dialog goes away in
    // mid-transfer.
    delete m_transferTimer;
    // Taken out of the button box during the transfer, it has no parent.
    if (!m_cancelButton->parent())
        delete m_cancelButton;
}

// Sets the bottom strip for one of three states. Idle enables the button box, busy disables it,
// and busy during a transfer leaves the box on with OK off. The last depends on m_transferring,
// which therefore has to be set before the call.
void Kyrona2Transfer::setBusy(bool busy)
{
    m_busy = busy;
    // A transfer can always be given up: its Cancel stays usable.
    const bool cancellable = busy && m_transferring;
    m_bottom->setEnabled(!busy || cancellable);
    m_alertIcon->setVisible(busy);
    m_inUseLabel->setVisible(busy);
    m_buttonBox->setEnabled(!busy || cancellable);
    m_okButton->setEnabled(!cancellable);
}

void Kyrona2Transfer::dropCancel()
{
    // Taken out of the box, it leaves the screen to OK alone.
    m_buttonBox->removeButton(m_cancelButton);
    // Hidden but not deleted: infoExit still disables this button after a failed wipe.
    m_cancelButton->hide();
}

void Kyrona2Transfer::spinner()
{
    m_progressBar->reset();
    // A range from 0 to 0 makes the bar run without a value; reset() brings back 0 to 100.
    m_progressBar->setRange(0, 0);
}

// Takes an unscaled height, such as 160, and scales it here, while the width from m_k is scaled
// already. The bottom strip moves along to stay at the lower edge.
void Kyrona2Transfer::sizeTo(int height)
{
    setFixedSize(m_k.width, scaled(height));
    m_bottom->setGeometry(0, this->height() - m_k.bottomHeight, width(), m_k.bottomHeight);
}

void Kyrona2Transfer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_bottom->setGeometry(0, height() - m_k.bottomHeight, width(), m_k.bottomHeight);
}

void Kyrona2Transfer::closeEvent(QCloseEvent *event)
{
    // Every close goes through the step chain.
    event->ignore();
    reject();
}

void Kyrona2Transfer::reject()
{
    // A transfer is given up at once; otherwise, while the handheld is
    // identified or wiped, the dialog must end through its own steps, or it
    // would stay open.
    if (m_transferring)
        cancelTransfer();
    else if (!m_busy)
        onCancel();
}

// Puts the first screen back: the user choice and the options, with OK leading to doSync and
// Cancel to onCancel. infoExit starts from it too, then takes away what a message does not need.
void Kyrona2Transfer::reset()
{
    setWindowTitle(tr("Transfer Kyrona2 Sessions"));
    // Drops the connections from the box to this dialog. Without this each reset would add
    // another, and one click on OK would run doSync twice.
    m_buttonBox->disconnect(this);
    sizeTo(210);
    m_infoLabel->setGeometry(scaledRect(18, 14, 589, 35));
    m_userLabel->setGeometry(scaledRect(18, 14, 589, 35));
    m_warningLabel->setGeometry(scaledRect(18, 14, 589, 80));
    m_groupBox->setGeometry(scaledRect(18, 50, 589, 107));
    m_advancedButton->show();
    m_deleteCheckBox->show();
    m_syncCheckBox->show();
    m_groupBox->show();
    m_userCombo->show();
    m_userLabel->setText(tr("Set User:"));
    m_userLabel->show();
    m_warningLabel->hide();
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->hide();
    m_triangle->hide();
    m_line->hide();
    m_infoLabel->hide();
    m_syncCheckBox->setChecked(true);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &Kyrona2Transfer::doSync);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &Kyrona2Transfer::onCancel);
    // The disconnect above covers the box but not this button, so its connection survives a reset
    // and must not be made twice.
    connect(m_advancedButton, &QPushButton::clicked, this, &Kyrona2Transfer::onAdvanced,
            Qt::UniqueConnection);
}

void Kyrona2Transfer::hideAll()
{
    m_infoLabel->hide();
    m_userLabel->hide();
    m_groupBox->hide();
    m_progressBar->hide();
    m_line->hide();
    if (m_table)
        m_table->hide();
    m_userCombo->hide();
    m_triangle->hide();
    m_warningLabel->hide();
}

// Ends the work with a message and an OK button. OK can then only close the dialog, through
// allDoneWithClosingString, because the connections reset() has just made are dropped again.
void Kyrona2Transfer::infoExit(const QString &text)
{
    m_transferring = false;
    reset();
    m_buttonBox->disconnect(this);
    m_groupBox->hide();
    m_userLabel->hide();
    m_userCombo->hide();
    m_advancedButton->hide();
    m_infoLabel->setText(text);
    m_infoLabel->show();
    spinner();
    m_cancelButton->setEnabled(false);
    m_deleteCheckBox->hide();
    sizeTo(110);
    setBusy(false);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this,
            &Kyrona2Transfer::allDoneWithClosingString);
}

// First step after the constructor. A handheld with or without an id goes on to setUser; the other
// states end in a message.
void Kyrona2Transfer::continued()
{
    const int state = m_controller.getDeviceId(nullptr);
    setBusy(true);
    const auto chosenId = [this] {
        return m_chosenUserId.isNull() ? QString() : m_chosenUserId.toString();
    };
    if (state == Kyrona2Device::IdRead || state == Kyrona2Device::NoId) {
        UserClass *user = nullptr;
        const int result = m_controller.setUser(Kyrona2TransferController::Override, &user);
        if (result == Kyrona2TransferController::SettingNewId) {
            connect(&m_controller, &Kyrona2TransferController::setUserResult, this,
                    &Kyrona2Transfer::onSetUserResult, Qt::UniqueConnection);
            // The answer comes later through the signal, and the dialog stays busy until then.
            return;
        }
        m_chosenUserId = user ? user->userId() : UserId();
        onSetUserResult(result, chosenId());
        return;
    }
    if (state == Kyrona2Device::NoDevice)
        infoExit(tr("No Device Detected"));
    else if (state == Kyrona2Device::NotHandheld)
        infoExit(tr("Wrong device: USB Sensor, not Kyrona2 Handheld"));
    else
        infoExit(tr("Unknown Kyrona2 Device Error:") + QString::number(state));
    // A negative status skips the choice of user but still clears the busy state and fills the
    // list.
    onSetUserResult(-1, chosenId());
}

// Takes the outcome of setUser, directly from continued or later by signal. An empty id leaves
// nobody chosen, and the list then shows the model's current user.
void Kyrona2Transfer::onSetUserResult(int status, QString userId)
{
    setBusy(false);
    UserModel &users = *m_host->getUserModel();
    UserClass *chosen =
        userId.isEmpty() ? nullptr : users.ptrUserAt(users.Uuid2Idx(UserId(userId)));
    m_chosenUserId = chosen ? chosen->userId() : UserId();
    if (status >= 0 && chosen) {
        if (ClientTable *clients = m_host->transferClients())
            clients->makeMostRecent(chosen);
        updateUserComboBox();
        m_host->transferSyncsUser(m_chosenUserId);
    }
    if (status < 0 && m_controller.idWriteFailure() != 0)
        infoExit(tr("The handheld did not take its new id ") +
                 KyCCore::devErrString(Merivo::ErrorType(m_controller.idWriteFailure())));
    // Clearing and refilling would otherwise send currentIndexChanged, and on a second run
    // onUserChanged would assign the handheld to a user nobody picked.
    const QSignalBlocker blocker(m_userCombo);
    m_userCombo->clear();
    for (int i = 0; i < users.size(); ++i)
        m_userCombo->addItem(users.getFirstAndLastNameOrEmail(i));
    m_userCombo->setCurrentIndex(users.currentIdx());
    connect(m_userCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Kyrona2Transfer::onUserChanged, Qt::UniqueConnection);
}

void Kyrona2Transfer::updateUserComboBox()
{
    UserModel &users = *m_host->getUserModel();
    const int index = users.Uuid2Idx(m_chosenUserId);
    if (index < 0)
        return;
    m_userCombo->setCurrentIndex(m_userCombo->findText(users.getFirstAndLastNameOrEmail(index),
                                                       Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void Kyrona2Transfer::onUserChanged(int index)
{
    if (index < 0)
        return;
    m_controller.assignNameToDevice(m_userCombo->itemText(index));
    UserModel &users = *m_host->getUserModel();
    // Read back from the model after the assignment instead of worked out from the index, so the
    // dialog follows the user the model holds as current.
    m_chosenUserId = users.userIdx2userId(users.currentIdx());
}

// Answers OK on the first screen and on the wipe warning. A wipe wins over the sync tick; with
// neither, nothing is read and the dialog goes straight to allDone.
void Kyrona2Transfer::doSync()
{
    const bool transfer = m_syncCheckBox->isChecked() && !m_wipeFlag;
    m_advancedButton->hide();
    if (transfer) {
        // Has to come before setBusy below, which keeps Cancel usable only while this is true. The
        // old connections then go, so that OK cannot start a second transfer and Cancel gives up
        // this one.
        m_transferring = true;
        m_buttonBox->disconnect(this);
        connect(m_buttonBox, &QDialogButtonBox::rejected, this, &Kyrona2Transfer::reject);
    } else {
        // A wipe or a plain finish cannot be given up once it has started.
        dropCancel();
    }
    setBusy(true);
    if (!m_syncCheckBox->isChecked() && !m_wipeFlag) {
        QTimer::singleShot(1, this, &Kyrona2Transfer::allDone);
        return;
    }
    hideAll();
    m_infoLabel->show();
    // The next step is chosen here but started by timer, so the new text can be painted before
    // work on the handheld begins.
    void (Kyrona2Transfer::*next)() = &Kyrona2Transfer::doSync2;
    if (m_wipeFlag) {
        m_infoLabel->setText(tr("Wiping device"));
        connect(&m_controller, &Kyrona2TransferController::wipeStatus, this,
                &Kyrona2Transfer::onWipeStatus, Qt::UniqueConnection);
        // onWipeStatus shows the box again if the wipe fails.
        m_buttonBox->hide();
        spinner();
        next = &Kyrona2Transfer::doWipe;
    } else {
        m_infoLabel->setText(QStringLiteral("Transferring..."));
        m_triangle->hide();
        m_line->show();
    }
    m_progressBar->show();
    sizeTo(160);
    QTimer::singleShot(1, this, next);
}

void Kyrona2Transfer::doSync2()
{
    m_alertIcon->show();
    m_inUseLabel->show();
    m_controller.getSessions(m_deleteFlag);
    // Progress arrives in the device object, and this timer reads its percentage and status twice
    // a second.
    m_transferTimer = new QTimer;
    m_transferTimer->setInterval(500);
    m_transferTimer->start();
    connect(m_transferTimer, &QTimer::timeout, this, &Kyrona2Transfer::onTransferTimer);
}

void Kyrona2Transfer::onTransferTimer()
{
    if (!m_transferring)
        return;
    const Kyrona2Device &device = m_controller.device();
    // Tested before the status, so a transfer that has reached 100 goes on to parsing whatever its
    // status says.
    if (device.syncPercent() > 99) {
        delete m_transferTimer;
        m_transferTimer = nullptr;
        QTimer::singleShot(1, this, &Kyrona2Transfer::allTransferred);
        return;
    }
    m_progressBar->setValue(device.syncPercent());
    if (device.syncStatus() != Merivo::kSuccess) {
        Ky::debug() << "void Kyrona2Transfer::onTransferTimer()"
                    << "progressLevel" << device.syncPercent();
        infoExit(QStringLiteral("Kyrona2 Not Plugged In, Exiting: ") +
                 KyCCore::devErrString(Merivo::ErrorType(device.syncStatus())));
        delete m_transferTimer;
        m_transferTimer = nullptr;
        // Whatever the handheld still holds stays there; the transfer the
        // SDK keeps open is ended.
        m_controller.device().sensorManager()->keepStoredSessions();
        m_controller.device().sensorManager()->syncClose();
    }
}

// Closes the device after its records were read or stored. The result text must be set before the
// call, since a line is added to it when deletion was asked for but not every record was kept.
void Kyrona2Transfer::closeAfterParse()
{
    const bool keeps = m_deleteFlag && !m_controller.everyRecordKept();
    m_controller.closeDevice();
    if (keeps)
        m_infoLabel->setText(m_infoLabel->text() + QLatin1Char('\n') +
                             tr("The sessions stay on the handheld."));
}

// Parses the finished transfer and takes one of three ways: records go on to toDatabase, while an
// empty handheld or a parse error ends in a message. In the last two the device is closed here;
// otherwise toDatabase does it after the last record.
void Kyrona2Transfer::allTransferred()
{
    if (!m_transferring)
        return;
    setBusy(false);
    m_triangle->show();
    const Merivo::ErrorType result = m_controller.parseSessions(&m_sessionCount);
    if (result == Merivo::kSuccess && m_sessionCount > 0) {
        setBusy(true);
        m_buttonBox->disconnect(this);
        connect(m_buttonBox, &QDialogButtonBox::accepted, this, &Kyrona2Transfer::allDone,
                Qt::UniqueConnection);
        connect(m_buttonBox, &QDialogButtonBox::rejected, this, &Kyrona2Transfer::reject);
        m_userLabel->hide();
        m_userCombo->hide();
        m_groupBox->hide();
        m_infoLabel->show();
        m_triangle->show();
        m_line->show();
        m_infoLabel->setText(QString::number(m_sessionCount) +
                             QStringLiteral(" Sessions Processed"));
        sizeTo(160);
        QTimer::singleShot(1, this, &Kyrona2Transfer::toDatabase);
    } else if (result == Merivo::kSuccess) {
        infoExit(tr("No Sessions on handheld"));
        closeAfterParse();
    } else {
        infoExit(tr("Error transferring ") + KyCCore::devErrString(result));
        closeAfterParse();
    }
}

// The first number is the total from the start, not the progress: 12 records with 3 duplicates
// read "12 Sessions Processed (3 Duplicates)".
QString Kyrona2Transfer::processedText() const
{
    QString text = QString::number(m_sessionCount) + QStringLiteral(" Sessions Processed");
    if (m_controller.duplicates() != 0)
        text += QStringLiteral(" (") + QString::number(m_controller.duplicates()) +
                QStringLiteral(" Duplicates)");
    return text;
}

// Stores one record and posts itself again, so that Cancel gets its turn between two records.
void Kyrona2Transfer::toDatabase()
{
    // A cancel since the last turn ends the chain here.
    if (!m_transferring)
        return;
    m_alertIcon->hide();
    m_inUseLabel->hide();
    int duplicates = 0;
    m_processed = m_controller.toDatabase(&duplicates);
    // allTransferred starts this chain only with at least one session, so the divisor is not zero;
    // 3 of 8 gives 37.
    m_progressBar->setValue(m_processed * 100 / m_sessionCount);
    m_infoLabel->setText(processedText());
    if (m_processed < m_sessionCount) {
        QTimer::singleShot(1, this, &Kyrona2Transfer::toDatabase);
    } else {
        // From here reject no longer treats closing the dialog as giving up a transfer.
        m_transferring = false;
        dropCancel();
        setBusy(false);
        // OK was already connected in allTransferred, and UniqueConnection keeps allDone from
        // running twice on one click.
        connect(m_buttonBox, &QDialogButtonBox::accepted, this, &Kyrona2Transfer::allDone,
                Qt::UniqueConnection);
        closeAfterParse();
    }
    if (m_table && m_triangle->isChecked())
        showDetail(1);
}

void Kyrona2Transfer::doWipe()
{
    m_controller.wipe();
}

void Kyrona2Transfer::onWipeStatus(int phase, int status, int)
{
    // Good reports from phases other than 3 are mere progress and leave the screen alone. An error
    // code gets past this test in any phase.
    if (phase != 3 && (status == 0 || status == Merivo::kSuccess))
        return;
    // A handheld left without an id is what a good wipe gives.
    if (status == Merivo::kSuccess || status == Merivo::kHandheldWithoutId) {
        QTimer::singleShot(1, this, &Kyrona2Transfer::allDone);
        return;
    }
    // doSync hid the box, and the message needs its OK button.
    m_buttonBox->show();
    infoExit(tr("Error wiping Kyrona2 ") + KyCCore::devErrString(Merivo::ErrorType(status)));
}

// Starts the closing chain: allDone, allDone2, allDone2Close, allDone3. Screens with a closing
// text of their own enter it at allDone2.
void Kyrona2Transfer::allDone()
{
    hideAll();
    m_progressBar->show();
    m_infoLabel->show();
    spinner();
    m_infoLabel->setText(m_deleteCheckBox->isChecked() && !m_wipeFlag
                             ? QStringLiteral("Erasing Session Data from Handheld")
                             : QStringLiteral("Finishing"));
    setBusy(true);
    sizeTo(110);
    QTimer::singleShot(1, this, &Kyrona2Transfer::allDone2);
}

void Kyrona2Transfer::allDone2()
{
    // With no transfer running this turns the buttons off and makes reject do nothing, so the
    // chain cannot be started a second time.
    setBusy(true);
    m_triangle->hide();
    QTimer::singleShot(100, this, &Kyrona2Transfer::allDone2Close);
}

void Kyrona2Transfer::allDone2Close()
{
    QTimer::singleShot(1, this, &Kyrona2Transfer::allDone3);
}

void Kyrona2Transfer::allDone3()
{
    // The result is 0 whether the work was finished, cancelled or failed, so it does not tell
    // these apart.
    done(0);
}

void Kyrona2Transfer::allDoneWithClosingString()
{
    m_infoLabel->setText(QStringLiteral("Closing"));
    QTimer::singleShot(1, this, &Kyrona2Transfer::allDone2);
}

// Reached from Cancel on the first screen or the wipe warning, and from closing the dialog while
// it is idle. Nothing is wiped even if the wipe flag is set, as doSync is what starts a wipe.
void Kyrona2Transfer::onCancel()
{
    m_userLabel->hide();
    m_userCombo->hide();
    m_warningLabel->hide();
    m_groupBox->hide();
    m_deleteFlag = false;
    m_buttonBox->hide();
    sizeTo(110);
    spinner();
    m_infoLabel->setText(QStringLiteral("Cancelled, closing Kyrona2"));
    m_progressBar->show();
    m_infoLabel->show();
    QTimer::singleShot(1, this, &Kyrona2Transfer::allDone2);
}

void Kyrona2Transfer::cancelTransfer()
{
    if (!m_transferring)
        return;
    // The parse fills the count, so a value above zero means that records are already being
    // converted.
    const bool converting = m_sessionCount > 0;
    // Cleared early, as allTransferred or toDatabase may already be waiting on a timer and must
    // return at once when it fires.
    m_transferring = false;
    delete m_transferTimer;
    m_transferTimer = nullptr;
    // Records stored so far are whole sessions; the rest, and the handheld's
    // copies of all, stay on the handheld.
    m_deleteFlag = false;
    m_controller.device().sensorManager()->stopSync();
    const QString text = tr("Transfer cancelled. The sessions stay on the handheld.");
    if (!converting) {
        infoExit(text);
        dropCancel();
        return;
    }
    // The records converted so far keep their rows in the detail table.
    dropCancel();
    setBusy(false);
    // OK may still lead to allDone from the conversion; without this a click would start both
    // closing paths.
    m_buttonBox->disconnect(this);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this,
            &Kyrona2Transfer::allDoneWithClosingString);
    m_infoLabel->setText(text);
    if (m_table && m_triangle->isChecked())
        showDetail(1);
}

void Kyrona2Transfer::onAdvanced()
{
    Kyrona2Advanced advanced(this, m_controller, m_wipeFlag);
    // A result other than 1, such as from closing the sheet, means no wipe.
    m_wipeFlag = advanced.exec() == 1;
    if (m_wipeFlag) {
        hideAll();
        // OK and Cancel keep the connections made by reset(): OK runs doSync, which sees the flag,
        // and Cancel leaves without wiping.
        m_warningLabel->setText(kWipeWarning);
        m_warningLabel->show();
        m_cancelButton->setEnabled(true);
        m_okButton->setEnabled(true);
    } else {
        reset();
    }
}

void Kyrona2Transfer::onDeleteCheckBox(bool checked)
{
    m_deleteFlag = checked;
}
