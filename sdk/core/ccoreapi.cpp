#include "core/ccoreapi.h"

extern "C" {

int CCoreIsArtifact(int ibi)
{
    return ibi < 315 || ibi > 1714 ? 1 : 0;
}

} // extern "C"
