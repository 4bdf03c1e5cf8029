#include "signin/store.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view TOKEN = "abcdefghijklmnop"; // 16 bytes, the shortest valid token

struct ReadCase {
    std::string_view name;
    std::string_view text;
    std::optional<signin::SharedRecord> expected; // none: reads as absent
};

const signin::SharedRecord BASIC { 1, "u1", std::string(TOKEN), 1700000000000 };

signin::SharedRecord with_updated_at(std::int64_t value)
{
    auto record = BASIC;
    record.updated_at = value;
    return record;
}

const ReadCase READ_CASES[] = {
    { "writer_form", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1700000000000})", BASIC },
    { "other_key_order", R"({"updated_at":1700000000000,"refresh_token":"abcdefghijklmnop","user_id":"u1","v":1})", BASIC },
    { "json_white_space", " \n\t{ \"v\" : 1 , \"user_id\" : \"u1\" , \"refresh_token\" : \"abcdefghijklmnop\" , \"updated_at\" : 1700000000000 }\r\n ", BASIC },
    { "extra_keys_skipped", R"({"x":{"v":2,"y":[1,{"user_id":"."}]},"v":1,"user_id":"u1","z":null,"refresh_token":"abcdefghijklmnop","updated_at":1700000000000,"w":[]})", BASIC },
    { "array_form", R"([1,"u1","abcdefghijklmnop",1700000000000])", BASIC },
    { "escapes_decoded", R"({"v":1,"user_id":"\u0075\u0031","refresh_token":"abcdefghijklmno\/","updated_at":1700000000000})",
        signin::SharedRecord { 1, "u1", "abcdefghijklmno/", 1700000000000 } },
    { "escaped_key_name", R"({"v":1,"user\u005fid":"u1","refresh_token":"abcdefghijklmnop","updated_at":1700000000000})", BASIC },
    { "negative_updated_at", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":-5})", with_updated_at(-5) },
    { "largest_updated_at", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":9223372036854775807})", with_updated_at(INT64_MAX) },
    { "smallest_updated_at", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":-9223372036854775808})", with_updated_at(INT64_MIN) },
    { "version_2", R"({"v":2,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "version_0", R"({"v":0,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "version_256", R"({"v":256,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "version_negative", R"({"v":-1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "version_fraction", R"({"v":1.0,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "version_exponent", R"({"v":1e0,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "version_as_string", R"({"v":"1","user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "updated_at_fraction", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1.5})", std::nullopt },
    { "updated_at_exponent", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1e3})", std::nullopt },
    { "updated_at_too_large", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":9223372036854775808})", std::nullopt },
    { "updated_at_too_small", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":-9223372036854775809})", std::nullopt },
    { "updated_at_null", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":null})", std::nullopt },
    { "user_id_65_bytes", R"({"v":1,"user_id":")" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" R"(","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "user_id_64_bytes", R"({"v":1,"user_id":")" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" R"(","refresh_token":"abcdefghijklmnop","updated_at":1})",
        signin::SharedRecord { 1, std::string(64, 'a'), std::string(TOKEN), 1 } },
    { "user_id_with_dot", R"({"v":1,"user_id":"u.1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "user_id_empty", R"({"v":1,"user_id":"","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "user_id_number", R"({"v":1,"user_id":7,"refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "user_id_escaped_nul", R"({"v":1,"user_id":"u\u0000","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "token_15_bytes", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmno","updated_at":1})", std::nullopt },
    { "token_with_space", R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh ijklmnop","updated_at":1})", std::nullopt },
    { "token_all_symbols", R"({"v":1,"user_id":"A-_z9","refresh_token":"+-./=_~+-./=_~Az09","updated_at":1})",
        signin::SharedRecord { 1, "A-_z9", "+-./=_~+-./=_~Az09", 1 } },
    { "token_object", R"({"v":1,"user_id":"u1","refresh_token":{},"updated_at":1})", std::nullopt },
    { "repeated_key", R"({"v":1,"user_id":"u1","user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "repeated_key_same_value_last", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1,"v":1})", std::nullopt },
    { "missing_key", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt },
    { "text_after_object", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1}x)", std::nullopt },
    { "second_value_after_object", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1} {})", std::nullopt },
    { "array_three_values", R"([1,"u1","abcdefghijklmnop"])", std::nullopt },
    { "array_five_values", R"([1,"u1","abcdefghijklmnop",1,2])", std::nullopt },
    { "array_wrong_order", R"(["u1",1,"abcdefghijklmnop",1])", std::nullopt },
    { "array_nested_value", R"([1,"u1","abcdefghijklmnop",[1]])", std::nullopt },
    { "top_level_string", R"("abc")", std::nullopt },
    { "top_level_number", "1", std::nullopt },
    { "empty_text", "", std::nullopt },
    { "white_space_only", "  ", std::nullopt },
    { "byte_order_mark", "\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"abcdefghijklmnop\",\"updated_at\":1}", std::nullopt },
    { "comment", R"({"v":1,/*c*/"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1})", std::nullopt },
    { "truncated", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1)", std::nullopt },
    { "trailing_comma", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1,})", std::nullopt },
    { "invalid_utf8_in_skipped_value", "{\"x\":\"\xff\",\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"abcdefghijklmnop\",\"updated_at\":1}", std::nullopt },
};

