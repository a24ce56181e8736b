#include "drivers/handhelddriver.h"

namespace CCoreSpace {

HandheldDriver *createHandheldDriver(CCorePrivate *)
{
    // No handheld driver is linked in: every handheld start reports the
    // device as not detected.
    return nullptr;
}

} // namespace CCoreSpace
