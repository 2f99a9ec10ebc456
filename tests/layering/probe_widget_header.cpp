// Compiled as a file of the device link: a widget header stops at the guard.
#include "link/uCommand.h"

#include <QtWidgets/QPushButton>
