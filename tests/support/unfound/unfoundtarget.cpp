// A test program whose every check passes, but which names targets in
// strings that do not exist, for the runner to fail.
#include <QMetaObject>
#include <QObject>
#include <QtTest>

class UnfoundTarget : public QObject
{
    Q_OBJECT
private slots:
    void connectionToNoSlot()
    {
        QObject sender;
        QVERIFY(!connect(&sender, SIGNAL(destroyed()), this, SLOT(noSuchSlot())));
    }
    void callOfNoMethod() { QVERIFY(!QMetaObject::invokeMethod(this, "noSuchMethod")); }
};

QTEST_MAIN(UnfoundTarget)
#include "unfoundtarget.moc"
