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
 * engine function hands the script such a structure of its own.
 *
 * Beside it every value carries a lease (vyn-scripting-lease.c): what a lent
 * value is lent under, and for a value that holds references, the lease of
 * the values lent through it, which lives as long as the object does (made
 * the first time one is). A lent value is used only while its lease lives,
 * and each call that uses one holds it until the call returns; once its
 * holder let go of it (a callback returned, the object it was got through
 * went or was removed, the host destroyed what the script handed over),
 * every use raises a script error and touches nothing. A value lent by a
 * structure the binding made keeps that structure alive instead: it may
 * point into it. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VYN_SCRIPT_OWN_MEMORY 1
#define VYN_SCRIPT_OWN_MODULE 0x100

/* ---------------------------------------------------------------------------
 * Leases */

typedef struct vyn_script_lease {
    /* 0: no lease (a value lent for good, or one made by the binding). */
    uint32_t slot;
    uint64_t gen;
} vyn_script_lease_t;

#define VYN_SCRIPT_NO_LEASE ((vyn_script_lease_t){0, 0})
/* A lease that ended before it began (its parent was gone). */
#define VYN_SCRIPT_LEASE_ENDED ((vyn_script_lease_t){UINT32_MAX, 0})

static inline bool vyn_script_has_lease(vyn_script_lease_t lease)
{
    return lease.slot != 0;
}

/* True while the lease lives (always for no lease). */
EXPORT bool vyn_script_lease_live(vyn_script_lease_t lease);
/* A new lease under parent (no lease: a lease of its own), for obj when it
 * is one object's (a source of the script's type, what a holder took over
 * from the script), null otherwise; ended at once when the parent already
 * ended. */
EXPORT vyn_script_lease_t vyn_script_lease_begin(vyn_script_lease_t parent, const void *obj);
/* The lease under which parent lends obj: the same one for the same parent
 * and object as long as it lives. A null object gets the parent's. */
EXPORT vyn_script_lease_t vyn_script_lease_derive(vyn_script_lease_t parent, const void *obj);
/* The same for a value of SWIG's type `type` (its mangled name) that a
 * holder lends: for an engine object with a reference count that lives (a
 * source, a scene, an output, a service, an encoder) it ends when the
 * object goes too. */
EXPORT vyn_script_lease_t vyn_script_lease_lend(vyn_script_lease_t parent, const void *obj, const char *type);
/* The lease under which a value holding references of obj (of SWIG's type
 * `type`) lends, made under the script's lease: for an engine object with a
 * reference count, one that lives as long as the object (found again for
 * the same object); for any other, one that ends with the value's last
 * reference (see vyn_script_lease_let_go). */
EXPORT vyn_script_lease_t vyn_script_lease_holder(vyn_script_lease_t script, const void *obj, const char *type);
/* The value that lends under the lease gave its last reference up: a lease
 * that lives as long as its object stays; any other ends, but for what
 * lives as long as an object of its own (the source an item lent), which
 * stays with that object. */
EXPORT void vyn_script_lease_let_go(vyn_script_lease_t lease);
/* Ends the lease and every lease under it. */
EXPORT void vyn_script_lease_end(vyn_script_lease_t lease);
/* The object went: ends every lease made for it, whatever it was lent by. */
EXPORT void vyn_script_lease_end_object(const void *obj);
/* The holder let go of the object (it holds another in its place): ends
 * the leases of the object lent through the holder. */
EXPORT void vyn_script_lease_end_lent(const void *holder, const void *obj);
/* Puts a live lease, and what lives under it, under another parent; false
 * when either is gone. */
EXPORT bool vyn_script_lease_move(vyn_script_lease_t lease, vyn_script_lease_t parent);
/* Holds of the calls that use lent values: a call marks where its holds
 * begin, holds each value it uses (false, holding nothing, when the lease
 * ended: the value was let go), and releases its holds, also those of the
 * calls it made, when it returns. A held value's object does not go, nor
 * does its lease end, until then. A reference the call took of an object
 * (vyn_object_t) can be released with its holds. */
EXPORT size_t vyn_script_holds_mark(void);
EXPORT bool vyn_script_lease_hold(vyn_script_lease_t lease);
EXPORT void vyn_script_hold_reference(void *obj);
EXPORT void vyn_script_holds_release(size_t mark);
/* The types of the binding's values where the language tells objects by
 * type (Python): the module's and the library's, each added once when
 * made. */
EXPORT void vyn_script_value_type_add(const void *type);
EXPORT bool vyn_script_value_type_known(const void *type);
/* The lease of the script whose Lua code runs on this thread, and of the
 * running Python script (with the interpreter lock held); no lease outside
 * a script. */
EXPORT vyn_script_lease_t vyn_lua_script_lease(void);
EXPORT vyn_script_lease_t vyn_python_script_lease(void);

