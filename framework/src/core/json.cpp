// The JSON edge: nlohmann's exceptions stop here and become Results.
#include "framework/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace framework {

namespace {

// A reader for the object and array texts that pages send as command arguments. nlohmann's lexer
// takes a string byte by byte, which makes a megabyte argument (an update chunk) cost
// milliseconds; this one copies plain runs of a string at once. It reads only what it can read
// exactly as nlohmann does and gives up on anything else (a \u escape, a fraction or exponent,
// -0, a long integer, deep nesting, any error), so that nlohmann reads that text again: values,
// number kinds and error texts all stay nlohmann's.
class FastReader {
public:
    explicit FastReader(std::string_view text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    std::optional<Json> document()
    {
        skip_space();
        if (m_at == m_end || (*m_at != '{' && *m_at != '['))
            return std::nullopt;
        Json value;
        if (!read_value(value, 0))
            return std::nullopt;
        skip_space();
        if (m_at != m_end)
            return std::nullopt;
        return value;
    }

private:
    // Beyond this nlohmann (which keeps its own stack) reads the text, so a deep text cannot
    // exhaust the thread's stack here.
    static constexpr int kMaxDepth = 128;

    void skip_space()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool read_value(Json& out, int depth)
    {
        skip_space();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
            return read_object(out, depth + 1);
        case '[':
            return read_array(out, depth + 1);
        case '"': {
            std::string text;
            if (!read_string(text))
                return false;
            out = std::move(text);
            return true;
        }
        case 't':
            return read_literal("true", Json(true), out);
        case 'f':
            return read_literal("false", Json(false), out);
        case 'n':
            return read_literal("null", Json(nullptr), out);
        default:
            return read_integer(out);
        }
    }

    bool read_object(Json& out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        ++m_at;
        out = Json::object();
        skip_space();
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            skip_space();
            if (m_at == m_end || *m_at != '"')
                return false;
            std::string key;
            if (!read_string(key))
                return false;
            skip_space();
            if (m_at == m_end || *m_at != ':')
                return false;
            ++m_at;
            Json value;
            if (!read_value(value, depth))
                return false;
            // As in nlohmann, a repeated key keeps its first place and takes the last value.
            out[std::move(key)] = std::move(value);
            skip_space();
            if (m_at == m_end)
                return false;
            if (*m_at == ',') {
                ++m_at;
                continue;
            }
            if (*m_at != '}')
                return false;
            ++m_at;
            return true;
        }
    }

    bool read_array(Json& out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        ++m_at;
        out = Json::array();
        skip_space();
        if (m_at != m_end && *m_at == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            Json value;
            if (!read_value(value, depth))
                return false;
            out.push_back(std::move(value));
            skip_space();
            if (m_at == m_end)
                return false;
            if (*m_at == ',') {
                ++m_at;
                continue;
            }
            if (*m_at != ']')
                return false;
            ++m_at;
            return true;
        }
    }

    bool read_literal(std::string_view word, Json value, Json& out)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        out = std::move(value);
        return true;
    }

    // Integers of up to 18 digits, which fit either kind: unsigned without a sign, signed with
    // one, as nlohmann gives them.
    bool read_integer(Json& out)
    {
        const bool negative = *m_at == '-';
        const char* digits = negative ? m_at + 1 : m_at;
        const char* p = digits;
        std::uint64_t value = 0;
        while (p != m_end && *p >= '0' && *p <= '9' && p - digits < 19) {
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        const auto count = p - digits;
        if (count == 0 || count > 18 || (*digits == '0' && (count > 1 || negative)))
            return false;
        if (p != m_end && (*p == '.' || *p == 'e' || *p == 'E'))
            return false;
        m_at = p;
        if (negative)
            out = -static_cast<std::int64_t>(value);
        else
            out = value;
        return true;
    }

    // The length of the UTF-8 sequence at `p` that nlohmann accepts (RFC 3629), or 0.
    std::size_t utf8_length(const char* p) const
    {
        auto byte = [&](std::size_t i) -> unsigned {
            return p + i < m_end ? static_cast<unsigned char>(p[i]) : 0u;
        };
        auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
        const unsigned b0 = byte(0);
        if (in(b0, 0xC2, 0xDF))
            return in(byte(1), 0x80, 0xBF) ? 2 : 0;
        if (in(b0, 0xE0, 0xEF)) {
            const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
            return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
        }
        if (in(b0, 0xF0, 0xF4)) {
            const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
            return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }

    bool read_string(std::string& out)
    {
        ++m_at; // the opening quote
        for (;;) {
            const char* run = m_at;
            while (m_at != m_end) {
                const auto c = static_cast<unsigned char>(*m_at);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++m_at;
            }
            out.append(run, m_at);
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (m_end - m_at < 2)
                    return false;
                char unescaped;
                switch (m_at[1]) {
                case '"': unescaped = '"'; break;
                case '\\': unescaped = '\\'; break;
                case '/': unescaped = '/'; break;
                case 'b': unescaped = '\b'; break;
                case 'f': unescaped = '\f'; break;
                case 'n': unescaped = '\n'; break;
                case 'r': unescaped = '\r'; break;
                case 't': unescaped = '\t'; break;
                default: return false; // \u and anything unknown: nlohmann's
                }
                out.push_back(unescaped);
                m_at += 2;
                continue;
            }
            const std::size_t length = utf8_length(m_at);
            if (length == 0)
                return false;
            out.append(m_at, length);
            m_at += length;
        }
    }

    const char* m_at;
    const char* m_end;
};

} // namespace

Result<Json> parse_json(std::string_view text)
{
    if (auto fast = FastReader(text).document())
        return std::move(*fast);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the tag helps
        // nobody reading an error text, the position and the reason do.
        std::string_view message = e.what();
        if (message.starts_with('[')) {
            if (auto close = message.find("] "); close != std::string_view::npos)
                message.remove_prefix(close + 2);
        }
        return fail(std::string(message));
    }
}

std::string to_compact_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace framework
