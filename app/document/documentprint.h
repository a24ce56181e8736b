#pragma once

#include "printhost.h"

#include <memory>

class Document;

// The window as a print job sees it; it follows the window by a guarded
// pointer, so a job that outlives its window touches nothing of it.
std::unique_ptr<PrintHost> documentPrintHost(Document *document);
