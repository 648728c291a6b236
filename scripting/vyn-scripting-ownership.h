#pragma once

/* What a script's value holds of the engine object it points at, kept in the
 * "own" field of SWIG's value by the binding modules and by the library's
 * own functions:
 * - the number of references the script took through the value: one from a
 *   function that creates an object, adds a reference or looks one up by
 *   name (the engine's headers say "new reference" or "destroyed by the
 *   caller"; SWIG marks them %newobject), one more for each addref on it;
 * - 0 when the object is only lent to the script: the engine or another
 *   holder keeps it (a scene's own source, a signal's parameters, every
 *   getter the headers call "borrowed");
 * - for a void pointer, which SWIG lets any object pass as, the kind of
 *   block it is: memory of the engine's allocator (bmalloc ...), which only
 *   bfree and brealloc give up, or a shared library (os_dlopen), which only
 *   os_dlclose gives up.
 * A release, destroy, close or free gives up what the value holds: one
 * reference, emptying the value with its last, or the whole block. A value
 * that was emptied, or only lent, gives up nothing and the script gets an
 * error instead. A function that takes an object over (it frees it with its
 * own) leaves the value lent.
 *
 * A structure the script made itself (vynlua.vec2(), vynpython.calldata())
 * is the binding's, freed with its value: the engine never frees it, as no
 * engine function hands the script such a structure of its own. */

#include <stdbool.h>
#include <stddef.h>

#define VYN_SCRIPT_OWN_MEMORY 1
#define VYN_SCRIPT_OWN_MODULE 0x100

enum vyn_script_hold {
    VYN_SCRIPT_HOLDS,
    VYN_SCRIPT_RELEASED,
    VYN_SCRIPT_LENT,
    VYN_SCRIPT_OTHER_KIND,
    VYN_SCRIPT_MADE_BY_SCRIPT,
};

/* What a value (own, ptr) holds for a function that gives up a reference
 * (kind 0) or a void pointer of the kind; is_void: the value is a void
 * pointer; is_struct: a structure the binding can make. */
static inline enum vyn_script_hold vyn_script_holds(int own, const void *ptr, int kind, bool is_void, bool is_struct)
{
    if (!ptr)
        return VYN_SCRIPT_RELEASED;
    if (!own)
        return VYN_SCRIPT_LENT;
    if (kind && (!is_void || own != kind))
        return VYN_SCRIPT_OTHER_KIND;
    if (is_struct)
        return VYN_SCRIPT_MADE_BY_SCRIPT;
    return VYN_SCRIPT_HOLDS;
}

/* The end of the message for anything but VYN_SCRIPT_HOLDS, after "the
 * object" or "argument N". */
static inline const char *vyn_script_hold_error(enum vyn_script_hold hold, int kind)
{
    switch (hold) {
    case VYN_SCRIPT_RELEASED:
        return "was already released";
    case VYN_SCRIPT_LENT:
        return "is only lent to the script";
    case VYN_SCRIPT_OTHER_KIND:
        return kind == VYN_SCRIPT_OWN_MODULE ? "was not opened by os_dlopen" : "was not allocated by bmalloc";
    case VYN_SCRIPT_MADE_BY_SCRIPT:
        return "was made by the script, not by the engine";
    default:
        return "";
    }
}

/* Gives up what a holding value holds: one reference, the value emptied with
 * the last, or the whole block. */
static inline void vyn_script_give_up(int *own, void **ptr, int kind)
{
    *own = kind ? 0 : *own - 1;
    if (!*own)
        *ptr = NULL;
}

/* A function took over what the value held: the object stays lent to the
 * script, or is gone when the function freed it (freed). */
static inline void vyn_script_taken_over(int *own, void **ptr, int kind, bool freed)
{
    *own = kind ? 0 : *own - 1;
    if (freed) {
        *own = 0;
        *ptr = NULL;
    }
}
