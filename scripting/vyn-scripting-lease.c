/* Leases: how long a script may use a value the engine only lends it.
 *
 * A lease is a node in a tree. A script's root lease lives while the script
 * is loaded; a callback's lease while the callback runs; a value lent by a
 * holder lives under the holder's lease (the lease the holder's own value is
 * lent under, or, for a value holding references of its own, a lease made
 * for it that ends when the value gives its last reference up). Ending a
 * lease ends everything under it, and an object that goes (removed from its
 * holder, destroyed by the host) ends every lease made for it, whatever its
 * parent. A value carries (slot, generation) of its lease: the slot's
 * generation moves on when the lease ends, so an ended lease is never live
 * again, also after its slot was reused, and checking one is a read of one
 * counter, without a lock. Slots live in chunks that never move until the
 * library unloads.
 *
 * Leases made for an object are found through a hash table of objects, so a
 * holder lends the same object under one lease however often it is asked,
 * and an object that goes finds its leases at once. The table and the tree
 * change under one lock. */

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <callback/signal.h>
#include <core/vyn-properties.h>
#include <core/vyn-source.h>

#include "vyn-scripting-internal.h"

#define CHUNK_BITS 10
#define CHUNK_SIZE (1u << CHUNK_BITS)
#define MAX_CHUNKS 65536u
#define NO_SLOT 0u

struct lease_node {
    /* Read without the lock: the generation of the slot's lease; it moves
     * on when the lease ends. */
    uint64_t gen;
    const void *obj;
    uint32_t parent;
    uint32_t first_child;
    uint32_t next_sibling;
    uint32_t prev_sibling;
    /* The chain of the object's hash bucket (nodes with an object only). */
    uint32_t next_in_bucket;
    uint32_t prev_in_bucket;
    /* Found again by vyn_script_lease_derive for the same parent and
     * object. */
    bool keyed;
    bool live;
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
static size_t live_nodes = 0;
static pthread_mutex_t lease_mutex = PTHREAD_MUTEX_INITIALIZER;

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
        __atomic_store_n(&chunks[chunk_count], chunk, __ATOMIC_RELEASE);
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

/* The slot of a live lease, or NO_SLOT; under the lock. */
static uint32_t live_slot(vyn_script_lease_t lease)
{
    if (lease.slot == NO_SLOT || (lease.slot >> CHUNK_BITS) >= chunk_count)
        return NO_SLOT;
    struct lease_node *node = node_at(lease.slot);
    return node->live && node->gen == lease.gen ? lease.slot : NO_SLOT;
}

static vyn_script_lease_t new_node(uint32_t parent, const void *obj, bool keyed)
{
    if (obj && !reserve_buckets())
        return VYN_SCRIPT_LEASE_ENDED;
    uint32_t slot = alloc_slot();
    if (slot == NO_SLOT)
        return VYN_SCRIPT_LEASE_ENDED;
    struct lease_node *node = node_at(slot);
    node->obj = obj;
    node->first_child = NO_SLOT;
    node->keyed = keyed;
    node->live = true;
    live_nodes++;
    link_child(parent, slot);
    if (obj) {
        bucket_link(slot);
        object_nodes++;
    }
    return (vyn_script_lease_t){slot, node->gen};
}

/* Ends the lease in the slot and everything under it. */
static void end_tree(uint32_t top)
{
    uint32_t slot = top;
    for (;;) {
        while (node_at(slot)->first_child != NO_SLOT)
            slot = node_at(slot)->first_child;
        struct lease_node *node = node_at(slot);
        uint32_t parent = node->parent;
        unlink_child(slot);
        if (node->obj) {
            bucket_unlink(slot);
            object_nodes--;
        }
        node->live = false;
        node->obj = NULL;
        live_nodes--;
        __atomic_store_n(&node->gen, node->gen + 1, __ATOMIC_RELEASE);
        node->next_sibling = free_slot;
        free_slot = slot;
        if (slot == top)
            return;
        slot = parent;
    }
}

bool vyn_script_lease_live(vyn_script_lease_t lease)
{
    if (lease.slot == NO_SLOT)
        return true;
    uint32_t chunk = lease.slot >> CHUNK_BITS;
    if (chunk >= MAX_CHUNKS)
        return false;
    struct lease_node *nodes = __atomic_load_n(&chunks[chunk], __ATOMIC_ACQUIRE);
    return nodes && __atomic_load_n(&nodes[lease.slot & (CHUNK_SIZE - 1)].gen, __ATOMIC_ACQUIRE) == lease.gen;
}

vyn_script_lease_t vyn_script_lease_begin(vyn_script_lease_t parent, const void *obj)
{
    pthread_mutex_lock(&lease_mutex);
    uint32_t parent_slot = live_slot(parent);
    vyn_script_lease_t lease = VYN_SCRIPT_LEASE_ENDED;
    if (parent.slot == NO_SLOT || parent_slot != NO_SLOT)
        lease = new_node(parent_slot, obj, false);
    pthread_mutex_unlock(&lease_mutex);
    return lease;
}

vyn_script_lease_t vyn_script_lease_derive(vyn_script_lease_t parent, const void *obj)
{
    vyn_script_lease_t lease = VYN_SCRIPT_LEASE_ENDED;
    if (!obj)
        return parent;

    pthread_mutex_lock(&lease_mutex);
    uint32_t parent_slot = live_slot(parent);
    if (parent.slot != NO_SLOT && parent_slot == NO_SLOT)
        goto done;
    if (bucket_count) {
        for (uint32_t slot = buckets[bucket_of(obj)]; slot != NO_SLOT; slot = node_at(slot)->next_in_bucket) {
            struct lease_node *node = node_at(slot);
            if (node->obj == obj && node->keyed && node->parent == parent_slot) {
                lease = (vyn_script_lease_t){slot, node->gen};
                goto done;
            }
        }
    }
    lease = new_node(parent_slot, obj, true);
done:
    pthread_mutex_unlock(&lease_mutex);
    return lease;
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
    uint32_t slot = live_slot(lease);
    uint32_t parent_slot = live_slot(parent);
    if (slot != NO_SLOT && (parent.slot == NO_SLOT || parent_slot != NO_SLOT)) {
        /* A lease never moves under itself. */
        for (uint32_t up = parent_slot; up != NO_SLOT; up = node_at(up)->parent) {
            if (up == slot)
                goto done;
        }
        unlink_child(slot);
        node_at(slot)->keyed = false;
        link_child(parent_slot, slot);
        moved = true;
    }
done:
    pthread_mutex_unlock(&lease_mutex);
    return moved;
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
        __atomic_store_n(&chunks[i], NULL, __ATOMIC_RELEASE);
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

static void watched_source_destroyed(void *obj, calldata_t *params)
{
    (void)params;
    vyn_script_lease_end_object(obj);
}

/* The source's "destroy" signal ends the object's leases: one connection
 * for each object, however often it is lent. */
void vyn_script_lease_end_with_source(vyn_source_t *source, const void *obj)
{
    if (!source || !obj)
        return;
    scripting_keep_loaded();
    signal_handler_connect(vyn_source_get_signal_handler(source), "destroy", watched_source_destroyed, (void *)obj);
}
