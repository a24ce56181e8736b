#pragma once

#include <QMessageBox>
#include <QUrl>

// Message boxes with the product icon and the product name as title,
// whatever title the caller passes. question() is window-modal (a sheet of
// its parent window); the other three are application-modal.
class KyMsgBox : public QMessageBox
{
    Q_OBJECT
public:
    explicit KyMsgBox(QWidget *parent = nullptr);

    static StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                   StandardButtons buttons = StandardButtons(Yes | No),
                                   StandardButton defaultButton = NoButton);
    static StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                      StandardButtons buttons = Ok,
                                      StandardButton defaultButton = NoButton);
    static StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                  StandardButtons buttons = Ok,
                                  StandardButton defaultButton = NoButton);
    static StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                   StandardButtons buttons = Ok,
                                   StandardButton defaultButton = NoButton);

    // Shows the box modally and returns the chosen button. The icon and
    // title are not used: every box carries the product's.
    StandardButton setup(Icon icon, const QString &title, const QString &text,
                         StandardButtons buttons, StandardButton defaultButton);
    // Prepares the box without showing it; the caller adds buttons and runs it.
    void custom(Icon icon, const QString &title, const QString &text);

    // Says that a command the user chose could not open `address`: no
    // browser (or, for a local file, no file manager) answered.
    static void notOpened(QWidget *parent, const QUrl &address);
    // Opens `address` with the desktop and says so when nothing answered.
    static bool openForUser(QWidget *parent, const QUrl &address);

    static const char *const kIconResource;

private:
    static StandardButton show(QWidget *parent, Qt::WindowModality modality, const QString &text,
                               StandardButtons buttons, StandardButton defaultButton);
};
