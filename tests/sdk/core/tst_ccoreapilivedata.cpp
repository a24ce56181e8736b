/*
 * Feeds beat and pulse-wave values by hand into an open session and checks what it stores and
 * which callbacks it fires. Each test gets its own session: init() opens it with three callbacks
 * that write into a Received record, and cleanup() closes it. The callbacks find that record
 * through a global pointer, which therefore has to be set before the open and stay valid until the
 * close has been reported.
 */
#include "asyncrecorder.h"
#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"

#include <QtTest>

#include <memory>
#include <mutex>
#include <vector>

using CCoreSpace::CCorePrivate;

namespace {

// What the session's beat, pulse-wave and error callbacks receive.
struct Received
{
    std::mutex lock;
    std::vector<unsigned int> artifactFlags;
    int blocks = 0;
    std::vector<int> errors;
    // The session's counts as the error callback saw them.
    int storedAtError = -1;
    // -1 cannot be a count, so it shows that the error callback has not run.
    int artifactsAtError = -1;
};
// The callbacks are plain functions without a context argument and use this pointer unchecked, so
// it must be set whenever one can fire.
Received *g_received = nullptr;

int onBeat(CCoreHandle, int, int, unsigned int artifact)
{
    std::lock_guard<std::mutex> guard(g_received->lock);
    g_received->artifactFlags.push_back(artifact);
    return 1;
}

int onBlock(CCoreHandle, int *, int)
{
    std::lock_guard<std::mutex> guard(g_received->lock);
    ++g_received->blocks;
    return 1;
}

int onError(CCoreHandle session, int code)
{
    std::lock_guard<std::mutex> guard(g_received->lock);
    g_received->errors.push_back(code);
    g_received->storedAtError = session->storedValueCount();
    g_received->artifactsAtError = session->artifactCount();
    return 1;
}

} // namespace

// The session's stored beat values and its dispatchers, on a driverless
// session without timers, so that the test alone feeds it.
class TestCCoreApiLiveData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void beatArtifactFlag();
    void pulseWaveWaitsForEightValues();
    void artifactAfterFortyValuesIsSmoothed();

private:
    std::unique_ptr<KyTest::AsyncRecorder> m_recorder;
    std::unique_ptr<Received> m_received;
    CCoreHandle m_session = nullptr;
};

void TestCCoreApiLiveData::init()
{
    m_recorder = std::make_unique<KyTest::AsyncRecorder>();
    m_received = std::make_unique<Received>();
    g_received = m_received.get();
    CCoreCallbacks callbacks = m_recorder->callbacks();
    // Only these three entries are replaced; the waits below rely on the recorder's others.
    callbacks.ibi = &onBeat;
    callbacks.ppg = &onBlock;
    callbacks.error = &onError;
    m_session = CCoreOpenAsync(4, 1, nullptr, callbacks);
    // The open reports its result through the recorder, so no test may feed the session before
    // this has arrived.
    QVERIFY(m_recorder->waitFor(1));
    QCOMPARE(m_recorder->results()[0].result, 1);
}

void TestCCoreApiLiveData::cleanup()
{
    CCoreClose(m_session);
    QVERIFY(m_recorder->waitForClose());
    g_received = nullptr;
}

void TestCCoreApiLiveData::beatArtifactFlag()
{
    // Two values on each side of both limits: 315 to 1714 pass, while 314 and 1715 are flagged.
    for (int ibi : {314, 315, 1714, 1715})
        CCoreDoNewIBICallback(m_session, ibi, 0);
    QCOMPARE(m_received->artifactFlags, std::vector<unsigned int>({1, 0, 0, 1}));
}

void TestCCoreApiLiveData::pulseWaveWaitsForEightValues()
{
    int samples[31] = {};
    for (int i = 0; i < 7; ++i) {
        m_session->StoreIBI(800);
        CCoreDoNewPPGCallback(m_session, samples);
    }
    QCOMPARE(m_received->blocks, 0);
    // The eighth stored value releases the wave. The seven earlier blocks are not delivered late,
    // so the count is 1, not 8.
    m_session->StoreIBI(800);
    CCoreDoNewPPGCallback(m_session, samples);
    QCOMPARE(m_received->blocks, 1);
    // A negative value is refused with 0 and leaves the count at 8.
    QCOMPARE(m_session->StoreIBI(-1), 0);
    QCOMPARE(m_session->storedValueCount(), 8);
}

void TestCCoreApiLiveData::artifactAfterFortyValuesIsSmoothed()
{
    for (int i = 0; i < 40; ++i)
        QCOMPARE(m_session->StoreIBI(800), 1);
    QCOMPARE(m_session->artifactState(), -1);
    m_session->StoreIBI(2000);
    QCOMPARE(m_session->artifactState(), 1);
    QCOMPARE(m_session->artifactCount(), 1);
    QCOMPARE(m_received->errors, std::vector<int>({107}));
    // The callback came once the artifact was counted but before the value
    // was complete.
    QCOMPARE(m_received->artifactsAtError, 1);
    // Still 40 inside the callback, and 41 once StoreIBI() has returned.
    QCOMPARE(m_received->storedAtError, 40);
    QCOMPARE(m_session->storedValueCount(), 41);
    // A good value ends the artifact and repairs it afterwards: index 40 held 2000 and becomes
    // (800 + 1000) / 2 = 900.
    m_session->StoreIBI(1000);
    QCOMPARE(m_session->artifactState(), 0);
    // The artifact lies on the line from the last good value to the new one.
    QCOMPARE(m_session->storedIbi(40), 900.0f);
    QCOMPARE(m_session->storedIbi(41), 1000.0f);
    QCOMPARE(m_session->currentIbi(), 1000);
}

QTEST_GUILESS_MAIN(TestCCoreApiLiveData)
#include "tst_ccoreapilivedata.moc"
