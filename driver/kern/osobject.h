#pragma once

// Reference-counted kernel objects and the metaclass that tells a class's
// name and counts its instances.

#include <atomic>

class OSMetaClass;

class OSObject
{
public:
    OSObject();
    OSObject(const OSObject &) = delete;
    OSObject &operator=(const OSObject &) = delete;

    virtual void retain() const;
    // The last release frees the object.
    virtual void release() const;
    int getRetainCount() const { return m_retainCount.load(); }
    virtual const OSMetaClass *getMetaClass() const;

    // Objects of every class that exist now.
    static long liveObjects();

protected:
    virtual ~OSObject();
    // Called by the last release; the object is gone afterwards.
    virtual void free();

private:
    mutable std::atomic<int> m_retainCount{1};
};

class OSMetaClass
{
public:
    OSMetaClass(const char *className, const OSMetaClass *superClass);
    const char *getClassName() const { return m_className; }
    const OSMetaClass *getSuperClass() const { return m_superClass; }
    int getInstanceCount() const { return m_instances.load(); }
    void instanceConstructed() const { ++m_instances; }
    void instanceDestructed() const { --m_instances; }

private:
    const char *m_className;
    const OSMetaClass *m_superClass;
    mutable std::atomic<int> m_instances{0};
};

// Drops a reference and clears the pointer.
template <typename T>
inline void OSSafeReleaseNULL(T *&object)
{
    if (object) {
        object->release();
        object = nullptr;
    }
}
