/*
 * Supplies the default life cycle of a service and its link to a provider. Attaching takes a
 * reference on the provider; terminate runs stop and finalize while that link still holds, then
 * detaches and drops a reference on the service itself.
 */
#include "ioservice.h"

namespace {
const OSMetaClass gServiceMeta("IOService", nullptr);
}

IOService::~IOService() = default;

bool IOService::init(void *)
{
    return true;
}

bool IOService::start(IOService *)
{
    return true;
}

void IOService::stop(IOService *) {}

bool IOService::terminate(IOOptionBits options)
{
    // Only the first call gets past the exchange, so the reference below is dropped once.
    if (m_inactive.exchange(true))
        return false;
    IOService *provider = getProvider();
    stop(provider);
    finalize(options);
    if (provider)
        detach(provider);
    release();
    return true;
}

bool IOService::finalize(IOOptionBits)
{
    return true;
}

bool IOService::open(IOService *forClient, IOOptionBits, void *)
{
    std::lock_guard<std::mutex> guard(m_openLock);
    // The same client may open again, but opens are not counted: one close ends them all.
    if (m_openClient && m_openClient != forClient)
        return false;
    m_openClient = forClient;
    return true;
}

void IOService::close(IOService *forClient, IOOptionBits)
{
    std::lock_guard<std::mutex> guard(m_openLock);
    if (m_openClient == forClient)
        m_openClient = nullptr;
}

IOService *IOService::openClient() const
{
    std::lock_guard<std::mutex> guard(m_openLock);
    return m_openClient;
}

IOWorkLoop *IOService::getWorkLoop() const
{
    IOService *provider = getProvider();
    // The question climbs the provider chain until an override answers it, or ends in null.
    return provider ? provider->getWorkLoop() : nullptr;
}

const char *IOService::getName() const
{
    const OSMetaClass *meta = getMetaClass();
    return meta ? meta->getClassName() : gServiceMeta.getClassName();
}

bool IOService::attach(IOService *provider)
{
    if (!provider)
        return false;
    provider->retain();
    m_provider = provider;
    return true;
}

void IOService::detach(IOService *provider)
{
    IOService *expected = provider;
    // Clearing the link and releasing go together, so a repeated detach does not release twice.
    if (provider && m_provider.compare_exchange_strong(expected, nullptr))
        provider->release();
}
