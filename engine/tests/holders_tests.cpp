/* The C++ holders of engine handles. */

#include "engine_test_env.hpp"

using namespace engine_test;

namespace
{

/* A counted handle, so the holders' reference arithmetic is visible. */
struct Counted {
    // Starts at 1, as a freshly made handle holds one reference; every count checked in the tests
    // is measured from this.
    int refs = 1;
    // Counts CountedDestroy calls, so the Ptr checks can tell "never destroyed" from "destroyed
    // once".
    int destroyed = 0;
};

void CountedAddref(Counted *c)
{
    c->refs++;
}
void CountedRelease(Counted *c)
{
    c->refs--;
}
// Gives no reference when the count is zero or below and otherwise adds one, so a SafeRef built
// from a handle at zero stays empty.
Counted *CountedGetRef(Counted *c)
{
    /* Refuses like a source going away. */
    if (c->refs <= 0)
        return nullptr;
    c->refs++;
    return c;
}
// Only counts the call and leaves refs alone, so destruction and release can be checked
// separately.
void CountedDestroy(Counted *c)
{
    c->destroyed++;
}

using Ref = VYNRef<Counted *, CountedAddref, CountedRelease>;
using SafeRef = VYNSafeRef<Counted *, CountedGetRef, CountedRelease>;
using AutoRelease = VYNRefAutoRelease<Counted *, CountedRelease>;
using Ptr = VYNPtr<Counted *, CountedDestroy>;

} // namespace

// Traced for a: 1, then 2 once r1 holds it, then 3 for the copy. The move adds nothing and leaves
// r2 empty. r3 = &b releases a (2) and adds to b (2); r1 = nullptr drops a to 1.
TEST(Holders, RefAddsAndReleasesThroughCopiesMovesAndAssignments)
{
    Counted a, b;
    {
        Ref r1(&a);
        EXPECT_EQ(a.refs, 2);
        Ref r2 = r1;
        EXPECT_EQ(a.refs, 3);
        Ref r3 = std::move(r2);
        EXPECT_EQ(a.refs, 3);
        EXPECT_EQ(r2.Get(), nullptr);
        r3 = &b;
        EXPECT_EQ(a.refs, 2);
        EXPECT_EQ(b.refs, 2);
        // Assigning a holder to itself adds and releases nothing: the count stays at 2.
        r1 = r1;
        EXPECT_EQ(a.refs, 2);
        r1 = nullptr;
        EXPECT_EQ(a.refs, 1);
        // Adopt takes over the caller's reference without adding one, so the count stays at 1.
        Ref adopted = Ref::Adopt(&a);
        EXPECT_EQ(a.refs, 1);
        // Gives adopted a reference of its own to release at the end of the scope, so that both a
        // and b end back at 1.
        a.refs++;
    }
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 1);
}

// gone starts at zero, so CountedGetRef refuses it. A copy of held adds a reference (3); assigning
// &gone to the copy releases alive (2) and leaves the copy empty.
TEST(Holders, SafeRefMayStayEmpty)
{
    Counted alive, gone;
    gone.refs = 0;
    SafeRef held(&alive);
    EXPECT_EQ(held.Get(), &alive);
    EXPECT_EQ(alive.refs, 2);
    SafeRef empty(&gone);
    EXPECT_EQ(empty.Get(), nullptr);
    SafeRef copy = held;
    EXPECT_EQ(alive.refs, 3);
    copy = &gone;
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(alive.refs, 2);
}

TEST(Holders, AutoReleaseAdoptsAndPtrDestroys)
{
    Counted c;
    c.refs = 2;
    {
        // Adopts c's second reference without adding one. After the move only the moved holder
        // releases, once, at the end of the scope: 2 becomes 1.
        AutoRelease adopted(&c);
        EXPECT_EQ(c.refs, 2);
        AutoRelease moved = std::move(adopted);
        EXPECT_EQ(adopted.Get(), nullptr);
    }
    EXPECT_EQ(c.refs, 1);

    Counted d1, d2;
    {
        Ptr p(&d1);
        // Assigning a new pointer destroys the one held before.
        p = &d2;
        EXPECT_EQ(d1.destroyed, 1);
        Ptr q = std::move(p);
        EXPECT_EQ(d2.destroyed, 0);
        // Detach hands d2 back without destroying it, so when q goes out of scope it destroys
        // nothing.
        Counted *detached = q.Detach();
        EXPECT_EQ(detached, &d2);
    }
    EXPECT_EQ(d1.destroyed, 1);
    EXPECT_EQ(d2.destroyed, 0);
}

TEST_F(EngineTest, SourceHoldersKeepSourcesAliveAndLetThemGo)
{
    vyn_source_t *raw = vyn_source_create(kInput, "Held", nullptr, nullptr);
    VYNWeakSource weak = VYNGetWeakRef(raw);
    {
        // The holder adds its own reference, so releasing the creation reference below leaves the
        // source alive and the weak reference unexpired.
        VYNSource held = raw;
        vyn_source_release(raw);
        EXPECT_FALSE(vyn_weak_source_expired(weak));
        VYNSource again = VYNGetStrongRef(weak);
        EXPECT_EQ(again.Get(), raw);
    }
    // Both holders have let go at the end of the scope. The source is destroyed through the
    // destroy queue, so the queue is waited on before checking that the weak reference has
    // expired.
    vyn_wait_for_destroy_queue();
    EXPECT_TRUE(vyn_weak_source_expired(weak));
    VYNSource none = VYNGetStrongRef(weak);
    EXPECT_EQ(none.Get(), nullptr);

    VYNDataAutoRelease owned = vyn_data_create();
    VYNData shared = owned.Get();
    owned = nullptr;
    /* The copy holds its own reference. */
    vyn_data_set_int(shared, "k", 3);
    EXPECT_EQ(vyn_data_get_int(shared, "k"), 3);
}

TEST_F(EngineTest, SignalHolderConnectsAndDisconnects)
{
    VYNSourceAutoRelease source = vyn_source_create(kInput, "Signals", nullptr, nullptr);
    signal_handler_t *sh = vyn_source_get_signal_handler(source);
    int calls = 0;
    auto count = [](void *p, calldata_t *) { ++*static_cast<int *>(p); };

    {
        // Connects on construction. Reassigning disconnects the old callback first. Moving hands
        // the connection over, and destruction disconnects.
        VYNSignal sig(sh, "update_properties", count, &calls);
        vyn_source_update_properties(source);
        EXPECT_EQ(calls, 1);

        /* Reassigning first disconnects what it held. */
        int other = 0;
        sig = VYNSignal(sh, "update_properties", count, &other);
        vyn_source_update_properties(source);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(other, 1);

        // The connection to other moves to moved. sig is left unconnected and can connect again,
        // so both callbacks run on the next update: calls becomes 2 and other becomes 3.
        VYNSignal moved = std::move(sig);
        vyn_source_update_properties(source);
        EXPECT_EQ(other, 2);
        sig.Connect(sh, "update_properties", count, &calls);
        vyn_source_update_properties(source);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(other, 3);
    }
    // Both holders were destroyed at the end of the scope, so nothing counts this update.
    vyn_source_update_properties(source);
    EXPECT_EQ(calls, 2);

    /* A connection may outlive its source. */
    VYNSignal late(sh, "destroy", count, &calls);
    // Drops the last reference; once the destroy queue has run, the destroy signal reaches late's
    // callback and calls becomes 3.
    source = nullptr;
    vyn_wait_for_destroy_queue();
    EXPECT_EQ(calls, 3);
}
