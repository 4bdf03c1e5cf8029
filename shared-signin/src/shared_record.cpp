/*
 * Builds, serialises and parses the shared sign-in record. Parsing streams JSON through
 * RecordReader, which takes either an object with named fields or an array of exactly four values
 * in the order v, user_id, refresh_token, updated_at. The reader settles structure, integer kinds
 * and ranges; record_valid then judges the version and the two strings by the same rules that
 * make_shared_record applies. shared_record_json does no validation of its own.
 */
#include "signin/store.hpp"

#include <limits>

namespace signin {

namespace {

bool user_id_ok(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (const char ch : text) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
            || ch == '-' || ch == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool refresh_token_ok(std::string_view text)
{
    return text.size() >= 16 && text.size() <= 4096 && token_chars_ok(text);
}

// updated_at is not judged here: whatever 64-bit value the reader took, negative ones included, is
// accepted.
bool record_valid(const SharedRecord& record)
{
    return record.v == 1 && user_id_ok(record.user_id) && refresh_token_ok(record.refresh_token);
}

// A SAX reader for the stored form. nlohmann's DOM parser keeps the last of two equal keys, so
// the rules on repeated keys and on integer kinds are checked here, while the values stream past.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Whether the four fields were read, each exactly once.
    bool complete() const { return m_failed == false && m_seen == 0b1111 && m_depth == 0 && m_done; }
    const SharedRecord& record() const { return m_record; }

    bool null() override { return scalar(Kind::Other); }
    bool boolean(bool) override { return scalar(Kind::Other); }
    // From parsed text the library reports negative integers here and non-negative ones through
    // number_unsigned. m_integer_is_signed tells scalar() which of the two members holds the
    // current value.
    bool number_integer(number_integer_t value) override
    {
        m_integer = value;
        m_integer_is_signed = true;
        return scalar(Kind::Integer);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        m_unsigned = value;
        m_integer_is_signed = false;
        return scalar(Kind::Integer);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
    bool string(string_t& value) override
    {
        // The pointer is used only during this callback: scalar() copies the string into the
        // record before returning, or ignores it.
        m_string = &value;
        return scalar(Kind::String);
    }
    bool binary(binary_t&) override { return fail(); }

    bool start_object(std::size_t) override
    {
        if (m_depth == 0) {
            if (m_done)
                return fail();
            m_top = Top::Object;
        } else if (!skipping_value()) {
            return fail(); // a nested object where a field's value belongs
        }
        ++m_depth;
        return true;
    }
    bool key(string_t& name) override
    {
        // Keys deeper down belong to a skipped value and must leave m_field alone. In
        // {"x":{"v":2},"v":1} the inner "v" is neither read nor counted as a repeat.
        if (m_depth != 1)
            return true;
        m_field = field_of(name);
        // The sign test comes first because an unknown key has field -1, which must not be used as
        // a shift count. Unknown keys may therefore repeat freely.
        if (m_field >= 0 && (m_seen & (1u << m_field)))
            return fail(); // the same key twice
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0) {
            if (m_done)
                return fail();
            m_top = Top::Array;
            m_index = 0;
        } else if (!skipping_value()) {
            return fail();
        }
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        // Depth 1 here can only be the outer array, since the closing bracket matches the one that
        // opened it.
        if (m_depth == 1 && m_index != 4)
            return fail(); // fewer than four values
        return close();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return fail();
    }

private:
    enum class Kind { Integer, String, Other };
    enum class Top { None, Object, Array };

    static int field_of(std::string_view name)
    {
        if (name == "v")
            return 0;
        if (name == "user_id")
            return 1;
        if (name == "refresh_token")
            return 2;
        if (name == "updated_at")
            return 3;
        return -1;
    }

    // Whether the value now starting belongs to a skipped key or lies deeper inside one.
    bool skipping_value() const { return m_depth > 1 || (m_top == Top::Object && m_field < 0); }

    // Returning false makes sax_parse stop, and the flag keeps complete() false from then on.
    bool fail()
    {
        m_failed = true;
        return false;
    }

    // Shared by objects and arrays. Getting back to depth 0 means that the one top-level value has
    // ended, which complete() requires.
    bool close()
    {
        --m_depth;
        if (m_depth == 0)
            m_done = true;
        else if (m_depth == 1 && m_top == Top::Array)
            ++m_index;
        return true;
    }

    bool scalar(Kind kind)
    {
        if (m_depth == 0)
            return fail(); // the stored form is an object or an array
        // A container is entered below the top level only while a value is being skipped, so
        // scalars at this depth carry nothing for the record.
        if (m_depth > 1)
            return true;
        int field = m_field;
        if (m_top == Top::Array) {
            if (m_index >= 4)
                return fail(); // more than four values
            // Positions in the array equal the numbers that field_of gives: the fourth value has
            // index 3 and becomes updated_at.
            field = static_cast<int>(m_index++);
        }
        if (field < 0)
            return true; // the value of a skipped key
        // One bit for each field; all four together give the 0b1111 that complete() tests, and
        // key() uses the same bits to spot repeats.
        m_seen |= 1u << field;
        switch (field) {
        case 0:
            if (kind != Kind::Integer)
                return fail();
            // The range is checked before narrowing to eight bits. Otherwise 257 would turn into 1
            // and pass record_valid as the accepted version.
            if (m_integer_is_signed ? (m_integer < 0 || m_integer > 255) : m_unsigned > 255)
                return fail();
            m_record.v = static_cast<std::uint8_t>(m_integer_is_signed ? static_cast<std::uint64_t>(m_integer) : m_unsigned);
            return true;
        case 1:
        case 2:
            if (kind != Kind::String)
                return fail();
            (field == 1 ? m_record.user_id : m_record.refresh_token) = *m_string;
            return true;
        default:
            if (kind != Kind::Integer)
                return fail();
            if (m_integer_is_signed) {
                m_record.updated_at = m_integer;
            } else {
                // 9223372036854775808 is one above the signed maximum and is refused here instead
                // of turning negative in the cast.
                if (m_unsigned > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return fail();
                m_record.updated_at = static_cast<std::int64_t>(m_unsigned);
            }
            return true;
        }
    }

    SharedRecord m_record;
    Top m_top = Top::None;
    std::size_t m_depth = 0;
    std::size_t m_index = 0;
    // Number of the field whose key was read last, or -1 for an unknown key. Arrays do not use it.
    int m_field = -1;
    unsigned m_seen = 0;
    bool m_failed = false;
    bool m_done = false;
    std::int64_t m_integer = 0;
    std::uint64_t m_unsigned = 0;
    bool m_integer_is_signed = false;
    string_t* m_string = nullptr;
};

} // namespace

// Empty text passes, so a caller that needs a minimum length must test it separately, as
// refresh_token_ok does.
bool token_chars_ok(std::string_view text)
{
    for (const char ch : text) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
            || std::string_view("+-./=_~").find(ch) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

std::optional<SharedRecord> make_shared_record(std::string_view user_id, std::string_view refresh_token)
{
    if (!user_id_ok(user_id) || !refresh_token_ok(refresh_token))
        return std::nullopt;
    return SharedRecord { 1, std::string(user_id), std::string(refresh_token), now_millis() };
}

std::string shared_record_json(const SharedRecord& record)
{
    // ordered_json keeps insertion order, so the text starts with "v"; the plain json type would
    // sort the keys.
    nlohmann::ordered_json json;
    json["v"] = record.v;
    json["user_id"] = record.user_id;
    json["refresh_token"] = record.refresh_token;
    json["updated_at"] = record.updated_at;
    try {
        // dump() throws when a string is not valid UTF-8. The caller then gets an empty string,
        // which parse_shared_record would reject.
        return json.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

std::optional<SharedRecord> parse_shared_record(std::string_view text)
{
    // The JSON library skips a leading byte-order mark; no other reader of the record does.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    RecordReader reader;
    // The last two arguments make the parser strict, so text after the value is an error, and
    // refuse comments.
    const bool parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, false);
    // complete() is needed beside record_valid, which would not notice a missing updated_at.
    if (!parsed || !reader.complete() || !record_valid(reader.record()))
        return std::nullopt;
    return reader.record();
}

} // namespace signin
