#pragma once

// The function interface's calls for the Kyrona2 handheld's id, clock,
// flash and stored sessions.

#include "core/ccoreapi.h"

struct TagCCoreKYRV2INFO;

extern "C" {

// Writes a new id (16 bytes) and/or sets the clock (seconds since 1970 UTC);
// either may be null.
int CCoreSetDeviceInfo(CCoreHandle handle, char *id, long *time);
// Region 0: the whole session area at once; 1: block by block.
int CCoreFormatFlash(CCoreHandle handle, int region);
// Begins reading the stored sessions: a dump handle, or null.
void *CCoreGetStoredSessions(CCoreHandle handle);
int CCoreIsStoredSessionsBlobComplete(CCoreHandle handle, void *dump, int *percent);
int CCoreGetParsedSessions(CCoreHandle handle, void *dump, TagCCoreKYRV2INFO **out);
// Ends the dump; with `erase`, the handheld's session area is erased first.
int CCoreDeleteStoredSessions(CCoreHandle handle, void *dump, int erase);

} // extern "C"
