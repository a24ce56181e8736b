#include <QtTest>
class TstProgressSelection : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TstProgressSelection)
#include "tst_progressselection.moc"
