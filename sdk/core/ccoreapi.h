#pragma once

// The SDK's function interface: plain functions with unmangled names over one
// device session per handle.

extern "C" {

// 1 when a beat interval in ms lies outside the plausible range 315 to 1714.
int CCoreIsArtifact(int ibi);

} // extern "C"
