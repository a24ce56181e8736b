/*
 * Runs modal message boxes in the product's style and reports the button chosen. The static
 * question and notice functions choose a modality and go through show(), which builds a box and
 * lets setup() fill and run it. openForUser() asks the desktop to open an address and falls back
 * to notOpened(), which uses the same path to tell the user.
 */
#include "kymsgbox.h"

#include <QDesktopServices>
#include <QDir>

#include "productinfo.h"
#include "widgetstyle.h"

#include <QPixmap>

const char *const KyMsgBox::kIconResource = ":/kyronaQt/resources/kyrona-finder-icon-64x64v2";

KyMsgBox::KyMsgBox(QWidget *parent)
    : QMessageBox(parent)
{
    WidgetStyle(this, WidgetStyle::Plain, 14, QColor(), nullptr, 0);
    // The constant has no extension; it is added here.
    setIconPixmap(QPixmap(QLatin1String(kIconResource) + QLatin1String(".png")));
}

KyMsgBox::StandardButton KyMsgBox::setup(Icon, const QString &, const QString &text,
                                         StandardButtons buttons, StandardButton defaultButton)
{
    setWindowTitle(ProductInfo::name());
    // Message texts may come from users or the network: never rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    setStandardButtons(buttons);
    setDefaultButton(defaultButton);
    // exec() blocks until the box is closed. setup() adds only standard buttons, so the result can
    // be cast to StandardButton.
    return StandardButton(exec());
}

void KyMsgBox::custom(Icon, const QString &, const QString &text)
{
    setWindowTitle(ProductInfo::name());
    setTextFormat(Qt::PlainText);
    setText(text);
}

KyMsgBox::StandardButton KyMsgBox::show(QWidget *parent, Qt::WindowModality modality,
                                        const QString &text, StandardButtons buttons,
                                        StandardButton defaultButton)
{
    KyMsgBox box(parent);
    // exec() makes the box application-modal by itself, so only another modality has to be set,
    // and that must happen before setup() runs the box.
    if (modality != Qt::ApplicationModal)
        box.setWindowModality(modality);
    return box.setup(NoIcon, QString(), text, buttons, defaultButton);
}

KyMsgBox::StandardButton KyMsgBox::question(QWidget *parent, const QString &, const QString &text,
                                            StandardButtons buttons, StandardButton defaultButton)
{
    return show(parent, Qt::WindowModal, text, buttons, defaultButton);
}

KyMsgBox::StandardButton KyMsgBox::information(QWidget *parent, const QString &,
                                               const QString &text, StandardButtons buttons,
                                               StandardButton defaultButton)
{
    return show(parent, Qt::ApplicationModal, text, buttons, defaultButton);
}

KyMsgBox::StandardButton KyMsgBox::warning(QWidget *parent, const QString &, const QString &text,
                                           StandardButtons buttons, StandardButton defaultButton)
{
    return show(parent, Qt::ApplicationModal, text, buttons, defaultButton);
}

KyMsgBox::StandardButton KyMsgBox::critical(QWidget *parent, const QString &, const QString &text,
                                            StandardButtons buttons, StandardButton defaultButton)
{
    return show(parent, Qt::ApplicationModal, text, buttons, defaultButton);
}

void KyMsgBox::notOpened(QWidget *parent, const QUrl &address)
{
    // toDisplayString() leaves out a password in the address, so it does not appear on screen.
    const QString text =
        address.isLocalFile()
            ? tr("The folder %1 could not be shown: no file manager answered.")
                  .arg(QDir::toNativeSeparators(address.toLocalFile()))
            : tr("%1 could not be opened: no web browser answered. Copy the address into a "
                 "browser to open it.")
                  .arg(address.toDisplayString());
    warning(parent, QString(), text, Ok);
}

bool KyMsgBox::openForUser(QWidget *parent, const QUrl &address)
{
    // True means that the desktop accepted the request, not that the page has loaded. On failure
    // the caller gets false only after the user has closed the warning.
    if (QDesktopServices::openUrl(address))
        return true;
    notOpened(parent, address);
    return false;
}
