/* Leases: how long a script may use a value the engine only lends it.
 *
 * A lease is a node in a tree. A script's root lease lives while the script
 * is loaded; a callback's lease while the callback runs; a value lent by a
 * holder lives under the holder's lease: the lease the holder's own value is
 * lent under, or, for a value holding references of its own, the lease of
 * the object it holds, which lives as long as the object does, whether the
 * script still holds a reference or not. Ending a lease ends everything
 * under it, and an object that the script removes ends every lease made for
 * it, whatever its parent. A value carries (slot, generation) of its lease:
 * the slot's generation moves on when the lease ends, so an ended lease is
 * never live again, also after its slot was reused. Slots live in chunks
 * that never move until the library unloads.
 *
 * A lease made for an engine object with a reference count (a source, a
 * scene, an output, a service, an encoder) is anchored on it: it keeps a
 * weak reference of the object and lives only while the object does. The
 * engine says nothing when such an object goes, so an anchored lease is
 * found ended when it is next looked at.
 *
 * A call that uses a value holds it until the call returns: a reference of
 * each anchored object above the value's lease, so that the object cannot
 * go meanwhile, and a pin of each lease that is ended from outside the
 * script's calls (properties the host destroys, a source of the script's
 * type going on the engine's destroy thread), whose end waits for the pins
 * of other threads. The holds of a thread are a stack that the calls mark
 * and release to.
 *
 * Leases made for an object are found through a hash table of objects, so a
 * holder lends the same object under one lease however often it is asked,
 * and an object that goes finds its leases at once. The table and the tree
 * change under one lock. */

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <core/vyn-core.h>
#include <core/vyn-properties.h>
#include <core/vyn-scene.h>

#include "vyn-scripting-internal.h"

#define CHUNK_BITS 10
#define CHUNK_SIZE (1u << CHUNK_BITS)
#define MAX_CHUNKS 65536u
#define NO_SLOT 0u

struct lease_node {
    /* The generation of the slot's lease; it moves on when the lease
     * ends. */
    uint64_t gen;
    const void *obj;
    /* The weak reference of the object the lease lives with, or null. */
    vyn_weak_object_t *anchor;
    uint32_t parent;
    uint32_t first_child;
    uint32_t next_sibling;
    uint32_t prev_sibling;
    /* The chain of the object's hash bucket (nodes with an object only). */
    uint32_t next_in_bucket;
    uint32_t prev_in_bucket;
    /* Calls of other threads that use a value under a watched lease now. */
    uint32_t pins;
    /* Found again by vyn_script_lease_derive for the same parent and
     * object. */
    bool keyed;
    bool live;
    /* Ended from outside the script's calls: its end waits for the calls
     * that use it. */
    bool watched;
};

/* What a call holds: a reference of an engine object, or a pin of the
 * lease in slot. */
struct lease_hold {
    vyn_object_t *ref;
    uint32_t slot;
};

static struct lease_node *chunks[MAX_CHUNKS];
static uint32_t chunk_count = 0;
static uint32_t free_slot = NO_SLOT;
/* The generations of the slots of a new chunk: moved on when the slots are
 * freed, so a value from before cannot match a slot made again. */
static uint64_t first_gen = 0;
static uint32_t *buckets = NULL;
static size_t bucket_count = 0;
static size_t object_nodes = 0;
/* Anchored leases, and how many there may be before the next sweep ends
 * those whose objects went. */
static size_t anchored_nodes = 0;
static size_t sweep_at = 256;
static size_t live_nodes = 0;
static pthread_mutex_t lease_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Signalled when the last pin of an ended lease goes. */
static pthread_cond_t pins_cond = PTHREAD_COND_INITIALIZER;

static __thread struct lease_hold *holds = NULL;
static __thread size_t hold_count = 0;
static __thread size_t hold_capacity = 0;

static inline struct lease_node *node_at(uint32_t slot)
{
    return &chunks[slot >> CHUNK_BITS][slot & (CHUNK_SIZE - 1)];
}

static inline size_t bucket_of(const void *obj)
{
    uintptr_t h = (uintptr_t)obj;
    h ^= h >> 17;
    h *= 0x9e3779b97f4a7c15ull;
    return (size_t)(h >> 20) & (bucket_count - 1);
}

