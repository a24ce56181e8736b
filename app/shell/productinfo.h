#pragma once

#include <QString>

// The product's display name, the title of every message box.
namespace ProductInfo {
QString name();
} // namespace ProductInfo
