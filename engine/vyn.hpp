/*
 * Keeps engine handles in holders that release or destroy them automatically, built from two
 * templates. Shared takes a reference through a supplied acquire function when it is built, copied
 * or assigned, and releases it when replaced or destroyed. Owned is move-only and calls a single
 * dispose function on the handle it holds when that handle is replaced or the holder is destroyed.
 * The aliases below choose these functions for each handle type, and AddRef turns a void
 * add-reference call into the acquire form Shared expects. VYNGetStrongRef and VYNGetWeakRef adopt
 * the reference the engine returns instead of acquiring another, and VYNSignal pairs each connect
 * with a disconnect that is given the same four stored values.
 */
#pragma once

/* C++ holders for the engine's handles. Program code keeps every engine
 * handle in one of these, so no release is ever written by hand:
 *
 *   VYNRef            holds an add-referenced handle (copying adds a
 *                     reference, destruction releases one)
 *   VYNSafeRef        takes its reference with the get-reference call, which
 *                     may refuse (the holder is then empty)
 *   VYNRefAutoRelease adopts a reference the engine just returned; move only
 *   VYNPtr            owns a handle that is destroyed, not released
 *   VYNSignal         a signal connection that disconnects itself */

#include <vyn.h>

#include <utility>

namespace vyn_holder
{

// Calls addref and returns its argument, so a void add-reference function fits Shared's acquire
// slot; Shared checks for null before every acquire, so addref is never handed null from there.
template <typename T, void addref(T)> T AddRef(T val)
{
    addref(val);
    return val;
}

/* A shared reference: `acquire` takes a reference of a handle (and may
 * refuse with null), `release` drops one. */
template <typename T, T acquire(T), void release(T)> class Shared
{
    // Null means empty; any non-null value here was either acquired or adopted, and the destructor
    // releases it exactly as it was taken.
    T val = nullptr;

    // The new reference is acquired before the old one is released, so assigning a holder its own
    // handle is harmless: with a count of 1, acquire makes it 2 and the release brings it back to
    // 1 rather than to 0 first. With a get-reference acquire that refuses, the holder ends up
    // empty and the old reference is still released.
    Shared &Replace(T valIn)
    {
        T newVal = valIn ? acquire(valIn) : nullptr;
        T old = val;
        val = newVal;
        if (old)
            release(old);
        return *this;
    }

    // Private tag type that selects the non-acquiring constructor, which only Adopt can reach.
    struct TakeOwnership {
    };
    // Stores the handle without acquiring, so the single release in the destructor balances the
    // reference the caller handed over.
    Shared(T valIn, TakeOwnership) : val(valIn) {}

public:
    Shared() = default;
    // A null result from acquire leaves the holder empty instead of keeping a pointer it holds no
    // reference on.
    Shared(T valIn) : val(valIn ? acquire(valIn) : nullptr) {}
    // Delegates to the acquiring constructor, so each copy owns a separate reference and releases
    // it independently.
    Shared(const Shared &ref) : Shared(ref.val) {}
    // The source is emptied so that only one of the two destructors releases the reference.
    Shared(Shared &&ref) noexcept : val(ref.val) { ref.val = nullptr; }
    ~Shared()
    {
        if (val)
            release(val);
    }

    // Takes a new reference on a raw handle; any reference the caller already held on it stays the
    // caller's to release.
    Shared &operator=(T valIn) { return Replace(valIn); }
    Shared &operator=(const Shared &ref) { return Replace(ref.val); }
    // The self-move check matters: without it, val would be cleared through ref and the only
    // reference released while still in use.
    Shared &operator=(Shared &&ref) noexcept
    {
        if (this != &ref) {
            T old = val;
            val = ref.val;
            ref.val = nullptr;
            if (old)
                release(old);
        }
        return *this;
    }

    // Lets a holder be passed straight to engine C calls; no reference changes hands, so the
    // pointer is good only while the holder keeps it.
    inline operator T() const { return val; }
    inline T Get() const { return val; }
    // Compares pointers only, so an empty holder equals nullptr.
    inline bool operator==(T p) const { return val == p; }
    inline bool operator!=(T p) const { return val != p; }

    /* Takes over a reference that the caller already owns. */
    static Shared Adopt(T valIn) { return Shared(valIn, TakeOwnership{}); }
    /* Gives up the reference without releasing it. */
    T Detach()
    {
        T out = val;
        // Clearing val is what stops the destructor from releasing; the returned reference is now
        // the caller's to release.
        val = nullptr;
        return out;
    }
};

/* Sole ownership of a handle that `dispose` releases or destroys; move
 * only. */
template <typename T, void dispose(T)> class Owned
{
    // Null means there is nothing to dispose.
    T val = nullptr;

public:
    Owned() = default;
    // Takes the handle as is without calling anything, so it must not also be disposed elsewhere.
    Owned(T valIn) : val(valIn) {}
    // A copy would make two holders dispose the same handle.
    Owned(const Owned &) = delete;
    // The source is emptied so that only this holder disposes the handle.
    Owned(Owned &&other) noexcept : val(other.val) { other.val = nullptr; }
    ~Owned()
    {
        if (val)
            dispose(val);
    }

    Owned &operator=(const Owned &) = delete;
    // Reassigning the handle already held does nothing; without that check, the stored handle
    // would be disposed while still held. Assigning nullptr disposes the current handle and
    // empties the holder.
    Owned &operator=(T valIn)
    {
        if (val != valIn) {
            T old = val;
            val = valIn;
            if (old)
                dispose(old);
        }
        return *this;
    }
    // The old handle is disposed only after the new one is stored, and a self-move is skipped so
    // that the handle is not disposed while still held.
    Owned &operator=(Owned &&other) noexcept
    {
        if (this != &other) {
            T old = val;
            val = other.val;
            other.val = nullptr;
            if (old)
                dispose(old);
        }
        return *this;
    }

    inline operator T() const { return val; }
    inline T Get() const { return val; }
    inline bool operator==(T p) const { return val == p; }
    inline bool operator!=(T p) const { return val != p; }
    // Returns the handle undisposed and empties the holder; the caller becomes responsible for
    // disposing it.
    T Detach()
    {
        T out = val;
        val = nullptr;
        return out;
    }
};

} // namespace vyn_holder