/* Slot 0 is never handed out: it stands for "no lease". */
static uint32_t alloc_slot(void)
{
    if (free_slot == NO_SLOT) {
        if (chunk_count == MAX_CHUNKS)
            return NO_SLOT;
        struct lease_node *chunk = calloc(CHUNK_SIZE, sizeof(*chunk));
        if (!chunk)
            return NO_SLOT;
        uint32_t base = chunk_count << CHUNK_BITS;
        for (uint32_t i = CHUNK_SIZE; i-- > 0;) {
            if (base + i == NO_SLOT)
                continue;
            chunk[i].gen = first_gen;
            chunk[i].next_sibling = free_slot;
            free_slot = base + i;
        }
        chunks[chunk_count] = chunk;
        chunk_count++;
    }
    uint32_t slot = free_slot;
    free_slot = node_at(slot)->next_sibling;
    return slot;
}

static void bucket_link(uint32_t slot)
{
    struct lease_node *node = node_at(slot);
    size_t b = bucket_of(node->obj);
    node->prev_in_bucket = NO_SLOT;
    node->next_in_bucket = buckets[b];
    if (buckets[b] != NO_SLOT)
        node_at(buckets[b])->prev_in_bucket = slot;
    buckets[b] = slot;
}

static void bucket_unlink(uint32_t slot)
{
    struct lease_node *node = node_at(slot);
    if (node->prev_in_bucket != NO_SLOT)
        node_at(node->prev_in_bucket)->next_in_bucket = node->next_in_bucket;
    else
        buckets[bucket_of(node->obj)] = node->next_in_bucket;
    if (node->next_in_bucket != NO_SLOT)
        node_at(node->next_in_bucket)->prev_in_bucket = node->prev_in_bucket;
}

/* Grows the table to keep its chains short; false when it cannot. */
static bool reserve_buckets(void)
{
    if (bucket_count && object_nodes < bucket_count)
        return true;
    size_t old_count = bucket_count;
    uint32_t *old = buckets;
    size_t count = old_count ? old_count * 2 : 1024;
    uint32_t *grown = calloc(count, sizeof(*grown));
    if (!grown)
        return old_count != 0;
    buckets = grown;
    bucket_count = count;
    for (size_t b = 0; b < old_count; b++) {
        uint32_t slot = old[b];
        while (slot != NO_SLOT) {
            uint32_t next = node_at(slot)->next_in_bucket;
            bucket_link(slot);
            slot = next;
        }
    }
    free(old);
    return true;
}

static void link_child(uint32_t parent, uint32_t slot)
{
    struct lease_node *node = node_at(slot);
    node->parent = parent;
    node->prev_sibling = NO_SLOT;
    node->next_sibling = NO_SLOT;
    if (parent == NO_SLOT)
        return;
    struct lease_node *p = node_at(parent);
    node->next_sibling = p->first_child;
    if (p->first_child != NO_SLOT)
        node_at(p->first_child)->prev_sibling = slot;
    p->first_child = slot;
}

static void unlink_child(uint32_t slot)
{
    struct lease_node *node = node_at(slot);
    if (node->parent == NO_SLOT)
        return;
    if (node->prev_sibling != NO_SLOT)
        node_at(node->prev_sibling)->next_sibling = node->next_sibling;
    else
        node_at(node->parent)->first_child = node->next_sibling;
    if (node->next_sibling != NO_SLOT)
        node_at(node->next_sibling)->prev_sibling = node->prev_sibling;
    node->parent = NO_SLOT;
}

/* The slot of a lease that has not ended, or NO_SLOT; under the lock. Its
 * anchors are not looked at (see chain_live). */
static uint32_t live_slot(vyn_script_lease_t lease)
{
    if (lease.slot == NO_SLOT || (lease.slot >> CHUNK_BITS) >= chunk_count)
        return NO_SLOT;
    struct lease_node *node = node_at(lease.slot);
    return node->live && node->gen == lease.gen ? lease.slot : NO_SLOT;
}

/* The next node of the subtree of top after slot, in an order that visits
 * a node's children after the node. */
static uint32_t next_in_tree(uint32_t top, uint32_t slot)
{
    if (node_at(slot)->first_child != NO_SLOT)
        return node_at(slot)->first_child;
    while (slot != top) {
        if (node_at(slot)->next_sibling != NO_SLOT)
            return node_at(slot)->next_sibling;
        slot = node_at(slot)->parent;
    }
    return NO_SLOT;
}

