#pragma once

// Sole owners of plain C allocations: `GUnique<T>` is a std::unique_ptr whose deleter comes from
// one table, `GUniqueDeleter<T>`, with an entry per C type we hold. GLib's types are here; an entry
// for another library's type goes in a header of its own (cwrap/secret.hpp, or next to the code
// that links the library), so this one needs GLib only. A type without an entry does not compile.
//
// GObjects are reference counted and held with GRef (cwrap/gref.hpp), not here.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

namespace cwrap {

template <class T>
struct GUniqueDeleter;

template <class T>
using GUnique = std::unique_ptr<T, GUniqueDeleter<T>>;

// The entries for GLib. A GList entry frees the list's links only; a list that also owns its
// GObject entries is a GObjectList.
template <>
struct GUniqueDeleter<gchar> {
    void operator()(gchar* p) const { g_free(p); }
};
template <>
struct GUniqueDeleter<GError> {
    void operator()(GError* e) const { g_error_free(e); }
};
template <>
struct GUniqueDeleter<GBytes> {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};
template <>
struct GUniqueDeleter<GHashTable> {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
template <>
struct GUniqueDeleter<GList> {
    void operator()(GList* l) const { g_list_free(l); }
};
template <>
struct GUniqueDeleter<GMainContext> {
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
template <>
struct GUniqueDeleter<GSource> {
    void operator()(GSource* s) const { g_source_unref(s); }
};

// A GList that owns a reference to each of its entries, all GObjects, as well as its links (as
// the "transfer full" lists of GObject APIs give them).
struct GObjectListDeleter {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using GObjectList = std::unique_ptr<GList, GObjectListDeleter>;

// Out-parameter for a GError**: `GUnique<GError> error; if (!f(..., GErrorOut(error))) ...`.
// The error the call sets lands in `target` when the full expression ends; `target` is emptied
// first, so it tells about this call only.
class GErrorOut {
public:
    explicit GErrorOut(GUnique<GError>& target)
        : m_target(target)
    {
        m_target.reset();
    }
    ~GErrorOut()
    {
        if (m_error)
            m_target.reset(m_error);
    }
    GErrorOut(const GErrorOut&) = delete;
    GErrorOut& operator=(const GErrorOut&) = delete;

    operator GError**() { return &m_error; }

private:
    GUnique<GError>& m_target;
    GError* m_error = nullptr;
};

// The message of `error`, or `fallback` when there is none (a call that failed without saying why).
inline std::string message_or(const GUnique<GError>& error, std::string_view fallback)
{
    return error ? std::string(error->message) : std::string(fallback);
}

} // namespace cwrap
