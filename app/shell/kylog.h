#pragma once

#include <QDebug>

// The program's four log streams. Each returns a QDebug whose line reaches
// the message handler when the stream object is destroyed; items are
// separated by blanks and QString items appear in double quotes.
namespace Ky {

QDebug debug();
QDebug info();
QDebug warn();
// Critical severity; the line begins with the marker "KyError".
QDebug error();

// Lines tagged with a caller-chosen source context (file text, line,
// function and category), for example the cloud client's category.
QDebug debug(const char *file, int line, const char *function, const char *category);
QDebug info(const char *file, int line, const char *function, const char *category);

} // namespace Ky