/* Ends the lease in the slot and everything under it; under the lock. The
 * subtree leaves the tree and the table first, so that nothing finds it
 * again, and its slots are freed once no call of another thread uses a
 * value under it (the lock is let go meanwhile). The pins this thread holds
 * are given up: its call ends with the lease. */
static void end_tree(uint32_t top)
{
    unlink_child(top);
    uint32_t foreign = 0;
    for (uint32_t slot = top; slot != NO_SLOT; slot = next_in_tree(top, slot)) {
        struct lease_node *node = node_at(slot);
        if (node->obj) {
            bucket_unlink(slot);
            object_nodes--;
        }
        node->live = false;
        node->gen++;
        if (node->pins) {
            for (size_t i = 0; i < hold_count; i++) {
                if (holds[i].slot == slot) {
                    holds[i].slot = NO_SLOT;
                    node->pins--;
                }
            }
            foreign += node->pins;
        }
    }
    while (foreign) {
        pthread_cond_wait(&pins_cond, &lease_mutex);
        foreign = 0;
        for (uint32_t slot = top; slot != NO_SLOT; slot = next_in_tree(top, slot))
            foreign += node_at(slot)->pins;
    }

    /* Children first, each unlinked from its parent as it goes. */
    uint32_t slot = top;
    for (;;) {
        while (node_at(slot)->first_child != NO_SLOT)
            slot = node_at(slot)->first_child;
        struct lease_node *node = node_at(slot);
        uint32_t parent = node->parent;
        unlink_child(slot);
        if (node->anchor) {
            vyn_weak_object_release(node->anchor);
            anchored_nodes--;
        }
        node->anchor = NULL;
        node->obj = NULL;
        live_nodes--;
        node->next_sibling = free_slot;
        free_slot = slot;
        if (slot == top)
            return;
        slot = parent;
    }
}

/* Whether the lease in slot lives with every lease above it: an anchored
 * lease whose object went ends now, with what hangs under it. Under the
 * lock. */
static bool chain_live(uint32_t slot)
{
    for (uint32_t up = slot; up != NO_SLOT; up = node_at(up)->parent) {
        struct lease_node *node = node_at(up);
        if (node->anchor && vyn_weak_object_expired(node->anchor)) {
            end_tree(up);
            return false;
        }
    }
    return true;
}

/* The slot of a live lease (NO_SLOT for none or an ended one), with its
 * anchors looked at; under the lock. */
static uint32_t checked_slot(vyn_script_lease_t lease)
{
    uint32_t slot = live_slot(lease);
    return slot != NO_SLOT && chain_live(slot) ? slot : NO_SLOT;
}

static vyn_script_lease_t new_node(uint32_t parent, const void *obj, vyn_weak_object_t *anchor, bool keyed)
{
    if (obj && !reserve_buckets())
        return VYN_SCRIPT_LEASE_ENDED;
    uint32_t slot = alloc_slot();
    if (slot == NO_SLOT)
        return VYN_SCRIPT_LEASE_ENDED;
    struct lease_node *node = node_at(slot);
    node->obj = obj;
    node->anchor = anchor;
    node->first_child = NO_SLOT;
    node->pins = 0;
    node->keyed = keyed;
    node->live = true;
    node->watched = false;
    live_nodes++;
    if (anchor)
        anchored_nodes++;
    link_child(parent, slot);
    if (obj) {
        bucket_link(slot);
        object_nodes++;
    }
    return (vyn_script_lease_t){slot, node->gen};
}

/* ---------------------------------------------------------------------------
 * Engine objects that leases live with */

/* SWIG's names of the types of engine objects with a reference count, and
 * whether the value is a scene (whose source holds the count). */
static const struct {
    const char *type;
    bool scene;
} counted_types[] = {
    {"_p_vyn_source", false},  {"_p_vyn_scene", true},    {"_p_vyn_output", false},
    {"_p_vyn_service", false}, {"_p_vyn_encoder", false},
};

/* A weak reference of obj when a lease made for it lives with it (a value
 * of an engine object with a reference count that lives), or null. Taken
 * before the lock: the engine may take its own locks. */