// Handle types whose add-reference call cannot fail go through AddRef, so every copy is guaranteed
// its own reference.
template <typename T, void addref(T), void release(T)>
using VYNRef = vyn_holder::Shared<T, vyn_holder::AddRef<T, addref>, release>;
// The getref result is stored directly, so a null from it yields an empty holder, which callers
// should test.
template <typename T, T getref(T), void release(T)> using VYNSafeRef = vyn_holder::Shared<T, getref, release>;
// The two Owned aliases differ only in name: one marks a function that releases a reference, the
// other one that destroys the object.
template <typename T, void release(T)> using VYNRefAutoRelease = vyn_holder::Owned<T, release>;
template <typename T, void destroy(T)> using VYNPtr = vyn_holder::Owned<T, destroy>;

/* Holder instances */

using VYNSource = VYNSafeRef<vyn_source_t *, vyn_source_get_ref, vyn_source_release>;
using VYNWeakSource = VYNRef<vyn_weak_source_t *, vyn_weak_source_addref, vyn_weak_source_release>;
using VYNWeakObject = VYNRef<vyn_weak_object_t *, vyn_weak_object_addref, vyn_weak_object_release>;
using VYNData = VYNRef<vyn_data_t *, vyn_data_addref, vyn_data_release>;
using VYNDataArray = VYNRef<vyn_data_array_t *, vyn_data_array_addref, vyn_data_array_release>;

