/*
 * Shows the users and their sessions as a tree of check boxes and hands the ticked sessions to a
 * worker thread that writes the export file. The constructor builds the tree; onExportClicked()
 * gathers the selection, asks for a file name, copies the user data and starts the thread. The
 * thread reports back through onProgressValueChanged(), where a negative value means the end, or
 * through onExportFailed(). A user's position in the model serves as the key throughout: in the
 * tree, in the selection and in the list given to the thread.
 */
#include "exportclass.h"

#include "clienttable.h"
#include "exportthread.h"
#include "filepanels.h"
#include "kymsgbox.h"
#include "nubo.h"
#include "primarytable.h"
#include "ui_export.h"
#include "usermodel.h"
#include "usersettings.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QTimer>

namespace {

constexpr int kXmlMode = 16;
const char kUserProperty[] = "User";
const char kSessionProperty[] = "SessionUuid";

// The item must already sit in a tree. The result is null when column 0 holds no check box, which
// callers test.
QCheckBox *boxOf(QTreeWidgetItem *item)
{
    return qobject_cast<QCheckBox *>(item->treeWidget()->itemWidget(item, 0));
}

} // namespace

// The last argument is not used: the window is top-level and no Qt parent will delete it. The
// tables, the user model and the cloud are kept as plain pointers and must outlive the window.
ExportClass::ExportClass(QSqlDatabase *database, PrimaryTable *sessionTable,
                         ClientTable *clientTable, const UserModel &userModel, Nubo *cloud,
                         int mode, QString title, QWidget *)
    : QWidget(nullptr)
    , m_database(database)
    , m_ui(std::make_unique<Ui::Export>())
    , m_userModel(&userModel)
    , m_sessionTable(sessionTable)
    , m_clientTable(clientTable)
    , m_journalTable(database)
    , m_cloud(cloud)
    , m_mode(mode)
{
    m_ui->setupUi(this);
    if (m_mode == kXmlMode)
        m_ui->rrOnly->hide();
    m_ui->progressBar->hide();
    // A range of 0 to 0 makes a busy indicator with no percentage; onExportClicked() sets the real
    // range once the total is known.
    m_ui->progressBar->setRange(0, 0);
    setWindowTitle(title);
    // Raises the window a second time, 100 ms later, once the event loop runs and other windows
    // have had their turn.
    QTimer::singleShot(100, this, &ExportClass::doRaise);

    if (m_clientTable)
        m_clientTable->fromDatabase();
    QTreeWidget *tree = m_ui->treeWidget;
    m_rootItem = new QTreeWidgetItem(tree);
    m_rootItem->setText(0, tr("User"));
    m_rootItem->setExpanded(true);
    const QString timeForm =
        QLocale::system().dateFormat(QLocale::ShortFormat) + QStringLiteral(" hh:mm:ss");
    // Items are added in model order, so m_userItems.at(i) belongs to user i. onExportClicked()
    // depends on that, and the model must keep its order while the window is open.
    for (int i = 0; i < m_userModel->size(); ++i) {
        auto *userItem = new QTreeWidgetItem(m_rootItem);
        m_userItems.append(userItem);
        auto *userBox = new QCheckBox(tree);
        // The box carries its user's index, from which onUserStateChanged() finds the item again.
        userBox->setProperty(kUserProperty, i);
        connect(userBox, &QCheckBox::stateChanged, this, &ExportClass::onUserStateChanged);
        tree->setItemWidget(userItem, 0, userBox);
        userItem->setText(1, m_userModel->getFirstAndLastNameOrEmail(i));
        // Without a session table the users are still listed, but there is nothing below them to
        // tick.
        if (!m_sessionTable)
            continue;
        const QList<QList<QVariant>> rows = m_sessionTable->getUserItems(
            m_userModel->userIdx2userId(i), QStringLiteral("SessionUuid"),
            QStringLiteral("IBIStartTime"));
        for (const QList<QVariant> &row : rows) {
            auto *sessionItem = new QTreeWidgetItem(userItem);
            auto *sessionBox = new QCheckBox(tree);
            const QString id = row.value(0).toString();
            // The session's id travels on its box; onExportClicked() rebuilds the SessionId from
            // this text.
            sessionBox->setProperty(kSessionProperty, id);
            tree->setItemWidget(sessionItem, 0, sessionBox);
            // The start is read as unsigned 32-bit seconds since 1970 and shown in local time.
            const QDateTime start =
                QDateTime::fromSecsSinceEpoch(qint64(row.value(1).toUInt())).toLocalTime();
            sessionItem->setText(1, QLocale::system().toString(start, timeForm));
            sessionItem->setText(2, m_journalTable.contentBySessionId(SessionId(KyUuid(id))));
        }
    }
    tree->resizeColumnToContents(1);
    tree->resizeColumnToContents(2);

    connect(m_ui->pushButton, &QPushButton::clicked, this, &ExportClass::onExportClicked);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &ExportClass::onCancel);
    raise();
}

ExportClass::~ExportClass()
{
    // The thread must have ended before its object is destroyed, because Qt aborts the program
    // when a running QThread is deleted.
    if (m_exportThread)
        m_exportThread->wait();
    // The items' check boxes belong to the tree, which goes with the form.
    delete m_rootItem;
}

void ExportClass::doRaise()
{
    raise();
}

