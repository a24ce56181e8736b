#include <QtTest>
class TstProgressPage : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TstProgressPage)
#include "tst_progresspage.moc"