static vyn_weak_object_t *anchor_of(const void *obj, const char *type)
{
    vyn_object_t *object = NULL;
    for (size_t i = 0; obj && type && i < sizeof(counted_types) / sizeof(counted_types[0]); i++) {
        if (strcmp(type, counted_types[i].type) == 0) {
            object = counted_types[i].scene ? (vyn_object_t *)vyn_scene_get_source((const vyn_scene_t *)obj)
                                            : (vyn_object_t *)obj;
            break;
        }
    }
    vyn_weak_object_t *weak = object ? vyn_object_get_weak_object(object) : NULL;
    /* One going already (lent by its own destroy signal, or to its
     * source type's destroy) lives with what lends it. */
    if (weak && vyn_weak_object_expired(weak)) {
        vyn_weak_object_release(weak);
        weak = NULL;
    }
    return weak;
}

/* Ends the anchored leases whose objects went: nothing finds them again
 * once the values lent under them are gone. Under the lock. */
static void sweep_anchors(void)
{
    for (size_t b = 0; b < bucket_count; b++) {
        uint32_t slot = buckets[b];
        while (slot != NO_SLOT) {
            struct lease_node *node = node_at(slot);
            uint32_t next = node->next_in_bucket;
            if (node->anchor && vyn_weak_object_expired(node->anchor)) {
                end_tree(slot);
                next = buckets[b];
            }
            slot = next;
        }
    }
    sweep_at = anchored_nodes * 2 > 256 ? anchored_nodes * 2 : 256;
}

/* ---------------------------------------------------------------------------
 * The interface */

bool vyn_script_lease_live(vyn_script_lease_t lease)
{
    if (lease.slot == NO_SLOT)
        return true;
    pthread_mutex_lock(&lease_mutex);
    bool live = checked_slot(lease) != NO_SLOT;
    pthread_mutex_unlock(&lease_mutex);
    return live;
}

vyn_script_lease_t vyn_script_lease_begin(vyn_script_lease_t parent, const void *obj)
{
    pthread_mutex_lock(&lease_mutex);
    uint32_t parent_slot = checked_slot(parent);
    vyn_script_lease_t lease = VYN_SCRIPT_LEASE_ENDED;
    if (parent.slot == NO_SLOT || parent_slot != NO_SLOT) {
        lease = new_node(parent_slot, obj, NULL, false);
        /* One object's lease ends when its holder lets go of it, outside
         * the script's calls. */
        if (obj && lease.slot != UINT32_MAX)
            node_at(lease.slot)->watched = true;
    }
    pthread_mutex_unlock(&lease_mutex);
    return lease;
}

/* The keyed lease of obj under parent, made when missing: anchored on
 * `anchor` (taken over) when set, then one whose object went is made
 * again. */
static vyn_script_lease_t derive(vyn_script_lease_t parent, const void *obj, vyn_weak_object_t *anchor)
{
    vyn_script_lease_t lease = VYN_SCRIPT_LEASE_ENDED;

    pthread_mutex_lock(&lease_mutex);
    if (anchor && anchored_nodes >= sweep_at)
        sweep_anchors();
    uint32_t parent_slot = checked_slot(parent);
    if (parent.slot != NO_SLOT && parent_slot == NO_SLOT)
        goto done;
    if (bucket_count) {
        uint32_t slot = buckets[bucket_of(obj)];
        while (slot != NO_SLOT) {
            struct lease_node *node = node_at(slot);
            uint32_t next = node->next_in_bucket;
            if (node->obj == obj && node->keyed && node->parent == parent_slot && !node->anchor == !anchor) {
                if (!anchor || !vyn_weak_object_expired(node->anchor)) {
                    lease = (vyn_script_lease_t){slot, node->gen};
                    goto done;
                }
                /* Another object, made where one that went was. */
                end_tree(slot);
                parent_slot = checked_slot(parent);
                if (parent.slot != NO_SLOT && parent_slot == NO_SLOT)
                    goto done;
                next = buckets[bucket_of(obj)];
            }
            slot = next;
        }
    }
    lease = new_node(parent_slot, obj, anchor, true);
    if (lease.slot != UINT32_MAX)
        anchor = NULL;
done:
    vyn_weak_object_release(anchor);
    pthread_mutex_unlock(&lease_mutex);
    return lease;
}

vyn_script_lease_t vyn_script_lease_derive(vyn_script_lease_t parent, const void *obj)
{
    return obj ? derive(parent, obj, NULL) : parent;
}

vyn_script_lease_t vyn_script_lease_lend(vyn_script_lease_t parent, const void *obj, const char *type)
{
    return obj ? derive(parent, obj, anchor_of(obj, type)) : parent;
}

