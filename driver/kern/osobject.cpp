/*
 * Counts the references to each object and the objects alive; the last release calls free, which
 * deletes the object.
 */
#include "osobject.h"

namespace {
std::atomic<long> gLive{0};
const OSMetaClass gObjectMeta("OSObject", nullptr);
} // namespace

OSObject::OSObject()
{
    ++gLive;
}

OSObject::~OSObject()
{
    --gLive;
}

void OSObject::retain() const
{
    m_retainCount.fetch_add(1);
}

void OSObject::release() const
{
    // fetch_sub returns the count before the drop, so 1 means the last reference.
    if (m_retainCount.fetch_sub(1) == 1)
        const_cast<OSObject *>(this)->free();
}

void OSObject::free()
{
    delete this;
}

const OSMetaClass *OSObject::getMetaClass() const
{
    return &gObjectMeta;
}

long OSObject::liveObjects()
{
    return gLive.load();
}

OSMetaClass::OSMetaClass(const char *className, const OSMetaClass *superClass)
    : m_className(className)
    , m_superClass(superClass)
{}
