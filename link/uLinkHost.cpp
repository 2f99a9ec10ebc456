/*
 * Holds the current host in a pointer that is never null, so callers of LinkHost() need no check.
 */
#include "link/uLinkHost.h"

namespace {
TLinkHost g_nobody;
TLinkHost* g_host = &g_nobody;
} // namespace

TLinkHost& LinkHost() { return *g_host; }

void SetLinkHost(TLinkHost* host) { g_host = host ? host : &g_nobody; }
