#pragma once

// The spectrum's loops are built twice, for the baseline processor and for
// AVX2, and must give the same bits. A test case that adds these rows as its
// global data runs each of its functions with both builds.

#include "coherence/radixtransform.h"

#include <QtTest>

namespace KyTest {

inline void addLoopBuilds()
{
    QTest::addColumn<bool>("wideLoops");
    QTest::newRow("baseline loops") << false;
    QTest::newRow("AVX2 loops") << true;
}

// Selects a build; false when the processor cannot run it.
inline bool useLoopBuild(bool wide)
{
    Merivo::Spectrum::RadixTransform::setWideLoops(wide);
    return Merivo::Spectrum::RadixTransform::wideLoops() == wide;
}

} // namespace KyTest
