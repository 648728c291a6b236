#pragma once

/* Inside the engine only: records whose keys are known before they are set,
 * and whether a record holds anything. */

#include "vyn-data.h"

#include <stddef.h>

/* An empty object with room for `keys` keys, so that setting them moves
 * nothing. */
vyn_data_t *vyn_data_create_reserved(size_t keys);

/* True when no key of the record has a value of its own (defaults do not
 * count); a null record is empty. */
bool vyn_data_empty(vyn_data_t *data);
