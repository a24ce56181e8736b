#pragma once

// The service life cycle: a driver object is made and initialised, attached
// to its provider and started; when the provider goes away it is terminated,
// stopped and finalized, in this order, and detached. The last release frees
// it.

#include "ioworkloop.h"
#include "osobject.h"

#include <atomic>
#include <mutex>

class IOService : public OSObject
{
public:
    virtual bool init(void *dictionary = nullptr);
    virtual bool start(IOService *provider);
    virtual void stop(IOService *provider);
    // Ends the service: stop, then finalize, then the detach from the
    // provider, which drops the reference the provider's registry held.
    virtual bool terminate(IOOptionBits options = 0);
    virtual bool finalize(IOOptionBits options);
    // A provider admits one client at a time.
    virtual bool open(IOService *forClient, IOOptionBits options = 0, void *arg = nullptr);
    virtual void close(IOService *forClient, IOOptionBits options = 0);
    virtual IOWorkLoop *getWorkLoop() const;
    virtual const char *getName() const;

    IOService *getProvider() const { return m_provider.load(); }
    bool isInactive() const { return m_inactive.load(); }
    IOService *openClient() const;

    // The layer's registry: attaching retains the provider.
    bool attach(IOService *provider);
    void detach(IOService *provider);

protected:
    ~IOService() override;

private:
    std::atomic<IOService *> m_provider{nullptr};
    std::atomic<bool> m_inactive{false};
    mutable std::mutex m_openLock;
    IOService *m_openClient = nullptr;
};

// A checked down-cast, as the registry's safe cast does it.
template <typename T>
T *OSDynamicCast(OSObject *object)
{
    return dynamic_cast<T *>(object);
}
