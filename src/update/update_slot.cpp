#include "update/update_slot.hpp"

#include <unistd.h>

#include <array>
#include <cmath>

namespace shell {

std::optional<UpdateSlot::Guard> UpdateSlot::lock()
{
    std::unique_lock lock(m_mutex);
    if (m_broken)
        return std::nullopt;
    return Guard(*this, std::move(lock));
}

namespace {

bool is_name_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_';
}

std::string ascii_lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

constexpr std::array<signed char, 256> make_base64_table()
{
    std::array<signed char, 256> t {};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<signed char>(i);
        t['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<signed char>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    return t;
}
constexpr auto kBase64 = make_base64_table();

} // namespace

std::expected<std::string, std::string> sanitize_installer_name(std::string_view filename)
{
    if (auto pos = filename.find_last_of("/\\"); pos != std::string_view::npos)
        filename.remove_prefix(pos + 1);
    std::string name;
    for (unsigned char c : filename)
        if (is_name_char(c))
            name.push_back(static_cast<char>(c));
    auto first = name.find_first_not_of('.');
    if (first == std::string::npos)
        name.clear();
    else
        name = name.substr(first, name.find_last_not_of('.') - first + 1);
    if (name.empty() || name.size() > 128)
        return std::unexpected("bad installer name");
    if (installer_kind(name) == InstallerKind::Other)
        return std::unexpected("unsupported installer kind");
    return name;
}

InstallerKind installer_kind(std::string_view name)
{
    auto lower = ascii_lower(name);
    auto ends = [&](std::string_view suffix) { return lower.ends_with(suffix); };
    if (ends(".exe"))
        return InstallerKind::Exe;
    if (ends(".msi"))
        return InstallerKind::Msi;
    if (ends(".appimage"))
        return InstallerKind::AppImage;
    if (ends(".deb"))
        return InstallerKind::Deb;
    return InstallerKind::Other;
}

std::expected<std::vector<unsigned char>, std::string> decode_base64_lenient(std::string_view data)
{
    // Room for every symbol; the output is cut to what was written at the end.
    std::vector<unsigned char> out(data.size() / 4 * 3 + 3);
    unsigned char* o = out.data();
    auto at = reinterpret_cast<const unsigned char*>(data.data());
    const auto end = at + data.size();
    std::uint32_t acc = 0;
    int symbols = 0;
    while (at != end) {
        // Whole groups of four symbols, the bulk of any chunk, go at once. Any other byte
        // (white space, '=', a stray character) has a negative entry and takes the path below.
        if (symbols == 0) {
            while (end - at >= 4) {
                const int a = kBase64[at[0]], b = kBase64[at[1]], c = kBase64[at[2]], d = kBase64[at[3]];
                if ((a | b | c | d) < 0)
                    break;
                const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
                o[0] = static_cast<unsigned char>(group >> 16);
                o[1] = static_cast<unsigned char>(group >> 8);
                o[2] = static_cast<unsigned char>(group);
                o += 3;
                at += 4;
            }
            if (at == end)
                break;
        }
        const unsigned char c = *at++;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        if (c == '=')
            break;
        const auto v = kBase64[c];
        if (v < 0)
            return std::unexpected("bad base64");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        if (++symbols == 4) {
            o[0] = static_cast<unsigned char>(acc >> 16);
            o[1] = static_cast<unsigned char>(acc >> 8);
            o[2] = static_cast<unsigned char>(acc);
            o += 3;
            acc = 0;
            symbols = 0;
        }
    }
    // A last group of two or three symbols carries one or two bytes; the bits left over are
    // dropped, and a single symbol carries none.
    if (symbols == 2) {
        *o++ = static_cast<unsigned char>(acc >> 4);
    } else if (symbols == 3) {
        *o++ = static_cast<unsigned char>(acc >> 10);
        *o++ = static_cast<unsigned char>(acc >> 2);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total)
{
    if (total == 0)
        return -1;
    double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    if (p > 100.0)
        p = 100.0;
    return static_cast<std::int32_t>(p);
}

framework::Json progress_payload(const UpdateProgress& p)
{
    framework::Json payload = framework::Json::object();
    payload["received"] = p.received;
    payload["total"] = p.total;
    payload["percent"] = p.percent;
    return payload;
}

} // namespace shell