class RecordReader : public testing::TestWithParam<ReadCase> { };

TEST_P(RecordReader, ReadsLikeEveryShell)
{
    const auto record = signin::parse_shared_record(GetParam().text);
    ASSERT_EQ(record.has_value(), GetParam().expected.has_value()) << GetParam().text;
    if (record) {
        EXPECT_EQ(*record, *GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(StoredTexts, RecordReader, testing::ValuesIn(READ_CASES),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(SharedRecordJson, WritesCompactFormInDeclaredOrder)
{
    EXPECT_EQ(signin::shared_record_json(BASIC),
        R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1700000000000})");
    EXPECT_EQ(signin::shared_record_json(with_updated_at(-42)),
        R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":-42})");
}

TEST(SharedRecordJson, ReadsBackWhatItWrites)
{
    const auto record = signin::make_shared_record(std::string(64, 'Z'), std::string(4096, '~'));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(signin::parse_shared_record(signin::shared_record_json(*record)), record);
}

TEST(SharedRecordJson, TextThatIsNotUtf8GivesEmptyText)
{
    EXPECT_EQ(signin::shared_record_json(signin::SharedRecord { 1, "\xff", std::string(TOKEN), 0 }), "");
}

struct MakeCase {
    std::string_view name;
    std::string user_id;
    std::string token;
    bool valid;
};

const MakeCase MAKE_CASES[] = {
    { "shortest", "a", std::string(16, 'x'), true },
    { "longest", std::string(64, '9'), std::string(4096, '='), true },
    { "empty_user_id", "", std::string(16, 'x'), false },
    { "user_id_65_bytes", std::string(65, 'a'), std::string(16, 'x'), false },
    { "user_id_not_trimmed", " a", std::string(16, 'x'), false },
    { "user_id_non_ascii", "\xC3\xA9", std::string(16, 'x'), false },
    { "token_15_bytes", "a", std::string(15, 'x'), false },
    { "token_4097_bytes", "a", std::string(4097, 'x'), false },
    { "token_not_trimmed", "a", std::string(16, 'x') + " ", false },
    { "token_with_comma", "a", "abcdefghijklmno,", false },
    { "token_with_quote", "a", "abcdefghijklmno\"", false },
    { "token_with_nul", "a", std::string("abcdefghijklmno\0", 16), false },
};

class MakeRecord : public testing::TestWithParam<MakeCase> { };

TEST_P(MakeRecord, AppliesTheValidityRules)
{
    const auto before = signin::now_millis();
    const auto record = signin::make_shared_record(GetParam().user_id, GetParam().token);
    ASSERT_EQ(record.has_value(), GetParam().valid);
    if (record) {
        EXPECT_EQ(record->v, 1);
        EXPECT_EQ(record->user_id, GetParam().user_id);
        EXPECT_EQ(record->refresh_token, GetParam().token);
        EXPECT_GE(record->updated_at, before);
        EXPECT_LE(record->updated_at, signin::now_millis());
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, MakeRecord, testing::ValuesIn(MAKE_CASES),
    [](const testing::TestParamInfo<MakeCase>& info) { return std::string(info.param.name); });

TEST(TokenChars, AllowsExactlyTheSixtyNineCharacters)
{
    std::string allowed;
    for (int byte = 0; byte < 256; ++byte) {
        if (signin::token_chars_ok(std::string(1, static_cast<char>(byte))))
            allowed += static_cast<char>(byte);
    }
    EXPECT_EQ(allowed, "+-./0123456789=ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~");
}

TEST(VaultNames, AreTheServiceNameAndShared)
{
    const auto [service, user] = signin::vault_names();
    EXPECT_FALSE(service.empty());
    EXPECT_EQ(user, "shared");
}

} // namespace
