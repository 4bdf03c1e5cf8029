/*
 * Ties GLib's manual reference counts, allocations and signal connections to C++ scopes, so that
 * leaving a scope gives back what was taken. Object handles own one count each, while signal
 * connections hold only a weak pointer and never keep their instance alive. Errors pass through a
 * temporary that hands its result to a smart pointer when it is destroyed.
 */
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace framework {

// A strong reference to a GObject (or any type with g_object_ref/unref).
// `adopt` takes over a reference you own, `sink` takes a new floating widget, copying refs,
// moving transfers and `release` hands the reference on.
template <class T>
class GRef {
public:
    GRef() = default;
    GRef(std::nullptr_t) { }
    ~GRef() { reset(); }

    static GRef adopt(T* p)
    {
        GRef r;
        r.m_ptr = p;
        return r;
    }
    static GRef sink(T* p)
    {
        GRef r;
        r.m_ptr = p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr;
        return r;
    }
    // For a borrowed pointer: the caller keeps its own reference. An object with count 1 goes to 2
    // here, whereas `adopt` would leave it at 1.
    static GRef ref(T* p)
    {
        GRef r;
        r.m_ptr = p ? static_cast<T*>(g_object_ref(p)) : nullptr;
        return r;
    }

    GRef(const GRef& o)
        : m_ptr(o.m_ptr ? static_cast<T*>(g_object_ref(o.m_ptr)) : nullptr)
    {
    }
    GRef(GRef&& o) noexcept
        : m_ptr(std::exchange(o.m_ptr, nullptr))
    {
    }
    // Taking `o` by value serves copy and move alike. After the swap `o` holds the old pointer and
    // drops it on return, so self-assignment is harmless.
    GRef& operator=(GRef o) noexcept
    {
        std::swap(m_ptr, o.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    [[nodiscard]] T* release() { return std::exchange(m_ptr, nullptr); }
    void reset()
    {
        // The member is cleared before the unref, because that may run dispose handlers that reach
        // this handle again; they then find it empty.
        if (auto* p = std::exchange(m_ptr, nullptr))
            g_object_unref(p);
    }

private:
    T* m_ptr = nullptr;
};

// Deleters for plain C allocations; extend the table where a new type needs one.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

template <class T>
struct GUniqueDeleter;
template <>
struct GUniqueDeleter<GError> : GErrorDeleter { };
template <>
struct GUniqueDeleter<gchar> : GFreeDeleter { };
template <>
struct GUniqueDeleter<char*> {
    // `GUnique<char*>` holds a `char**`, a null-terminated string vector whose strings are freed
    // along with the array.
    void operator()(char** v) const { g_strfreev(v); }
};

template <class T>
using GUnique = std::unique_ptr<T, GUniqueDeleter<T>>;

// Out-parameter helper: `GUnique<GError> err; f(..., GErrorOut(err));`
class GErrorOut {
public:
    explicit GErrorOut(GUnique<GError>& target)
        : m_target(target)
    {
    }
    ~GErrorOut()
    {
        // Runs at the end of the full expression that made the temporary, so the target is filled
        // only after that statement or condition. Without an error the target keeps its earlier
        // content.
        if (m_error)
            m_target.reset(m_error);
    }
    operator GError**() { return &m_error; }

private:
    GUnique<GError>& m_target;
    GError* m_error = nullptr;
};

// Disconnects a signal handler when destroyed (if the instance is still alive).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id)
        : m_id(id)
    {
        if (instance) {
            m_instance = instance;
            // GObject stores the address of `m_instance` and nulls it when the instance is
            // disposed, which is how `disconnect` knows to skip a dead instance.
            g_object_add_weak_pointer(G_OBJECT(instance), &m_instance);
        }
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& o) noexcept { *this = std::move(o); }
    SignalConnection& operator=(SignalConnection&& o) noexcept
    {
        if (this != &o) {
            disconnect();
            if (o.m_instance) {
                // The registration is bound to the member's address, so a move must withdraw the
                // old one and register anew.
                g_object_remove_weak_pointer(G_OBJECT(o.m_instance), &o.m_instance);
                m_instance = o.m_instance;
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
            }
            m_id = std::exchange(o.m_id, 0);
            o.m_instance = nullptr;
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect()
    {
        if (m_instance) {
            // GLib handler ids are nonzero, so 0 means there is nothing to disconnect.
            if (m_id)
                g_signal_handler_disconnect(m_instance, m_id);
            // Without this, GObject would later write null into memory this object no longer
            // occupies.
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

} // namespace framework
