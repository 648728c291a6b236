#include "window_server.h"

void *vyn_window_server_lookup(const char *name)
{
    /* The X11 server has no private vertical-sync switches. */
    (void)name;
    return NULL;
}
