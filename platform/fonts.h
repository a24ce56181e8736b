#pragma once

// The macOS font families the interface names ("Lucida Grande", "ArialMT",
// "Arial", "Helvetica", "Tahoma") are mapped onto metric stand-ins installed
// here (DejaVu Sans, Liberation Sans). Called once at start-up, before any
// widget is built.
namespace Fonts {

void installSubstitutes();

} // namespace Fonts
