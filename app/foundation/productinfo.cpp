/*
 * Returns fixed texts; KY_PRODUCT_VERSION must expand to a string literal for QStringLiteral.
 */
#include "productinfo.h"

namespace ProductInfo {

QString name()
{
    return QStringLiteral("Kyrona Pro");
}

QString version()
{
    return QStringLiteral(KY_PRODUCT_VERSION);
}

} // namespace ProductInfo
