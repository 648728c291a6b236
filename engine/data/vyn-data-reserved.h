#pragma once

/* Inside the engine only: records whose keys are known before they are set,
 * part of a record applied to another, and whether a record holds anything. */

#include "vyn-data.h"

#include <stddef.h>

/* An empty object with room for `keys` keys, so that setting them moves
 * nothing. */
vyn_data_t *vyn_data_create_reserved(size_t keys);

/* vyn_data_apply for the keys `keep` answers true for. */
void vyn_data_apply_if(vyn_data_t *target, vyn_data_t *apply_data, bool (*keep)(const char *name, void *param),
                       void *param);

/* True when no key of the record has a value of its own (defaults do not
 * count); a null record is empty. */
bool vyn_data_empty(vyn_data_t *data);