vyn_script_lease_t vyn_script_lease_holder(vyn_script_lease_t script, const void *obj, const char *type)
{
    vyn_weak_object_t *anchor = anchor_of(obj, type);
    if (anchor)
        return derive(script, obj, anchor);
    pthread_mutex_lock(&lease_mutex);
    uint32_t parent_slot = checked_slot(script);
    vyn_script_lease_t lease = VYN_SCRIPT_LEASE_ENDED;
    if (script.slot == NO_SLOT || parent_slot != NO_SLOT)
        lease = new_node(parent_slot, obj, NULL, false);
    pthread_mutex_unlock(&lease_mutex);
    return lease;
}

void vyn_script_lease_let_go(vyn_script_lease_t lease)
{
    pthread_mutex_lock(&lease_mutex);
    uint32_t slot = live_slot(lease);
    if (slot != NO_SLOT && !node_at(slot)->anchor) {
        /* What lives with an object of its own (an item's source) stays
         * with it. */
        uint32_t parent = node_at(slot)->parent;
        uint32_t child = node_at(slot)->first_child;
        while (child != NO_SLOT) {
            uint32_t next = node_at(child)->next_sibling;
            if (node_at(child)->anchor) {
                unlink_child(child);
                link_child(parent, child);
            }
            child = next;
        }
        end_tree(slot);
    }
    pthread_mutex_unlock(&lease_mutex);
}

void vyn_script_lease_end(vyn_script_lease_t lease)
{
    pthread_mutex_lock(&lease_mutex);
    uint32_t slot = live_slot(lease);
    if (slot != NO_SLOT)
        end_tree(slot);
    pthread_mutex_unlock(&lease_mutex);
}

/* Ends the leases made for obj, only those lent through a lease made for
 * holder when it is set; under the lock. */
static void end_leases_of(const void *obj, const void *holder)
{
    if (!bucket_count)
        return;
    /* Each pass ends one lease of the object and whatever hangs under it,
     * which may reshape the chain: it starts again from the head. */
    bool found = true;
    while (found) {
        found = false;
        for (uint32_t slot = buckets[bucket_of(obj)]; slot != NO_SLOT; slot = node_at(slot)->next_in_bucket) {
            struct lease_node *node = node_at(slot);
            if (node->obj == obj && (!holder || (node->parent != NO_SLOT && node_at(node->parent)->obj == holder))) {
                end_tree(slot);
                found = true;
                break;
            }
        }
    }
}

void vyn_script_lease_end_object(const void *obj)
{
    if (!obj)
        return;
    pthread_mutex_lock(&lease_mutex);
    end_leases_of(obj, NULL);
    pthread_mutex_unlock(&lease_mutex);
}

void vyn_script_lease_end_lent(const void *holder, const void *obj)
{
    if (!holder || !obj)
        return;
    pthread_mutex_lock(&lease_mutex);
    end_leases_of(obj, holder);
    pthread_mutex_unlock(&lease_mutex);
}

bool vyn_script_lease_move(vyn_script_lease_t lease, vyn_script_lease_t parent)
{
    bool moved = false;
    pthread_mutex_lock(&lease_mutex);
    uint32_t slot = checked_slot(lease);
    uint32_t parent_slot = checked_slot(parent);
    /* Looking at the parent's anchors may have ended the lease too. */
    if (slot != NO_SLOT)
        slot = live_slot(lease);
    if (slot != NO_SLOT && (parent.slot == NO_SLOT || parent_slot != NO_SLOT)) {
        /* A lease never moves under itself. */
        for (uint32_t up = parent_slot; up != NO_SLOT; up = node_at(up)->parent) {
            if (up == slot)
                goto done;
        }
        struct lease_node *node = node_at(slot);
        unlink_child(slot);
        node->keyed = false;
        /* Its new holder lets go of it outside the script's calls. */
        node->watched = true;
        link_child(parent_slot, slot);
        moved = true;
    }
done:
    pthread_mutex_unlock(&lease_mutex);
    return moved;
}

/* ---------------------------------------------------------------------------
 * Holds of the calls that use values */

static bool push_hold(vyn_object_t *ref, uint32_t slot)
{
    if (hold_count == hold_capacity) {
        size_t capacity = hold_capacity ? hold_capacity * 2 : 16;
        struct lease_hold *grown = realloc(holds, capacity * sizeof(*grown));
        if (!grown)
            return false;
        holds = grown;
        hold_capacity = capacity;
    }
    holds[hold_count++] = (struct lease_hold){ref, slot};
    return true;
}

