#pragma once

#include <glib-object.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace framework {

// A strong reference to a GObject (or any type with g_object_ref/unref).
// `adopt` takes over a reference you own, `ref` adds one to a borrowed pointer, copying refs and
// moving transfers.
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
        if (m_error)
            m_target.reset(m_error);
    }
    operator GError**() { return &m_error; }

private:
    GUnique<GError>& m_target;
    GError* m_error = nullptr;
};

} // namespace framework
