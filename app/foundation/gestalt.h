#pragma once

#include <QString>

// The system facts the interface picks its paths by. Callers compare the
// minor version with the macOS releases that brought a feature (7, 9, 10);
// this platform has every one of them, so the minor version reported is
// above all those numbers.
constexpr int kGestaltMajorVersion = 10;
constexpr int kGestaltMinorVersion = 15;

// Writes the major and minor version, the system's pretty name and the
// machine model (empty when the firmware tables cannot be read); any pointer
// may be null. On a high-density primary screen it switches on the scaling
// engine's high-density flag, which stays on.
void getGestalt(int *major, int *minor, QString *text, QString *model);
// The minor version of getGestalt.
int osxVer();
bool osxVerAtLeast(int minimum);
