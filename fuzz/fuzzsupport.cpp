/*
 * Prepares the process once, before the first input: a scratch folder, environment variables
 * pointing into it, a mute message handler and the application object. With widgets, a filter on
 * the application sees its objects' events and closes message boxes. Targets that need a file on
 * disk then write it below the scratch folder.
 */
#include "fuzzsupport.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <cstdlib>

namespace KyFuzz {

namespace {

QTemporaryDir *g_scratch = nullptr;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Rejects each message box once its own event loop runs, so that no input
// waits for an answer; other dialogs (a conversion's progress) end on their
// own.
class DialogCloser : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QMessageBox *>(watched)) {
                // A direct call to done would come before exec starts its loop, which would then
                // wait with nothing left to end it.
                QMetaObject::invokeMethod(
                    dialog, [dialog] { dialog->done(QDialog::Rejected); }, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

} // namespace

void initQt(int *argc, char ***argv, bool widgets)
{
    g_scratch = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kyfuzz-XXXXXX"));
    const QByteArray home = g_scratch->path().toUtf8();
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
    // Has to be set before the application object exists, since Qt picks its platform plugin while
    // constructing it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quiet);
    if (!widgets) {
        // Qt keeps a reference to argc, so the caller's variable has to outlive the application.
        new QCoreApplication(*argc, *argv);
        return;
    }
    auto *app = new QApplication(*argc, *argv);
    app->installEventFilter(new DialogCloser);
}

std::string scratchFolder()
{
    return g_scratch ? g_scratch->path().toStdString() : std::string();
}

bool writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

} // namespace KyFuzz
