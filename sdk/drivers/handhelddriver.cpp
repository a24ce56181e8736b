#include "drivers/handhelddriver.h"

#include "drivers/kyrv2interface.h"

namespace CCoreSpace {

HandheldDriver *createHandheldDriver(CCorePrivate *session)
{
    return new kyrv2Interface(session);
}

} // namespace CCoreSpace