using VYNSourceAutoRelease = VYNRefAutoRelease<vyn_source_t *, vyn_source_release>;
using VYNWeakSourceAutoRelease = VYNRefAutoRelease<vyn_weak_source_t *, vyn_weak_source_release>;
using VYNObjectAutoRelease = VYNRefAutoRelease<vyn_object_t *, vyn_object_release>;
using VYNWeakObjectAutoRelease = VYNRefAutoRelease<vyn_weak_object_t *, vyn_weak_object_release>;
using VYNDataAutoRelease = VYNRefAutoRelease<vyn_data_t *, vyn_data_release>;
using VYNDataArrayAutoRelease = VYNRefAutoRelease<vyn_data_array_t *, vyn_data_array_release>;

using VYNScene = VYNSafeRef<vyn_scene_t *, vyn_scene_get_ref, vyn_scene_release>;
using VYNSceneItem = VYNRef<vyn_sceneitem_t *, vyn_sceneitem_addref, vyn_sceneitem_release>;
using VYNSceneAutoRelease = VYNRefAutoRelease<vyn_scene_t *, vyn_scene_release>;
using VYNSceneItemAutoRelease = VYNRefAutoRelease<vyn_sceneitem_t *, vyn_sceneitem_release>;

using VYNOutput = VYNSafeRef<vyn_output_t *, vyn_output_get_ref, vyn_output_release>;
using VYNEncoder = VYNSafeRef<vyn_encoder_t *, vyn_encoder_get_ref, vyn_encoder_release>;
using VYNService = VYNSafeRef<vyn_service_t *, vyn_service_get_ref, vyn_service_release>;
using VYNWeakOutput = VYNRef<vyn_weak_output_t *, vyn_weak_output_addref, vyn_weak_output_release>;
using VYNWeakEncoder = VYNRef<vyn_weak_encoder_t *, vyn_weak_encoder_addref, vyn_weak_encoder_release>;
using VYNWeakService = VYNRef<vyn_weak_service_t *, vyn_weak_service_addref, vyn_weak_service_release>;
using VYNOutputAutoRelease = VYNRefAutoRelease<vyn_output_t *, vyn_output_release>;
using VYNEncoderAutoRelease = VYNRefAutoRelease<vyn_encoder_t *, vyn_encoder_release>;
using VYNServiceAutoRelease = VYNRefAutoRelease<vyn_service_t *, vyn_service_release>;
using VYNWeakOutputAutoRelease = VYNRefAutoRelease<vyn_weak_output_t *, vyn_weak_output_release>;
using VYNWeakEncoderAutoRelease = VYNRefAutoRelease<vyn_weak_encoder_t *, vyn_weak_encoder_release>;
using VYNWeakServiceAutoRelease = VYNRefAutoRelease<vyn_weak_service_t *, vyn_weak_service_release>;

using VYNDisplay = VYNPtr<vyn_display_t *, vyn_display_destroy>;
using VYNView = VYNPtr<vyn_view_t *, vyn_view_destroy>;
using VYNFader = VYNPtr<vyn_fader_t *, vyn_fader_destroy>;
using VYNVolMeter = VYNPtr<vyn_volmeter_t *, vyn_volmeter_destroy>;
using VYNMissingFilesAutoDestroy = VYNPtr<vyn_missing_files_t *, vyn_missing_files_destroy>;
using VYNProperties = VYNPtr<vyn_properties_t *, vyn_properties_destroy>;

using VYNOutput = VYNSafeRef<vyn_output_t *, vyn_output_get_ref, vyn_output_release>;
using VYNEncoder = VYNSafeRef<vyn_encoder_t *, vyn_encoder_get_ref, vyn_encoder_release>;
using VYNWeakOutput = VYNRef<vyn_weak_output_t *, vyn_weak_output_addref, vyn_weak_output_release>;
using VYNWeakEncoder = VYNRef<vyn_weak_encoder_t *, vyn_weak_encoder_addref, vyn_weak_encoder_release>;
using VYNWeakService = VYNRef<vyn_weak_service_t *, vyn_weak_service_addref, vyn_weak_service_release>;
using VYNOutputAutoRelease = VYNRefAutoRelease<vyn_output_t *, vyn_output_release>;
using VYNEncoderAutoRelease = VYNRefAutoRelease<vyn_encoder_t *, vyn_encoder_release>;
using VYNWeakOutputAutoRelease = VYNRefAutoRelease<vyn_weak_output_t *, vyn_weak_output_release>;
using VYNWeakEncoderAutoRelease = VYNRefAutoRelease<vyn_weak_encoder_t *, vyn_weak_encoder_release>;
using VYNWeakServiceAutoRelease = VYNRefAutoRelease<vyn_weak_service_t *, vyn_weak_service_release>;
using VYNFader = VYNPtr<vyn_fader_t *, vyn_fader_destroy>;
using VYNVolMeter = VYNPtr<vyn_volmeter_t *, vyn_volmeter_destroy>;