void ExportClass::onUserStateChanged(int state)
{
    const int i = sender() ? sender()->property(kUserProperty).toInt() : -1;
    if (i < 0 || i >= m_userItems.size())
        return;
    QTreeWidgetItem *userItem = m_userItems.at(i);
    // Passes the user's state down to each session. Nothing goes the other way: unticking one
    // session leaves the user's box as it is.
    for (int k = 0; k < userItem->childCount(); ++k) {
        if (QCheckBox *box = boxOf(userItem->child(k)))
            box->setCheckState(Qt::CheckState(state));
    }
}

void ExportClass::onExportClicked()
{
    // One export at a time: the running thread owns its selection.
    if (m_exportThread && m_exportThread->isRunning())
        return;
    // The selection is built anew on each click, so nothing is left over from an earlier or
    // cancelled attempt.
    m_chosenUsers.clear();
    m_chosenSessions.clear();
    for (int j = 0; j < m_userItems.size(); ++j) {
        QTreeWidgetItem *userItem = m_userItems.at(j);
        // Only session boxes count; a ticked user without sessions adds nothing.
        for (int k = 0; k < userItem->childCount(); ++k) {
            QCheckBox *box = boxOf(userItem->child(k));
            if (!box || !box->isChecked())
                continue;
            // A user enters the lists with the first ticked session. With two sessions ticked
            // under user 2 and none elsewhere, m_chosenUsers is [2] and m_chosenSessions maps 2 to
            // both ids.
            if (!m_chosenSessions.contains(j)) {
                m_chosenUsers.append(j);
                m_chosenSessions.insert(j, {});
            }
            m_chosenSessions[j].append(
                SessionId(KyUuid(box->property(kSessionProperty).toString())));
        }
    }
    if (m_chosenUsers.isEmpty()) {
        KyMsgBox::warning(this, tr("Export"), tr("Please select session(s) to export."),
                          KyMsgBox::Ok);
        return;
    }
    // XML mode decides first; otherwise the box for beat intervals chooses between txt and json.
    const QString extension = m_mode == kXmlMode          ? QStringLiteral("xml")
                              : m_ui->rrOnly->isChecked() ? QStringLiteral("txt")
                                                          : QStringLiteral("json");
    const QString chosen =
        openNewFileDialog(tr("Export As..."), UserSettings::defaultDatabasePath(), extension);
    if (chosen.isNull())
        return;
    // Adds the extension only where it is missing, whatever the case: report becomes report.json,
    // while Report.JSON stays.
    m_fileName = chosen;
    if (!m_fileName.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        m_fileName += QLatin1Char('.') + extension;

    // The thread reads copies of the users taken now, never the window's list.
    QList<ExportUser> users;
    // Unchosen users are copied too, though with id and name only, so that the indexes in
    // m_chosenUsers also fit this list.
    for (int i = 0; i < m_userModel->size(); ++i) {
        ExportUser user;
        user.id = m_userModel->userIdx2userId(i);
        user.displayName = m_userModel->getFirstAndLastNameOrEmail(i);
        // Details are null for a user without chosen sessions, which skips the copying below.
        if (const UserClass *details =
                m_chosenSessions.contains(i) ? m_userModel->userAt(i) : nullptr) {
            user.identity = details->identity();
            user.settings = details->settingsText();
            user.updated = qint64(details->updated());
            user.defaultChallenge = details->defaultChallenge();
            user.syncId = details->syncId();
            user.mostRecent = details->isMostRecent();
        }
        // The cloud record is taken here as well, before the thread starts.
        if (m_chosenSessions.contains(i) && m_cloud)
            user.record = m_cloud->userToJSON(user.id, Nubo::ReqUserWrite, false);
        users.append(user);
    }
    // Lets the finished thread of an earlier export go before the new one is built; a plain
    // assignment would create the new one first.
    m_exportThread.reset();
    m_exportThread = std::make_unique<ExportThread>(
        *m_database, m_cloud, m_fileName, users, m_chosenUsers, m_chosenSessions, m_mode,
        m_ui->rrOnly->isChecked(), m_cloud ? m_cloud->usageStatistics() : QString());
    m_ui->progressBar->setRange(0, m_exportThread->total());
    m_ui->progressBar->show();
    // Stays disabled until exportEnded(), which both outcomes call.
    m_ui->pushButton->setEnabled(false);
    // Connected before the start, so that even the first progress report arrives.
    connect(m_exportThread.get(), &ExportThread::progressValueChanged, this,
            &ExportClass::onProgressValueChanged);
    connect(m_exportThread.get(), &ExportThread::exportFailed, this, &ExportClass::onExportFailed);
    m_exportThread->start(QThread::InheritPriority);
}

void ExportClass::onCancel()
{
    close();
}

void ExportClass::onProgressValueChanged(int value)
{
    // Zero and above is progress; a negative value says the export is complete.
    if (value >= 0) {
        m_ui->progressBar->setValue(value);
        return;
    }
    m_ui->progressBar->hide();
    // Leaves the bar full, whatever total the thread had given.
    m_ui->progressBar->setMaximum(1000000);
    m_ui->progressBar->setValue(1000000);
    exportEnded();
    close();
}

// Unlike a completed export this leaves the window open with its ticks, so the user can try again
// with another file.
void ExportClass::onExportFailed(const QString &path, const QString &reason)
{
    m_ui->progressBar->hide();
    exportEnded();
    KyMsgBox::warning(
        this, tr("Export"),
        tr("The export could not be written to %1: %2").arg(QDir::toNativeSeparators(path), reason),
        KyMsgBox::Ok);
}

void ExportClass::exportEnded()
{
    // The thread object is kept; the next export or the destructor disposes of it.
    m_ui->pushButton->setEnabled(true);
}
