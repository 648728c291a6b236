#pragma once

/* Inside the engine only: records whose keys are known before they are set. */

#include "vyn-data.h"

#include <stddef.h>

/* An empty object with room for `keys` keys, so that setting them moves
 * nothing. */
vyn_data_t *vyn_data_create_reserved(size_t keys);
