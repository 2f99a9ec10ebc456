// Compiled as a file of the device link: a gui header reached by a relative
// path, past the link's include folder, stops at its own guard.
#include "link/uCommand.h"

#include "../../signal/uDrawRSSI.h"
