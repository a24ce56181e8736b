/*
 * Gathers the text of a support request and prepares two ways to send it. listFolder() runs ls,
 * requestText() joins its output to the system description, and mailUrl() packs the result into a
 * mailto URL. For a system that cannot open the URL, fallbackText() takes the recipient back out
 * of it and fallbackDialog() shows the text for copying.
 */
#include "supportmail.h"

#include "kywidgets.h"
#include "makerlinks.h"
#include "widgetstyle.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>

#include <algorithm>

namespace SupportMail {

const char kSubject[] = "Kyrona Merivo Support";
const char kBodyStart[] = "Please enter your support question here:\n\n\n--------------------\n";

QString listFolder(const QString &folder, int timeoutMs)
{
    QProcess ls;
    // "--" keeps a folder whose name begins with "-" from being read as options.
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), QStringLiteral("--"), folder});
    QByteArray output;
    // If ls cannot be started, the listing stays empty and the request is made without it.
    if (ls.waitForStarted()) {
        ls.waitForFinished(timeoutMs);
        output = ls.readAllStandardOutput();
        // Still running means that the time limit passed. What it wrote so far has been read
        // above; it is ended here, before the QProcess leaves scope.
        if (ls.state() != QProcess::NotRunning) {
            ls.kill();
            ls.waitForFinished();
        }
    }
    return QString::fromLatin1(output);
}

QString requestText(const QString &description, const QString &folder, const QString &listing)
{
    return description + QStringLiteral("\nKyrona Databases:\n") + QLatin1Char('\n') + folder +
           QLatin1Char('\n') + listing;
}

QUrl mailUrl(const QString &text)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(MakerLinks::supportEmail());
    // Each value is encoded by itself, so an "&" in a folder name becomes %26 and starts no new
    // field, and a line break becomes %0A.
    const QByteArray query =
        "subject=" + QUrl::toPercentEncoding(QString::fromLatin1(kSubject)) +
        "&body=" + QUrl::toPercentEncoding(QString::fromLatin1(kBodyStart) + text);
    // The query is encoded already; strict mode takes it without trying to repair percent signs.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QString fallbackText(const QUrl &mail, const QString &text)
{
    return QStringLiteral("Email doesn't appear to be configured on your system.\n"
                          "        Please cut and paste this information into an email window "
                          "and send it to \n\t") +
           mail.path() + QStringLiteral("\n\n") + text;
}

QDialog *fallbackDialog(QWidget *parent, const QString &text)
{
    // Returned without being shown: the caller runs it and deletes it.
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("emailFallback"));
    dialog->setModal(true);
    dialog->setStyleSheet(QStringLiteral("background: rgb(241,\t247,\t252)"));
    auto *label = new KyLabel(dialog);
    label->setObjectName(QStringLiteral("emailText"));
    // The text holds file names and system texts: it is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    WidgetStyle(label, WidgetStyle::Plain, 13, QColor(0x33, 0x33, 0x33), nullptr,
                WidgetStyle::Bold);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                   Qt::LinksAccessibleByMouse);
    label->move(14, 14);
    label->adjustSize();
    // The text is to be sent by hand: one button copies all of it, one
    // closes the box.
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->setObjectName(QStringLiteral("emailButtons"));
    QPushButton *copy = buttons->addButton(QObject::tr("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("emailCopy"));
    buttons->addButton(QDialogButtonBox::Close)->setObjectName(QStringLiteral("emailClose"));
    // The text is captured by value, since the caller's string may be gone when the button is
    // clicked. The action role leaves the dialog open.
    QObject::connect(copy, &QPushButton::clicked, dialog,
                     [text] { QGuiApplication::clipboard()->setText(text); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    buttons->adjustSize();
    // Placed by hand with a margin of 14, after both parts have their final size. A label 400 wide
    // and buttons 180 wide put the buttons at 14 + 400 - 180 = 234, flush right with the label, in
    // a dialog 428 wide. QRect::bottom() is the last row inside, hence the + 1.
    const int width = std::max(label->width(), buttons->width());
    buttons->move(14 + width - buttons->width(), label->geometry().bottom() + 1 + 14);
    dialog->resize(width + 28, buttons->geometry().bottom() + 1 + 14);
    return dialog;
}

} // namespace SupportMail