/* A Python call into the engine lets go of the interpreter lock while the
 * engine runs: the engine may wait for a thread that needs the lock (the
 * program's thread holds the hotkeys' lock while a routed hotkey enters a
 * script; the destroy thread runs a script's signal callback), and no such
 * wait may happen with the lock held. The end takes the lock again and
 * restores the running script; false, with a RuntimeError raised, when the
 * script was unloaded meanwhile. */
struct vyn_python_unlocked {
    void *state;
    void *script;
    void *cb;
    unsigned unloads;
};

EXPORT void vyn_python_unlocked_begin(struct vyn_python_unlocked *call);
EXPORT bool vyn_python_unlocked_end(struct vyn_python_unlocked *call);

/* ---------------------------------------------------------------------------
 * What a value holds */

enum vyn_script_hold {
    VYN_SCRIPT_HOLDS,
    VYN_SCRIPT_RELEASED,
    VYN_SCRIPT_LENT,
    VYN_SCRIPT_OTHER_KIND,
    VYN_SCRIPT_MADE_BY_SCRIPT,
    VYN_SCRIPT_GONE,
};

/* What a binding's conversion of a value whose holder let go of it gives
 * (one of SWIG's failures). */
#define VYN_SCRIPT_GONE_RESULT (-100)

/* A lent value whose holder let go of it. */
static inline bool vyn_script_gone(int own, const void *ptr, vyn_script_lease_t lease)
{
    return ptr && !own && vyn_script_has_lease(lease) && !vyn_script_lease_live(lease);
}

/* What a value (own, ptr, lease) holds for a function that gives up a
 * reference (kind 0) or a void pointer of the kind; is_void: the value is a
 * void pointer; is_struct: a structure the binding can make. */
static inline enum vyn_script_hold vyn_script_holds(int own, const void *ptr, vyn_script_lease_t lease, int kind,
                                                    bool is_void, bool is_struct)
{
    if (!ptr)
        return VYN_SCRIPT_RELEASED;
    if (!own)
        return vyn_script_gone(own, ptr, lease) ? VYN_SCRIPT_GONE : VYN_SCRIPT_LENT;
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
    case VYN_SCRIPT_GONE:
        return "was let go by its holder";
    default:
        return "";
    }
}

/* Gives up what a holding value holds: one reference, the value emptied with
 * the last, or the whole block. What was lent through an emptied value lives
 * on as long as its object, which another holder may keep; what a destroyed
 * object lent goes with it. */
static inline void vyn_script_give_up(int *own, void **ptr, vyn_script_lease_t *lease, int kind)
{
    *own = kind ? 0 : *own - 1;
    if (*own)
        return;
    *ptr = NULL;
    vyn_script_lease_let_go(*lease);
    *lease = VYN_SCRIPT_NO_LEASE;
}

/* A function took over what the value held (its holder now, or the one the
 * host lets go of later): the object stays lent to the script under
 * `parent`, or is gone when the function freed it (freed). A value that
 * still holds references of its own keeps them. */
static inline void vyn_script_taken_over(int *own, void **ptr, vyn_script_lease_t *lease, int kind,
                                         vyn_script_lease_t parent, bool freed)
{
    *own = kind ? 0 : *own - 1;
    if (freed) {
        *own = 0;
        *ptr = NULL;
        vyn_script_lease_end(*lease);
        *lease = VYN_SCRIPT_NO_LEASE;
        return;
    }
    if (*own)
        return;
    /* What was lent through the value while it held the object lives on
     * under the new holder. */
    if (!vyn_script_has_lease(*lease) || !vyn_script_lease_move(*lease, parent))
        *lease = vyn_script_lease_begin(parent, *ptr);
}

/* An addref through the value: a lent value becomes one holding a reference
 * of its own, no longer bound to what lent it. */
static inline void vyn_script_add_reference(int *own, void *ptr, vyn_script_lease_t *lease)
{
    if (!ptr)
        return;
    if (!*own)
        *lease = VYN_SCRIPT_NO_LEASE;
    (*own)++;
}

/* The lease under which a holder value lends what a function gives through
 * it: a lent holder's own lease; for a holder of references of its own, the
 * lease of the object it holds (see vyn_script_lease_holder; type: SWIG's
 * name of the holder's type), made again when the object's removal ended it
 * (what the object lends now is new). No lease for a structure the binding
 * made: what it lends keeps it alive instead. */
static inline vyn_script_lease_t vyn_script_lends_under(int own, void *ptr, vyn_script_lease_t *lease, bool is_struct,
                                                        vyn_script_lease_t script, const char *type)
{
    if (!own || is_struct)
        return *lease;
    if (!vyn_script_has_lease(*lease) || !vyn_script_lease_live(*lease))
        *lease = vyn_script_lease_holder(script, ptr, type);
    return *lease;
}

#ifdef __cplusplus
}
#endif
