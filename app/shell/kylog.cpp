/*
 * Maps each stream to a QMessageLogger severity; info shares debug's, so a message handler
 * receives both as QtDebugMsg and cannot tell them apart by type.
 */
#include "kylog.h"

namespace Ky {

QDebug debug()
{
    return QMessageLogger().debug();
}

QDebug info()
{
    return QMessageLogger().debug();
}

QDebug warn()
{
    return QMessageLogger().warning();
}

QDebug error()
{
    QDebug stream = QMessageLogger().critical();
    stream << "KyError";
    return stream;
}

QDebug debug(const char *file, int line, const char *function, const char *category)
{
    return QMessageLogger(file, line, function, category).debug();
}

QDebug info(const char *file, int line, const char *function, const char *category)
{
    return QMessageLogger(file, line, function, category).debug();
}

} // namespace Ky
