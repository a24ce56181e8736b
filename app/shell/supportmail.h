#pragma once

#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

// The support e-mail: the computer's description and a listing of the
// database folder, sent as a new message of the user's mail program, or
// shown for copying when there is none.
namespace SupportMail {

constexpr int kListingTimeoutMs = 60000;

// "ls -l" of the folder, run without a shell; a listing that does not end
// in time is taken as far as it got.
QString listFolder(const QString &folder, int timeoutMs = kListingTimeoutMs);
// The message text after the body's opening lines.
QString requestText(const QString &description, const QString &folder, const QString &listing);
// The mail address with its subject and body; both are encoded completely,
// so every character of the text arrives as written.
QUrl mailUrl(const QString &text);
// What the fallback dialog shows.
QString fallbackText(const QUrl &mail, const QString &text);
// The modal dialog with the text, selectable for copying.
QDialog *fallbackDialog(QWidget *parent, const QString &text);

extern const char kSubject[];
extern const char kBodyStart[];

} // namespace SupportMail
