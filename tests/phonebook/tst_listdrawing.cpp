#include "testsupport.h"
class Test_listdrawing : public QObject
{
    Q_OBJECT
};
PARLIVRE_TEST_MAIN(Test_listdrawing)
#include "tst_listdrawing.moc"
