#pragma once

#include <QString>

// The product's display name (the title of every message box) and version.
namespace ProductInfo {
QString name();
QString version();
} // namespace ProductInfo
