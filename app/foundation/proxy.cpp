/*
 * Carries the proxy choice between the settings store and plain fields, and builds from those
 * fields the proxy for one request. The constructor loads the fields through reset(), so the store
 * must exist by then and outlive the object. A changed field counts in networkProxy() at once but
 * reaches the store only through apply().
 */
#include "proxy.h"

#include "preferencesmodel.h"
#include "prefstrings.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

Proxy::Proxy(PreferencesModel *prefs)
    : prefs(prefs)
{
    reset();
}

void Proxy::reset()
{
    using P = PrefStrings;
    // Reading the secret moves an old plain copy into the credential store
    // and out of the settings file, also when no proxy is used.
    const bool oldPlainPassword = prefs->hasPlainSecret(P::PROXY_PASS);
    const QVariant stored = prefs->get(P::PROXY_SETTING);
    // Cleared before the early returns, so both leave port 0, while address, user and password
    // keep what they held.
    port = 0;
    if (!stored.isValid()) {
        type = NoProxy;
        if (oldPlainPassword)
            prefs->get(P::PROXY_PASS);
        return;
    }
    // Text that is no number converts to 0, which is NoProxy. An unknown number is kept, and
    // networkProxy() treats it as no proxy.
    type = stored.toInt();
    if (type == NoProxy) {
        if (oldPlainPassword)
            prefs->get(P::PROXY_PASS);
        return;
    }
    address = prefs->get(P::PROXY_ADDRESS).toString();
    port = prefs->get(P::PROXY_PORT).toInt();
    user = prefs->get(P::PROXY_USER).toString();
    password = prefs->get(P::PROXY_PASS).toString();
}

void Proxy::apply()
{
    using P = PrefStrings;
    prefs->set(P::PROXY_SETTING, type);
    prefs->set(P::PROXY_ADDRESS, address);
    prefs->set(P::PROXY_PORT, port);
    prefs->set(P::PROXY_USER, user);
    prefs->set(P::PROXY_PASS, password);
}

QNetworkProxy Proxy::networkProxy(const QUrl &target) const
{
    // A port outside the range of ports reaches no proxy at all.
    const quint16 proxyPort = port > 0 && port <= 65535 ? quint16(port) : 0;
    switch (type) {
    case AutoDetect: {
        // The system lists its proxies in order of preference; only the first is used.
        const QList<QNetworkProxy> found =
            QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(target));
        return found.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : found.first();
    }
    case ManualHttp:
        return QNetworkProxy(QNetworkProxy::HttpProxy, address, proxyPort, user, password);
    case ManualSocks5:
        return QNetworkProxy(QNetworkProxy::Socks5Proxy, address, proxyPort, user, password);
    default:
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
}
