#pragma once

// The sessions read from a Kyrona2 handheld's flash, as the SDK hands them
// to the application. Everything, arrays included, belongs to the dump that
// produced it and stays valid until that dump is deleted.

#include <cstdint>

// One stored session. An empty array has count 0 and a null pointer.
struct TagCCoreKYRVSESSION
{
    int64_t startTime; // seconds since 1970-01-01 UTC of its first start-time record
    int32_t challengeLevel;
    int32_t realIbiCount;
    int32_t *realIbis; // ms, from the beat records
    int32_t ibiCount;
    int32_t *ibis; // ms, key I of sample records
    int32_t artifactFlagCount;
    uint8_t *artifactFlags; // 1 = artifact
    int32_t artifactCountCount;
    int32_t *artifactCounts;
    int32_t heartRateCount;
    int32_t *heartRates;
    int32_t sessionTimeCount;
    int32_t *sessionTimes; // counter of each timed sample record; one step is 500 ms
    int32_t scoreCount;
    int32_t *scores; // coherence level
    int32_t accumulatedScoreCount;
    int32_t *accumulatedScores;
    int32_t coherenceCount;
    float *coherences;
};

// The parsed dump.
struct TagCCoreKYRV2INFO
{
    uint8_t deviceId[16];
    char *firmwareVersion; // null when the dump names none
    int32_t sessionCount;
    uint8_t *rawDump; // the flash text, NUL, LF and CR replaced by blanks
    uint64_t rawLength;
    TagCCoreKYRVSESSION *sessions; // sessionCount records, in the order of the dump
};