size_t vyn_script_holds_mark(void)
{
    return hold_count;
}

void vyn_script_holds_release(size_t mark)
{
    if (mark >= hold_count)
        return;
    bool pinned = false;
    for (size_t i = mark; i < hold_count && !pinned; i++)
        pinned = holds[i].slot != NO_SLOT;
    if (pinned) {
        pthread_mutex_lock(&lease_mutex);
        for (size_t i = mark; i < hold_count; i++) {
            if (holds[i].slot == NO_SLOT)
                continue;
            struct lease_node *node = node_at(holds[i].slot);
            holds[i].slot = NO_SLOT;
            if (--node->pins == 0 && !node->live)
                pthread_cond_broadcast(&pins_cond);
        }
        pthread_mutex_unlock(&lease_mutex);
    }
    /* A reference given up may be the object's last: its destruction runs
     * here, and may call scripts that hold and release above the mark. */
    while (hold_count > mark) {
        vyn_object_t *ref = holds[--hold_count].ref;
        vyn_object_release(ref);
    }
}

bool vyn_script_lease_hold(vyn_script_lease_t lease)
{
    if (lease.slot == NO_SLOT)
        return true;
    size_t mark = hold_count;
    vyn_object_t *unheld = NULL;
    bool live = true;

    pthread_mutex_lock(&lease_mutex);
    uint32_t slot = live_slot(lease);
    if (slot == NO_SLOT)
        live = false;
    for (uint32_t up = slot; live && up != NO_SLOT; up = node_at(up)->parent) {
        struct lease_node *node = node_at(up);
        if (node->anchor) {
            vyn_object_t *ref = vyn_weak_object_get_object(node->anchor);
            if (!ref) {
                end_tree(up);
                live = false;
                break;
            }
            if (!push_hold(ref, NO_SLOT)) {
                unheld = ref;
                live = false;
                break;
            }
        }
        if (node->watched) {
            live = push_hold(NULL, up);
            if (live)
                node->pins++;
        }
    }
    pthread_mutex_unlock(&lease_mutex);
    if (!live) {
        vyn_script_holds_release(mark);
        vyn_object_release(unheld);
    }
    return live;
}

void vyn_script_hold_reference(void *obj)
{
    if (obj && !push_hold(obj, NO_SLOT))
        vyn_object_release(obj);
}

/* ---------------------------------------------------------------------------
 * Types of values */

#define MAX_VALUE_TYPES 8
static const void *value_types[MAX_VALUE_TYPES];

void vyn_script_value_type_add(const void *type)
{
    for (size_t i = 0; i < MAX_VALUE_TYPES; i++) {
        const void *expected = NULL;
        if (__atomic_compare_exchange_n(&value_types[i], &expected, type, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ||
            expected == type)
            return;
    }
}

bool vyn_script_value_type_known(const void *type)
{
    for (size_t i = 0; type && i < MAX_VALUE_TYPES; i++) {
        const void *known = __atomic_load_n(&value_types[i], __ATOMIC_ACQUIRE);
        if (!known)
            return false;
        if (known == type)
            return true;
    }
    return false;
}

void vyn_script_leases_free(void)
{
    pthread_mutex_lock(&lease_mutex);
    /* A script that was never destroyed may still run its source type's
     * callbacks: its leases stay. */
    if (live_nodes) {
        pthread_mutex_unlock(&lease_mutex);
        return;
    }
    for (uint32_t i = 0; i < chunk_count; i++) {
        struct lease_node *chunk = chunks[i];
        for (uint32_t j = 0; j < CHUNK_SIZE; j++) {
            if (chunk[j].gen >= first_gen)
                first_gen = chunk[j].gen + 1;
        }
        chunks[i] = NULL;
        free(chunk);
    }
    chunk_count = 0;
    free_slot = NO_SLOT;
    free(buckets);
    buckets = NULL;
    bucket_count = 0;
    object_nodes = 0;
    pthread_mutex_unlock(&lease_mutex);
}

static void handed_properties_destroyed(void *props)
{
    vyn_script_lease_end_object(props);
}

/* The properties' parameter is the library's from now on: its destroy
 * callback is how the library learns that they went. */
void watch_handed_properties(vyn_properties_t *props)
{
    if (!props)
        return;
    scripting_keep_loaded();
    vyn_properties_set_param(props, props, handed_properties_destroyed);
}
