/*
 * Checks the owning wrappers for GLib values: errors passed through `GErrorOut`, single values in
 * `GUnique` and lists in `GObjectList`. The error tests hand a `GErrorOut` made from the target to
 * a call and read the target in a later statement, when that temporary is gone. The ownership
 * tests use free callbacks or weak pointers to see what was dropped at the end of a scope.
 */
#include <cwrap/gunique.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

// Fails in the GLib manner, filling the error and returning FALSE. The code goes into the message
// so that a test can tell one failure from another.
gboolean fail_with(int code, GError** error)
{
    g_set_error(error, G_FILE_ERROR, code, "failed with %d", code);
    return FALSE;
}

// The error argument is left untouched, so a target that ends up empty was emptied by `GErrorOut`
// and not by the call.
gboolean succeed(GError**)
{
    return TRUE;
}

TEST(GErrorOut, TheCallsErrorLandsInTheTarget)
{
    cwrap::GUnique<GError> error;
    EXPECT_FALSE(fail_with(G_FILE_ERROR_NOENT, cwrap::GErrorOut(error)));
    ASSERT_TRUE(error);
    EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
    EXPECT_EQ(cwrap::message_or(error, "fallback"), "failed with " + std::to_string(G_FILE_ERROR_NOENT));
}

TEST(GErrorOut, ASuccessfulCallLeavesTheTargetEmptyEvenAfterAnEarlierFailure)
{
    cwrap::GUnique<GError> error;
    (void)fail_with(G_FILE_ERROR_ACCES, cwrap::GErrorOut(error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(succeed(cwrap::GErrorOut(error)));
    EXPECT_FALSE(error);
    EXPECT_EQ(cwrap::message_or(error, "fallback"), "fallback");
    // A second failure replaces the first error (the first is freed, not leaked).
    (void)fail_with(G_FILE_ERROR_ACCES, cwrap::GErrorOut(error));
    (void)fail_with(G_FILE_ERROR_EXIST, cwrap::GErrorOut(error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, G_FILE_ERROR_EXIST);
}

TEST(GErrorOut, WorksWithARealGLibCall)
{
    cwrap::GUnique<GError> error;
    gchar* contents = nullptr;
    EXPECT_FALSE(g_file_get_contents("/nonexistent-cwrap-test/file", &contents, nullptr, cwrap::GErrorOut(error)));
    // After a failed read `contents` is null. Wrapping it frees the buffer if the read should
    // succeed against expectation.
    cwrap::GUnique<gchar> owned(contents);
    ASSERT_TRUE(error);
    EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
}

void count_call(gpointer counter)
{
    ++*static_cast<int*>(counter);
}

TEST(GUnique, BytesAndHashTablesDropTheirContentsOnce)
{
    int bytes_freed = 0;
    {
        // The bytes are a string literal and need no freeing; the callback just counts how often
        // the `GBytes` lets go of them.
        cwrap::GUnique<GBytes> bytes(g_bytes_new_with_free_func("abc", 3, count_call, &bytes_freed));
        EXPECT_EQ(g_bytes_get_size(bytes.get()), 3u);
    }
    EXPECT_EQ(bytes_freed, 1);

    int values_freed = 0;
    {
        // Only values get a destroy function, since the keys are integers packed into pointers.
        // Both entries point to the same counter, so dropping the table brings it to 2.
        cwrap::GUnique<GHashTable> table(g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, count_call));
        g_hash_table_insert(table.get(), GINT_TO_POINTER(1), &values_freed);
        g_hash_table_insert(table.get(), GINT_TO_POINTER(2), &values_freed);
    }
    EXPECT_EQ(values_freed, 2);
}

TEST(GObjectList, DropsEveryEntryWhileAPlainListLeavesThem)
{
    GObject* a = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    GObject* b = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    // These variables become null when their object is finalised, which lets the test look at them
    // without touching the object.
    gpointer watch_a = a;
    gpointer watch_b = b;
    g_object_add_weak_pointer(a, &watch_a);
    g_object_add_weak_pointer(b, &watch_b);

    {
        // A borrowing list: the objects stay.
        cwrap::GUnique<GList> borrowed(g_list_append(g_list_append(nullptr, a), b));
        EXPECT_EQ(g_list_length(borrowed.get()), 2u);
    }
    EXPECT_NE(watch_a, nullptr);
    EXPECT_NE(watch_b, nullptr);

    {
        // An owning list: its references go with it.
        cwrap::GObjectList owned(g_list_append(g_list_append(nullptr, a), b));
    }
    // The list took over the single reference that each object was created with, so the test does
    // not unref them itself.
    EXPECT_EQ(watch_a, nullptr);
    EXPECT_EQ(watch_b, nullptr);
}

} // namespace
