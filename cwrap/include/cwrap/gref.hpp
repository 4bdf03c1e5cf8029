#pragma once

// A strong reference to a GObject.

#include <glib-object.h>

#include <cstddef>
#include <utility>

namespace cwrap {

// Holds one reference to a GObject (of type T or a subclass) and drops it on destruction.
// `adopt` takes over a reference the caller owns; `sink` takes a new object whose reference may be
// floating (GInitiallyUnowned, such as a fresh GTK widget); `ref` adds a reference to a borrowed
// pointer. Copying adds a reference, moving hands it over, `release()` gives it back to the caller.
template <class T>
class GRef {
public:
    GRef() = default;
    GRef(std::nullptr_t) { }
    ~GRef() { reset(); }

    [[nodiscard]] static GRef adopt(T* p)
    {
        GRef r;
        r.m_ptr = p;
        return r;
    }
    // A floating reference becomes ours; on an object that is not floating this adds one.
    [[nodiscard]] static GRef sink(T* p)
    {
        GRef r;
        r.m_ptr = p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr;
        return r;
    }
    [[nodiscard]] static GRef ref(T* p)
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
    GRef& operator=(GRef o) noexcept
    {
        std::swap(m_ptr, o.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    void reset()
    {
        if (auto* p = std::exchange(m_ptr, nullptr))
            g_object_unref(p);
    }
    // The reference goes to the caller, who must drop it or hand it on.
    [[nodiscard]] T* release() { return std::exchange(m_ptr, nullptr); }

private:
    T* m_ptr = nullptr;
};

} // namespace cwrap
