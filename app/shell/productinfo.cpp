/*
 * Supplies the product's display name and version as fixed strings.
 */
#include "productinfo.h"

namespace ProductInfo {

QString name()
{
    return QStringLiteral("Kyrona Pro");
}

QString version()
{
    return QStringLiteral("3.6.1");
}

} // namespace ProductInfo
