#pragma once

#include <QString>

// The program's help: our own HTML pages in help/ of the data folder,
// opened in the desktop's browser.

// Nothing to register: the pages are found when help is opened.
void registerHelp();
// Opens page (a file name in help/) or, when page is null or empty, the
// start page "index.html". A missing page opens the start page; a data
// folder without help/ opens nothing. Each failure logs one warning.
// False when nothing was opened: no help installed, or no browser answered.
bool openHelp(const char *page);
// Where the help pages are installed.
QString helpFolder();
