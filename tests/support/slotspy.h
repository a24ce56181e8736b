#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

namespace KyTest {

// Records every slot of one object that a signal runs, with the slot's
// first argument when that is a bool, through Qt's own signal-spy hooks (the
// ones behind QtTest's -vs). It shows that a connection exists and fires,
// even for a slot whose work leaves no trace yet. One spy at a time.
class SlotSpy
{
public:
    struct Call
    {
        QByteArray signature;
        bool boolArgument;
    };

    explicit SlotSpy(QObject *receiver);
    // Spies on every object of the class (or a subclass), also on ones not
    // made yet: for slots run while an object is being built.
    explicit SlotSpy(const char *className);
    ~SlotSpy();
    SlotSpy(const SlotSpy &) = delete;
    SlotSpy &operator=(const SlotSpy &) = delete;

    const QList<Call> &calls() const { return m_calls; }
    int count(const QByteArray &signature) const;
    void clear() { m_calls.clear(); }

private:
    void install();
    static void slotBegin(QObject *caller, int index, void **argv);

    QPointer<QObject> m_receiver;
    QByteArray m_className;
    QList<Call> m_calls;
};

} // namespace KyTest
