/*
 * Checks how `cwrap::GRef` counts references on real GObjects when it adopts, copies, moves,
 * releases, adds or sinks one. A test typically keeps the raw pointer, sets a `Watch` that holds
 * no reference, and lets the `GRef` end in an inner scope. `refs` reads the object itself and may
 * be called only while it lives; after that, `gone()` is the one valid question.
 */
#include <cwrap/gref.hpp>

#include <gtest/gtest.h>

#include <utility>

namespace {

// An object that starts with a floating reference, as a new GTK widget does.
GType floating_type()
{
    // GLib accepts a type name once per process, so the static keeps later calls from registering
    // it again.
    static const GType type = g_type_register_static_simple(G_TYPE_INITIALLY_UNOWNED, "CwrapTestFloating",
        sizeof(GInitiallyUnownedClass), nullptr, sizeof(GInitiallyUnowned), nullptr, GTypeFlags(0));
    return type;
}

guint refs(gpointer object)
{
    return G_OBJECT(object)->ref_count;
}

// Watches an object without holding it: `gone()` tells whether it has been finalised.
class Watch {
public:
    explicit Watch(gpointer object)
        : m_object(object)
    {
        // GLib sets `m_object` to null when the object goes away. It keeps the address of that
        // member, so a `Watch` has to stay where it was made.
        g_object_add_weak_pointer(G_OBJECT(object), &m_object);
    }
    ~Watch()
    {
        // If the object is still alive, the registration has to be removed, or GLib would later
        // write into a `Watch` that no longer exists.
        if (m_object)
            g_object_remove_weak_pointer(G_OBJECT(m_object), &m_object);
    }
    bool gone() const { return m_object == nullptr; }

private:
    gpointer m_object;
};

// The result carries one ordinary, non-floating reference that belongs to the caller.
GObject* new_object()
{
    return G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
}

TEST(GRef, AdoptTakesOverTheReferenceAndDropsItOnce)
{
    GObject* object = new_object();
    Watch watch(object);
    {
        auto held = cwrap::GRef<GObject>::adopt(object);
        EXPECT_EQ(held.get(), object);
        EXPECT_EQ(refs(object), 1u);
    }
    EXPECT_TRUE(watch.gone());
}

TEST(GRef, CopyAddsAReferenceAndMoveHandsItOver)
{
    GObject* object = new_object();
    Watch watch(object);
    auto first = cwrap::GRef<GObject>::adopt(object);
    {
        cwrap::GRef<GObject> copy = first;
        EXPECT_EQ(refs(object), 2u);
        // The copy raised the count from 1 to 2; the move passes that reference on, so the count
        // stays at 2 and `copy` is empty.
        cwrap::GRef<GObject> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.get(), object);
        EXPECT_EQ(refs(object), 2u);
        moved = first; // assigning the same object keeps the count right
        EXPECT_EQ(refs(object), 2u);
    }
    EXPECT_EQ(refs(object), 1u);
    cwrap::GRef<GObject> other = cwrap::GRef<GObject>::adopt(new_object());
    Watch other_watch(other.get());
    // Assigning drops the object `other` held before, its last reference, and takes over the one
    // from `first` without touching its count.
    other = std::move(first);
    EXPECT_TRUE(other_watch.gone());
    EXPECT_FALSE(watch.gone());
    other.reset();
    EXPECT_TRUE(watch.gone());
}

TEST(GRef, ReleaseHandsTheReferenceToTheCaller)
{
    GObject* object = new_object();
    Watch watch(object);
    GObject* handed = nullptr;
    {
        auto held = cwrap::GRef<GObject>::adopt(object);
        // `release` empties the holder without dropping the reference, so the test has to unref
        // the pointer itself.
        handed = held.release();
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(handed, object);
    EXPECT_FALSE(watch.gone());
    EXPECT_EQ(refs(object), 1u);
    g_object_unref(handed);
    EXPECT_TRUE(watch.gone());
}

TEST(GRef, RefAddsToABorrowedPointer)
{
    GObject* object = new_object();
    Watch watch(object);
    {
        auto held = cwrap::GRef<GObject>::ref(object);
        EXPECT_EQ(refs(object), 2u);
    }
    EXPECT_EQ(refs(object), 1u);
    // `ref` added its own reference and gave it back, so the one from `new_object` is still the
    // test's to drop.
    g_object_unref(object);
    EXPECT_TRUE(watch.gone());
}

TEST(GRef, SinkOwnsAFloatingReference)
{
    auto* object = static_cast<GInitiallyUnowned*>(g_object_new(floating_type(), nullptr));
    ASSERT_TRUE(g_object_is_floating(object));
    Watch watch(object);
    {
        auto held = cwrap::GRef<GInitiallyUnowned>::sink(object);
        EXPECT_FALSE(g_object_is_floating(object));
        // Sinking turns the floating reference into an owned one, so the count stays at 1. A plain
        // `g_object_ref` would have made it 2.
        EXPECT_EQ(refs(object), 1u);
    }
    EXPECT_TRUE(watch.gone());
}

TEST(GRef, SinkOnAnObjectAlreadyOwnedAddsAReference)
{
    // The floating flag is cleared here already, so the later `sink` acts as a plain ref and takes
    // the count from 1 to 2.
    auto* object = static_cast<GInitiallyUnowned*>(g_object_ref_sink(g_object_new(floating_type(), nullptr)));
    Watch watch(object);
    {
        auto held = cwrap::GRef<GInitiallyUnowned>::sink(object);
        EXPECT_EQ(refs(object), 2u);
    }
    EXPECT_EQ(refs(object), 1u);
    g_object_unref(object);
    EXPECT_TRUE(watch.gone());
}

} // namespace
