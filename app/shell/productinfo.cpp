#include "productinfo.h"

namespace ProductInfo {

QString name()
{
    return QStringLiteral("Kyrona Pro");
}

} // namespace ProductInfo
