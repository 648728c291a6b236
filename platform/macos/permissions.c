/*
 * Keeps one status per access kind in an atomic table, all authorized from the start, so reads and
 * test overrides need no lock.
 */
#include "permissions.h"

#include <stdatomic.h>

static _Atomic int statuses[4] = {VYN_PRIVACY_AUTHORIZED, VYN_PRIVACY_AUTHORIZED, VYN_PRIVACY_AUTHORIZED,
                                  VYN_PRIVACY_AUTHORIZED};

static bool valid(enum vyn_privacy_access access)
{
    /* Out-of-range access values read as not determined and are never written. */
    return (int)access >= 0 && (int)access < 4;
}

enum vyn_privacy_status vyn_privacy_status(enum vyn_privacy_access access)
{
    return valid(access) ? (enum vyn_privacy_status)atomic_load(&statuses[access]) : VYN_PRIVACY_NOT_DETERMINED;
}

enum vyn_privacy_status vyn_privacy_request(enum vyn_privacy_access access)
{
    /* Nobody to ask here: an undetermined state is answered as granted. */
    if (valid(access) && vyn_privacy_status(access) == VYN_PRIVACY_NOT_DETERMINED)
        atomic_store(&statuses[access], VYN_PRIVACY_AUTHORIZED);
    return vyn_privacy_status(access);
}

void vyn_privacy_set_status(enum vyn_privacy_access access, enum vyn_privacy_status status)
{
    if (valid(access))
        atomic_store(&statuses[access], (int)status);
}
