// The about box: built at its first showing and only shown again later.

#include "kyronaprivate.h"

#include "highdpi.h"
#include "kyronaqt.h"
#include "makerlinks.h"
#include "widgetstyle.h"

#include "ui_about.h"

#include <QDesktopServices>
#include <QShortcut>

namespace {

const QColor kDark(0x33, 0x33, 0x33);
const QColor kLight(0xA8, 0xA8, 0xA8);

// Sets the font and colour through WidgetStyle, then the colour once more as a style sheet, where
// name() writes it in the form "#333333".
void styleText(QWidget *widget, int size, const QColor &colour, int flags)
{
    WidgetStyle(widget, WidgetStyle::Plain, size, colour, nullptr, flags);
    // The form's style sheets outrank the palette colour set above.
    widget->setStyleSheet(QStringLiteral("color: %1").arg(colour.name()));
}

} // namespace

// What is built once stands inside the two guards; the icon, the product name, the version and the
// window flags are set again at each call.
void kyronaPrivate::on_about_triggered()
{
    // Without a parent it is a window of its own, and no parent widget deletes it.
    if (!about)
        about = new QWidget(nullptr);
    if (!aboutForm) {
        aboutForm = new Ui_about;
        aboutForm->setupUi(about);
        // The new sizes are worked out from the current ones, so this must run only once: a second
        // pass would scale sizes that are already scaled.
        about->setMaximumSize(KyHiDPI(about->maximumSize()));
        about->resize(KyHiDPI(about->size()));
        aboutForm->label_6->setText(MakerLinks::postalAddress());
        aboutForm->label_5->setText(MakerLinks::legalNotice());
        for (QWidget *button : {static_cast<QWidget *>(aboutForm->salesInformation),
                                static_cast<QWidget *>(aboutForm->supportButton)})
            button->setMaximumSize(KyHiDPI(button->maximumSize()));

        styleText(aboutForm->title, 30, kDark, WidgetStyle::Bold);
        styleText(aboutForm->label_2, 12, kDark, WidgetStyle::Bold);
        for (QWidget *text : {static_cast<QWidget *>(aboutForm->label_5),
                              static_cast<QWidget *>(aboutForm->label_6),
                              static_cast<QWidget *>(aboutForm->version),
                              static_cast<QWidget *>(aboutForm->label_4)})
            styleText(text, 11, kLight, WidgetStyle::Bold);
        for (QWidget *button : {static_cast<QWidget *>(aboutForm->supportButton),
                                static_cast<QWidget *>(aboutForm->salesInformation)})
            styleText(button, 11, kLight, WidgetStyle::Bold | WidgetStyle::Underline);

        connect(aboutForm->salesInformation, &QPushButton::clicked, this,
                &kyronaPrivate::onAboutLink);
        // The receiver is the public object q, whose slot this is, while the button above is
        // answered by this private object.
        connect(aboutForm->supportButton, &QPushButton::clicked, q,
                &kyronaQt::on_supportOnline_triggered);
        // The shortcut belongs to the about window and so works while that window is active. The
        // portable form reads the key names the same way in every language.
        auto *closeKey = new QShortcut(
            QKeySequence(QStringLiteral("Ctrl+Alt+W"), QKeySequence::PortableText), about);
        // close() only hides the window by Qt's default, so the same window and form serve the
        // next call.
        connect(closeKey, &QShortcut::activated, about, &QWidget::close);
    }

    aboutForm->label->setPixmap(KyPixmap(QStringLiteral(":/kyronaQt/resources/AboutIcon")));
    aboutForm->title->setText(q->getProductName());
    aboutForm->version->setText(tr("Version: %1").arg(kyronaQt::getKyronaVersion()));
    // Changing the flags hides a window that is already visible, so show() has to come after this
    // line.
    about->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint);
    about->show();
    // Raising and activating matter when the box is already open behind another window; show()
    // alone would leave it there.
    about->raise();
    about->activateWindow();
    about->setFocus();
}

void kyronaPrivate::onAboutLink()
{
    MakerLinks::open(QUrl(MakerLinks::productsPage()));
}
