// The record's Secret Service item against a real Secret Service: gnome-keyring with an unlocked
// login collection on the test world's private session bus.

#include "temp_dir.hpp"

#include "signin/store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using signin::RecordFailed;
using signin::RecordFound;
using signin::RecordNone;

// read_text() and secret-tool both compare against this text exactly, so it has to be byte for
// byte what shared_record_json writes: same key order, no spaces.
const std::string RECORD = R"({"v":1,"user_id":"u-1","refresh_token":"abcdefghijklmnop","updated_at":1700000000000})";
// Differs from RECORD in user, token and time, so a test that holds both can tell which one it got
// back.
const std::string OTHER_RECORD = R"({"v":1,"user_id":"u-2","refresh_token":"ponmlkjihgfedcba","updated_at":1700000000001})";

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and reopens it. For example a'b becomes 'a'\''b', and an empty
// text becomes '', which is still an argument.
std::string shell_quote(std::string_view text)
{
    std::string quoted = "'";
    for (const char ch : text) {
        if (ch == '\'')
            quoted += "'\\''";
        else
            quoted += ch;
    }
    return quoted + "'";
}

// Runs a command and gives its standard output.
std::string run(const std::string& command)
{
    // Stays empty when the command can't be started or prints nothing. No expected record is
    // empty, so the comparing test fails in both cases.
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t got = 0;
    // Appending by the count fread returned keeps NUL bytes, and output longer than the buffer is
    // gathered over several rounds.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// Stores `secret` with secret-tool under the given attribute pairs ("name value ...").
void secret_tool_store(const std::string& attributes, const std::string& secret)
{
    // The secret goes in through standard input, so unlike the attributes it needs no shell
    // quoting.
    FILE* pipe = popen(("secret-tool store --label=peer " + attributes).c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    // No newline is added: the stored item must equal the record exactly.
    fwrite(secret.data(), 1, secret.size(), pipe);
    // pclose ends the input, which tells secret-tool that the secret is complete, and waits for it
    // to exit. The item is therefore stored before the test reads it.
    ASSERT_EQ(pclose(pipe), 0);
}

// Gives each case its own directory and context, while the login collection is shared by all of
// them and keeps its items from one case to the next.
class VaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_context = signin::make_signin_context(m_temp.path());
        // Clears what an earlier case left behind. It relies on a delete that finds nothing being
        // a success, and it fails while the collection is locked.
        ASSERT_TRUE(signin::delete_shared_record(m_context).has_value());
    }

    // Builds the pairs for a secret-tool command line, such as service 'S' username 'U' target
    // default. Without the target, a lookup matches items on service and user alone.
    std::string attributes(bool with_target) const
    {
        std::string text = "service " + shell_quote(m_context.service) + " username " + shell_quote(m_context.user);
        return with_target ? text + " target default" : text;
    }

    // How many items carry the record's service and user, whatever else they carry.
    int item_count() const
    {
        // The table has no destroy functions, so it only borrows the strings of m_context and the
        // unref below frees the table alone.
        GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(m_context.service.c_str()));
        g_hash_table_insert(attrs, const_cast<char*>("username"), const_cast<char*>(m_context.user.c_str()));
        // A null service makes libsecret use its default connection, and a null schema leaves the
        // attributes as the only filter. Without SECRET_SEARCH_ALL at most one item would come
        // back, and a duplicate could not show in the count.
        GList* items = secret_service_search_sync(nullptr, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, nullptr);
        const int count = static_cast<int>(g_list_length(items));
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(attrs);
        return count;
    }

    // Folds the three outcomes into one comparable string. A found record is serialized again from
    // its parsed fields, so equality with RECORD shows that each field survived. The two markers
    // can't be mistaken for a record, which starts with a brace.
    std::string read_text() const
    {
        const auto result = signin::read_shared_record(m_context);
        if (const auto* found = std::get_if<RecordFound>(&result))
            return signin::shared_record_json(found->record);
        if (std::holds_alternative<RecordNone>(result))
            return "<none>";
        return "<failed>";
    }

    signin_test::TempDir m_temp;
    signin::SigninContext m_context;
};

TEST_F(VaultTest, WriteThenReadGivesTheRecord)
{
    ASSERT_TRUE(signin::write_shared_record(m_context, RECORD).has_value());
    EXPECT_EQ(read_text(), RECORD);
}

TEST_F(VaultTest, WriteReplacesTheSecretOfTheOneItem)
{
    ASSERT_TRUE(signin::write_shared_record(m_context, RECORD).has_value());
    ASSERT_TRUE(signin::write_shared_record(m_context, OTHER_RECORD).has_value());
    EXPECT_EQ(read_text(), OTHER_RECORD);
    // Reading alone can't prove the replacement, since an old item left beside the new one might
    // go unnoticed.
    EXPECT_EQ(item_count(), 1);
}

TEST_F(VaultTest, DeleteRemovesAndDeletingNothingSucceeds)
{
    ASSERT_TRUE(signin::write_shared_record(m_context, RECORD).has_value());
    ASSERT_TRUE(signin::delete_shared_record(m_context).has_value());
    EXPECT_EQ(read_text(), "<none>");
    EXPECT_EQ(item_count(), 0);
    // Deleting is repeatable: an absent record already is the wanted state.
    EXPECT_TRUE(signin::delete_shared_record(m_context).has_value());
}

TEST_F(VaultTest, NoItemReadsAsNone)
{
    EXPECT_EQ(read_text(), "<none>");
}

