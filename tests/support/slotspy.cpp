/*
 * Hooks into Qt's signal-spy callbacks and records watched slots as they begin, before their
 * bodies run. The constructors choose between one object and a class name, then share install(),
 * which puts the spy in g_spy, where the static callback finds it. The destructor takes the hooks
 * out and clears g_spy, so that another spy can follow.
 */
#include "slotspy.h"

#include <QMetaMethod>

// Qt's hook table, as its core library exports it.
struct QSignalSpyCallbackSet
{
    typedef void (*BeginCallback)(QObject *caller, int signal_or_method_index, void **argv);
    typedef void (*EndCallback)(QObject *caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

namespace KyTest {

namespace {
SlotSpy *g_spy = nullptr;
// Qt keeps the address of this table, not a copy, so it must outlive the registration.
QSignalSpyCallbackSet g_hooks = {nullptr, nullptr, nullptr, nullptr};
} // namespace

SlotSpy::SlotSpy(QObject *receiver)
    : m_receiver(receiver)
{
    install();
}

SlotSpy::SlotSpy(const char *className)
    : m_className(className)
{
    install();
}

void SlotSpy::install()
{
    Q_ASSERT(!g_spy);
    g_spy = this;
    g_hooks.slot_begin_callback = &SlotSpy::slotBegin;
    qt_register_signal_spy_callbacks(&g_hooks);
}

SlotSpy::~SlotSpy()
{
    qt_register_signal_spy_callbacks(nullptr);
    g_spy = nullptr;
}

int SlotSpy::count(const QByteArray &signature) const
{
    int n = 0;
    for (const Call &call : m_calls)
        n += call.signature == signature ? 1 : 0;
    return n;
}

void SlotSpy::slotBegin(QObject *caller, int index, void **argv)
{
    if (!g_spy)
        return;
    const bool watched = g_spy->m_className.isEmpty()
                             ? caller == g_spy->m_receiver.data()
                             : caller->inherits(g_spy->m_className.constData());
    if (!watched)
        return;
    const QMetaMethod method = caller->metaObject()->method(index);
    bool flag = false;
    // argv[0] is the place for the return value, so the first argument is argv[1]. The flag stays
    // false for slots without a leading bool.
    if (method.parameterCount() > 0 && method.parameterType(0) == QMetaType::Bool && argv &&
        argv[1])
        flag = *static_cast<bool *>(argv[1]);
    g_spy->m_calls.append({method.methodSignature(), flag});
}

} // namespace KyTest