/* A strong reference from a weak one (empty once the source is gone), and
 * a weak reference of a source. */
inline VYNSource VYNGetStrongRef(vyn_weak_source_t *weak)
{
    // Adopt takes over the reference returned here instead of acquiring a second one that nothing
    // would release; a null result gives an empty holder.
    return VYNSource::Adopt(vyn_weak_source_get_source(weak));
}

inline VYNWeakSource VYNGetWeakRef(vyn_source_t *source)
{
    // Same adoption as above: the weak reference returned is balanced by the holder's single
    // release.
    return VYNWeakSource::Adopt(vyn_source_get_weak_source(source));
}

/* A connection to an engine signal, made with signal_handler_connect_ref
 * when the holder is built or assigned, and disconnected when it is
 * destroyed or reassigned. */
class VYNSignal
{
    // All four values are kept because the disconnect call must receive the same handler, signal,
    // callback and param that were connected; the signal pointer is stored, not copied, so the
    // string must outlive the connection.
    signal_handler_t *handler = nullptr;
    const char *signal = nullptr;
    signal_callback_t callback = nullptr;
    void *param = nullptr;

public:
    VYNSignal() = default;
    VYNSignal(signal_handler_t *handler_, const char *signal_, signal_callback_t callback_, void *param_)
        : handler(handler_), signal(signal_), callback(callback_), param(param_)
    {
        // Connects only when handler, signal and callback are all set, which is the same test
        // Disconnect applies, so a partial setup is neither connected nor disconnected.
        if (handler && signal && callback)
            signal_handler_connect_ref(handler, signal, callback, param);
    }
    // Two copies would each disconnect the same connection.
    VYNSignal(const VYNSignal &) = delete;
    // The source is cleared field by field so its destructor's Disconnect finds nothing to undo.
    VYNSignal(VYNSignal &&other) noexcept
        : handler(other.handler), signal(other.signal), callback(other.callback), param(other.param)
    {
        other.handler = nullptr;
        other.signal = nullptr;
        other.callback = nullptr;
        other.param = nullptr;
    }
    ~VYNSignal() { Disconnect(); }

    VYNSignal &operator=(const VYNSignal &) = delete;
    // Disconnect leaves this holder all null, so the swaps move other's connection here and leave
    // other empty, with nothing to disconnect when it is destroyed.
    VYNSignal &operator=(VYNSignal &&other) noexcept
    {
        if (this != &other) {
            Disconnect();
            std::swap(handler, other.handler);
            std::swap(signal, other.signal);
            std::swap(callback, other.callback);
            std::swap(param, other.param);
        }
        return *this;
    }

    // Drops any existing connection first, so a holder never carries two connections and
    // reconnecting does not leak the old one.
    void Connect(signal_handler_t *handler_, const char *signal_, signal_callback_t callback_, void *param_)
    {
        Disconnect();
        handler = handler_;
        signal = signal_;
        callback = callback_;
        param = param_;
        if (handler && signal && callback)
            signal_handler_connect_ref(handler, signal, callback, param);
    }

    // Clearing the fields makes repeated calls and the later destructor do nothing.
    void Disconnect()
    {
        if (handler && signal && callback)
            signal_handler_disconnect(handler, signal, callback, param);
        handler = nullptr;
        signal = nullptr;
        callback = nullptr;
        param = nullptr;
    }

    // True when a handler is stored, as after a connect or a move into this holder.
    explicit operator bool() const { return handler != nullptr; }
};