TEST_F(VaultTest, UnreadableOrInvalidTextReadsAsNone)
{
    // The write accepts any text, so the judgement falls to the read. The texts are one that isn't
    // JSON, one with v 2 where RECORD has 1, and an empty one.
    for (const std::string text : { "not json", R"({"v":2,"user_id":"u-1","refresh_token":"abcdefghijklmnop","updated_at":1})", "" }) {
        ASSERT_TRUE(signin::write_shared_record(m_context, text).has_value());
        EXPECT_EQ(read_text(), "<none>") << text;
    }
}

TEST_F(VaultTest, SecretThatIsNotUtf8IsAFailure)
{
    // Another client's schema: only the attributes matter to the reader.
    static const SecretSchema peer_schema = { "example.peer.binary", SECRET_SCHEMA_DONT_MATCH_NAME,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "target", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    // The bytes ff and fe never occur in UTF-8. The length 4 counts them and the two braces.
    SecretValue* value = secret_value_new("\xff\xfe{}", 4, "application/octet-stream");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(&peer_schema, SECRET_COLLECTION_DEFAULT, "binary", value,
        nullptr, &error, "service", m_context.service.c_str(), "username", m_context.user.c_str(), "target", "default",
        nullptr);
    // Storing doesn't take over the caller's reference. It is dropped before the assertion, which
    // may leave the test early.
    secret_value_unref(value);
    ASSERT_TRUE(stored) << (error ? error->message : "");
    const auto result = signin::read_shared_record(m_context);
    EXPECT_TRUE(std::holds_alternative<RecordFailed>(result));
}

TEST_F(VaultTest, ReadsWhatAnotherClientStoredWithAllThreeAttributes)
{
    secret_tool_store(attributes(true), RECORD);
    EXPECT_EQ(read_text(), RECORD);
}

TEST_F(VaultTest, ReadsAnItemWithServiceAndUserAloneWhenNoneHasTheTarget)
{
    secret_tool_store(attributes(false), RECORD);
    // The reader falls back to an item without the target when no item has one.
    EXPECT_EQ(read_text(), RECORD);
}

TEST_F(VaultTest, ItemWithTheTargetWinsOverOneWithout)
{
    // The two items hold different records, so the text read back shows which one was chosen.
    secret_tool_store(attributes(false), OTHER_RECORD);
    secret_tool_store(attributes(true), RECORD);
    EXPECT_EQ(read_text(), RECORD);
}

TEST_F(VaultTest, DeleteAlsoRemovesAnotherClientsCopyWithoutTarget)
{
    secret_tool_store(attributes(false), OTHER_RECORD);
    ASSERT_TRUE(signin::write_shared_record(m_context, RECORD).has_value());
    ASSERT_TRUE(signin::delete_shared_record(m_context).has_value());
    // Had the copy without target survived, the reader's fallback would find it and the deleted
    // sign-in would seem to return.
    EXPECT_EQ(read_text(), "<none>");
    EXPECT_EQ(item_count(), 0);
}

TEST_F(VaultTest, AnotherClientFindsWhatWeStored)
{
    ASSERT_TRUE(signin::write_shared_record(m_context, RECORD).has_value());
    EXPECT_EQ(run("secret-tool lookup " + attributes(true)), RECORD);
    // A lookup matches items that carry at least the given attributes, so the shorter list finds
    // the same item.
    EXPECT_EQ(run("secret-tool lookup " + attributes(false)), RECORD);
}

TEST_F(VaultTest, ReplacingKeepsAnotherClientsItemWithTheThreeAttributes)
{
    secret_tool_store(attributes(true), RECORD);
    ASSERT_TRUE(signin::write_shared_record(m_context, OTHER_RECORD).has_value());
    // The write has to take over the peer's item. A second one with the same attributes would
    // leave it open which record a client reads.
    EXPECT_EQ(item_count(), 1);
    EXPECT_EQ(run("secret-tool lookup " + attributes(true)), OTHER_RECORD);
}

TEST_F(VaultTest, OtherServiceNameIsAnotherRecord)
{
    ASSERT_TRUE(signin::write_shared_record(m_context, RECORD).has_value());
    auto other = signin::make_signin_context(m_temp.path());
    // Only the service name changes, so finding nothing here shows that it is part of the item's
    // identity.
    other.service += ".other";
    EXPECT_TRUE(std::holds_alternative<RecordNone>(signin::read_shared_record(other)));
}

TEST_F(VaultTest, LockedCollectionIsAFailureNeverNone)
{
    // Puts an item in place first, so the read below meets one that exists but is locked.
    ASSERT_TRUE(signin::write_shared_record(m_context, RECORD).has_value());
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
        SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects it locked, or -1 on an error, so a positive result rules
    // out both an error and a lock that did nothing.
    ASSERT_GT(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 0);

    // Nobody can answer the unlock prompt here (no display), so it is dismissed.
    EXPECT_TRUE(std::holds_alternative<RecordFailed>(signin::read_shared_record(m_context)));
    EXPECT_FALSE(signin::write_shared_record(m_context, OTHER_RECORD).has_value());
    EXPECT_FALSE(signin::delete_shared_record(m_context).has_value());

    // Finding no item in a locked collection proves nothing either.
    auto absent = m_context;
    absent.service += ".absent";
    EXPECT_TRUE(std::holds_alternative<RecordFailed>(signin::read_shared_record(absent)));
    // In an unlocked collection the same delete succeeds. Here success would claim a removal that
    // nobody could check.
    EXPECT_FALSE(signin::delete_shared_record(absent).has_value());

    // The collection stays locked: this world ends with this program, and this case runs last.
    g_list_free(objects);
    // g_list_free released only the list's links, so the collection still holds the one reference
    // dropped here.
    g_object_unref(collection);
    g_object_unref(service);
}

} // namespace
