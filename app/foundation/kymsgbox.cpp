#include "kymsgbox.h"

#include "productinfo.h"
#include "widgetstyle.h"

#include <QPixmap>

const char *const KyMsgBox::kIconResource = ":/kyronaQt/resources/kyrona-finder-icon-64x64v2";

KyMsgBox::KyMsgBox(QWidget *parent)
    : QMessageBox(parent)
{
    WidgetStyle(this, WidgetStyle::Plain, 14, QColor(), nullptr, 0);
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
