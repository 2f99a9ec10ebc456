// Compiled as a file of the device link: the window's header is out of its reach.
#include "link/uCommand.h"

#include "app/Unit1.h"
