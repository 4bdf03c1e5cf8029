// The URL parser against the Web Platform Tests URL data, plus the behaviours the shell relies on.

#include "framework/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using framework::PercentEncodeSet;
using framework::Url;

struct WptCase {
    std::size_t index = 0;
    std::string input;
    std::optional<std::string> base;
    bool failure = false;
    std::optional<std::string> origin;
    std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
    std::string load_error; // set when the data could not be read, so the failure is visible
};

// Keeps gtest from dumping the bytes of a case when one fails.
void PrintTo(const WptCase& c, std::ostream* out)
{
    *out << "#" << c.index << " input \"" << c.input << "\" base " << (c.base ? "\"" + *c.base + "\"" : "null");
}

std::vector<WptCase> load_wpt_cases()
{
    const std::string path = LORVANE_TESTDATA_DIR "/wpt/urltestdata.json";
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json data = nlohmann::json::parse(text.str(), nullptr, false);
    if (!file || data.is_discarded() || !data.is_array()) {
        WptCase broken;
        broken.load_error = "cannot read " + path;
        return { broken };
    }
    std::vector<WptCase> cases;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const nlohmann::json& item = data[i];
        if (!item.is_object())
            continue; // comments
        WptCase c;
        c.index = i;
        c.input = item.at("input").get<std::string>();
        if (item.contains("base") && !item.at("base").is_null())
            c.base = item.at("base").get<std::string>();
        c.failure = item.value("failure", false);
        if (!c.failure) {
            if (item.contains("origin"))
                c.origin = item.at("origin").get<std::string>();
            c.href = item.at("href").get<std::string>();
            c.protocol = item.at("protocol").get<std::string>();
            c.username = item.at("username").get<std::string>();
            c.password = item.at("password").get<std::string>();
            c.host = item.at("host").get<std::string>();
            c.hostname = item.at("hostname").get<std::string>();
            c.port = item.at("port").get<std::string>();
            c.pathname = item.at("pathname").get<std::string>();
            c.search = item.at("search").get<std::string>();
            c.hash = item.at("hash").get<std::string>();
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string case_name(const testing::TestParamInfo<WptCase>& info)
{
    std::string name = "i" + std::to_string(info.param.index) + "_";
    for (const char c : info.param.input) {
        if (name.size() >= 48)
            break;
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
            name.push_back(c);
    }
    return name;
}

// The fields of the URL API as the data states them.
struct Fields {
    std::string href, origin, protocol, username, password, host, hostname, port, pathname, search, hash;
    bool operator==(const Fields&) const = default;
};

Fields fields_of(const Url& url)
{
    Fields f;
    f.href = url.href();
    f.origin = url.origin();
    f.protocol = std::string(url.scheme()) + ":";
    f.username = url.username();
    f.password = url.password();
    f.hostname = url.host().value_or("");
    f.port = url.port() ? std::to_string(*url.port()) : "";
    f.host = f.port.empty() ? f.hostname : f.hostname + ":" + f.port;
    f.pathname = url.path();
    const auto query = url.query().value_or("");
    f.search = query.empty() ? "" : "?" + std::string(query);
    const auto fragment = url.fragment().value_or("");
    f.hash = fragment.empty() ? "" : "#" + std::string(fragment);
    return f;
}

Fields expected_fields(const WptCase& c, const Url& actual)
{
    // The data omits the origin for some cases; compare what we computed there.
    return { c.href, c.origin.value_or(actual.origin()), c.protocol, c.username, c.password, c.host, c.hostname, c.port,
             c.pathname, c.search, c.hash };
}

framework::Result<Url> parse_case(const WptCase& c)
{
    if (c.base)
        return Url::parse(c.input, *c.base);
    return Url::parse(c.input);
}

class WptUrlTest : public testing::TestWithParam<WptCase> { };

TEST_P(WptUrlTest, MatchesExpectation)
{
    const WptCase& c = GetParam();
    ASSERT_TRUE(c.load_error.empty()) << c.load_error;
    const auto result = parse_case(c);
    if (c.failure) {
        EXPECT_FALSE(result.has_value()) << "parsed as " << result->href();
        if (!result) {
            EXPECT_EQ(result.error().message, "invalid URL");
        }
        return;
    }
    ASSERT_TRUE(result.has_value()) << "failed: " << result.error().message;
    const Fields actual = fields_of(*result);
    const Fields expected = expected_fields(c, *result);
    EXPECT_EQ(actual.href, expected.href);
    EXPECT_EQ(actual.origin, expected.origin);
    EXPECT_EQ(actual.protocol, expected.protocol);
    EXPECT_EQ(actual.username, expected.username);
    EXPECT_EQ(actual.password, expected.password);
    EXPECT_EQ(actual.host, expected.host);
    EXPECT_EQ(actual.hostname, expected.hostname);
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.pathname, expected.pathname);
    EXPECT_EQ(actual.search, expected.search);
    EXPECT_EQ(actual.hash, expected.hash);

    // Serializing and parsing again gives the same URL: the serialization is the URL.
    const auto again = Url::parse(result->href());
    ASSERT_TRUE(again.has_value()) << result->href();
    EXPECT_EQ(fields_of(*again), actual);
}

INSTANTIATE_TEST_SUITE_P(Wpt, WptUrlTest, testing::ValuesIn(load_wpt_cases()), case_name);

// Hosts of special URLs through domain to ASCII (UTS #46, nontransitional, bidi and joiner rules,
// no hyphen or DNS-length checks), one row per kind of name, with the ASCII host or failure.
struct HostCase {
    std::string_view name;
    std::string host; // as written in "https://<host>/"
    std::optional<std::string> ascii; // none: the URL does not parse
};

const std::string label63(63, 'a');
const std::string label64(64, 'a');
// Four 63-octet labels and their dots make 256 octets before the last label.
const std::string labels256 = label63 + "." + label63 + "." + label63 + "." + label63 + ".";

const HostCase host_cases[] = {
    // Symbols and punctuation valid in UTS #46 that IDNA2008 leaves out.
    { "HotBeverage", "\u2615", "xn--53h" },
    { "InvertedExclamation", "\u00a1.example", "xn--7a.example" },
    { "NewTaiLueThamDigitOne", "\u19da", "xn--pkf" },
    { "HotBeveragePunycode", "xn--53h", "xn--53h" },
    { "InvertedExclamationPunycodeUpperCase", "XN--7A.example", "xn--7a.example" },
    // No DNS length limits: a 64-octet label, also on the path through UTS #46 processing, and a
    // name over 253 octets.
    { "Label64Octets", label64 + ".example", label64 + ".example" },
    { "Label64OctetsBesidePunycode", label64 + ".xn--53h", label64 + ".xn--53h" },
    { "LabelOver63OctetsEncoded", "\u00fc" + label63, "xn--" + label63 + "-0qg" },
    { "LabelOver63OctetsPunycode", "xn--" + label63 + "-0qg", "xn--" + label63 + "-0qg" },
    { "NameOver253Octets", labels256 + "\u2615", labels256 + "xn--53h" },
    // No hyphen checks: hyphens in the third and fourth positions of a non-ASCII label.
    { "HyphensThirdAndFourth", "ab--\u00fc", "xn--ab---3ra" },
    // The bidi rule: in a name with a right-to-left label, a label must not start with a digit.
    { "RightToLeftLabel", "\u05d0.example", "xn--4db.example" },
    { "BidiRuleBroken", "0\u00e0.\u05d0", std::nullopt },
    { "BidiRuleBrokenPunycode", "xn--0-sfa.xn--4db", std::nullopt },
    // The joiner rules: ZWNJ after a virama is allowed, ZWJ between two letters is not.
    { "ZwnjAfterVirama", "a\u094d\u200cb", "xn--ab-fsf604u" },
    { "ZwjBetweenLetters", "a\u200db", std::nullopt },
    { "ZwjBetweenLettersPunycode", "xn--ab-m1t", std::nullopt },
    // Nontransitional: sharp s stays. Capital sharp s maps as the engine's ICU maps it: to "ss"
    // with the tables of ICU 72 (later UTS #46 tables map it to sharp s).
    { "SharpS", "fa\u00df.example", "xn--fa-hia.example" },
    { "CapitalSharpS", "\u1e9e", "ss" },
    // With hyphen checks off, a decoded label must still not begin with "xn--" ("xn--\u00fc").
    { "PunycodeOfAcePrefix", "xn--xn---3ra", std::nullopt },
    // A Punycode label that decodes to ASCII only is not a valid encoding.
    { "PunycodeOfAsciiOnly", "xn--abc-", std::nullopt },
};

void PrintTo(const HostCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostTest : public testing::TestWithParam<HostCase> { };

TEST_P(HostTest, DomainToAscii)
{
    const HostCase& c = GetParam();
    const auto url = Url::parse("https://" + c.host + "/");
    if (!c.ascii) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->host(), *c.ascii);
    EXPECT_EQ(url->href(), "https://" + *c.ascii + "/");
}

INSTANTIATE_TEST_SUITE_P(Host, HostTest, testing::ValuesIn(host_cases),
                         [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// What the shell relies on, each as a parse and the parts it reads.
struct ShellCase {
    std::string_view name;
    std::string_view input;
    std::string_view href;
    std::optional<std::string_view> host;
    std::optional<std::uint16_t> port;
    std::string_view path;
};

const ShellCase shell_cases[] = {
    { "HostLowerCased", "https://WWW.Kovra.Example:443/a", "https://www.kovra.example/a", "www.kovra.example",
      std::nullopt, "/a" },
    { "NonDefaultPortKept", "https://www.kovra.example:8443/", "https://www.kovra.example:8443/", "www.kovra.example",
      8443, "/" },
    { "BackslashIsSlashInSpecial", "https:\\\\www.kovra.example\\a\\b", "https://www.kovra.example/a/b",
      "www.kovra.example", std::nullopt, "/a/b" },
    { "BackslashKeptInNonSpecial", "kovra://host/a\\b", "kovra://host/a\\b", "host", std::nullopt, "/a\\b" },
    { "DotSegmentsResolved", "https://www.kovra.example/a/./b/../c", "https://www.kovra.example/a/c",
      "www.kovra.example", std::nullopt, "/a/c" },
    { "EncodedDotSegments", "https://www.kovra.example/a/%2E%2e/c", "https://www.kovra.example/c",
      "www.kovra.example", std::nullopt, "/c" },
    { "IdnToPunycode", "https://Bücher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example",
      std::nullopt, "/" },
    { "PercentEncodedHostDecoded", "https://%77ww.kovra.example/", "https://www.kovra.example/", "www.kovra.example",
      std::nullopt, "/" },
    { "Ipv4NumberForms", "http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", std::nullopt, "/" },
    { "Ipv6Compressed", "http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/", "[::1]", 8080, "/" },
    { "FileDriveLetter", "file:c|/x", "file:///c:/x", "", std::nullopt, "/c:/x" },
    { "OpaquePath", "mailto:Someone@Example.com", "mailto:Someone@Example.com", std::nullopt, std::nullopt,
      "Someone@Example.com" },
    { "InvalidUtf8Replaced", "https://h/\xff\xc3", "https://h/%EF%BF%BD%EF%BF%BD", "h", std::nullopt,
      "/%EF%BF%BD%EF%BF%BD" },
};

class ShellUrlTest : public testing::TestWithParam<ShellCase> { };

TEST_P(ShellUrlTest, Parses)
{
    const ShellCase& c = GetParam();
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellUrlTest, testing::ValuesIn(shell_cases),
                         [](const testing::TestParamInfo<ShellCase>& info) { return std::string(info.param.name); });

struct FailureCase {
    std::string_view name;
    std::string_view input;
};

const FailureCase failure_cases[] = {
    { "Empty", "" },
    { "RelativeWithoutBase", "/a/b" },
    { "SpecialWithoutHost", "https://" },
    { "PortTooLarge", "https://h:65536/" },
    { "PortNotDigits", "https://h:8o/" },
    { "ForbiddenHostCodePoint", "https://a<b/" },
    { "PercentEncodedForbidden", "https://a%2fb/" },
    { "Ipv4Overflow", "http://4294967296/" },
    { "Ipv6Unclosed", "http://[::1/" },
    { "InvalidPunycode", "http://xn--a/" },
    { "InvalidUtf8InHost", "https://a\xff.example/" },
    { "NulInHost", std::string_view("https://a\0b/", 12) },
};

class UrlFailureTest : public testing::TestWithParam<FailureCase> { };

TEST_P(UrlFailureTest, FailsWithInvalidUrl)
{
    const auto url = Url::parse(GetParam().input);
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error().message, "invalid URL");
}

INSTANTIATE_TEST_SUITE_P(Url, UrlFailureTest, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(Url, ParsesAgainstABaseUrl)
{
    const auto base = Url::parse("https://www.kovra.example/games/list?x=1#top");
    ASSERT_TRUE(base.has_value());
    const auto url = Url::parse("../help?q", &*base);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://www.kovra.example/help?q");
    const auto fragment_only = Url::parse("#end", &*base);
    ASSERT_TRUE(fragment_only.has_value());
    EXPECT_EQ(fragment_only->href(), "https://www.kovra.example/games/list?x=1#end");
}

TEST(Url, BadBaseTextFails)
{
    const auto url = Url::parse("a", "not a url");
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error().message, "invalid URL");
}

TEST(Url, CredentialsAndOrigin)
{
    const auto url = Url::parse("https://us%20er:p@ss@www.kovra.example:8443/");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->username(), "us%20er");
    EXPECT_EQ(url->password(), "p%40ss");
    EXPECT_EQ(url->origin(), "https://www.kovra.example:8443");
    EXPECT_EQ(Url::parse("blob:https://a.example:443/x")->origin(), "https://a.example");
    EXPECT_EQ(Url::parse("blob:ftp://a.example/x")->origin(), "null");
    EXPECT_EQ(Url::parse("file:///etc/hosts")->origin(), "null");
}

TEST(UrlSetQuery, ReplacesEncodesAndRemoves)
{
    auto url = Url::parse("https://www.kovra.example/p?old#frag");
    ASSERT_TRUE(url.has_value());
    url->set_query("a=1 2&b='\"#<>\t");
    EXPECT_EQ(url->href(), "https://www.kovra.example/p?a=1%202&b=%27%22%23%3C%3E#frag");
    EXPECT_EQ(url->query(), "a=1%202&b=%27%22%23%3C%3E");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->path(), "/p");

    url->set_query("");
    EXPECT_EQ(url->href(), "https://www.kovra.example/p?#frag");
    EXPECT_EQ(url->query(), "");

    url->set_query(std::nullopt);
    EXPECT_EQ(url->href(), "https://www.kovra.example/p#frag");
    EXPECT_EQ(url->query(), std::nullopt);

    // Non-special schemes keep the apostrophe, as their query set has it unencoded.
    auto other = Url::parse("kovra:opaque");
    ASSERT_TRUE(other.has_value());
    other->set_query("it's é");
    EXPECT_EQ(other->href(), "kovra:opaque?it's%20%C3%A9");
    EXPECT_EQ(other->path(), "opaque");
}

struct EncodeCase {
    std::string_view name;
    PercentEncodeSet set;
    std::string_view input;
    std::string_view expected;
};

const EncodeCase encode_cases[] = {
    { "C0ControlKeepsPrintable", PercentEncodeSet::C0Control, "a b\x01\x7f/é", "a b%01%7F/%C3%A9" },
    { "Fragment", PercentEncodeSet::Fragment, " \"<>`#?", "%20%22%3C%3E%60#?" },
    { "Query", PercentEncodeSet::Query, " \"#<>'`", "%20%22%23%3C%3E'`" },
    { "SpecialQuery", PercentEncodeSet::SpecialQuery, " \"#<>'`", "%20%22%23%3C%3E%27`" },
    { "Path", PercentEncodeSet::Path, "?^`{}/", "%3F%5E%60%7B%7D/" },
    { "Userinfo", PercentEncodeSet::Userinfo, "/:;=@[\\]|$", "%2F%3A%3B%3D%40%5B%5C%5D%7C$" },
    { "Component", PercentEncodeSet::Component, "$%&+,!~", "%24%25%26%2B%2C!~" },
    { "FormUrlencoded", PercentEncodeSet::FormUrlencoded, "!'()~ *-._aZ9", "%21%27%28%29%7E%20*-._aZ9" },
    { "InvalidUtf8BecomesReplacement", PercentEncodeSet::Component, "a\xff\xe2\x82", "a%EF%BF%BD%EF%BF%BD" },
    { "FourByteCodePoint", PercentEncodeSet::Path, "\xf0\x9f\x98\x80", "%F0%9F%98%80" },
};

class PercentEncodeTest : public testing::TestWithParam<EncodeCase> { };

TEST_P(PercentEncodeTest, Encodes)
{
    EXPECT_EQ(framework::percent_encode(GetParam().input, GetParam().set), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Url, PercentEncodeTest, testing::ValuesIn(encode_cases),
                         [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// Mutated inputs of the data must never crash (the sanitizer build checks for UB too), and
// whatever parses must serialize to a fixed point.
TEST(UrlRobustness, MutatedInputsParseOrFailCleanly)
{
    const std::vector<WptCase> cases = load_wpt_cases();
    ASSERT_TRUE(cases.front().load_error.empty());
    std::mt19937 random(20240611);
    constexpr std::string_view alphabet = "/\\:@[]%.?#0x9aZ \t\xff\xc3\xa9\xe2\x80\x8d\xf0";
    for (int round = 0; round < 4000; ++round) {
        std::string input = cases[random() % cases.size()].input;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            switch (random() % 3) {
            case 0:
                input.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            case 1:
                if (at < input.size())
                    input.erase(at, 1);
                break;
            default:
                if (at < input.size())
                    input[at] = static_cast<char>(random() % 256);
                break;
            }
        }
        const auto base = Url::parse("http://example.org/foo/bar?q#f");
        const auto url = Url::parse(input, &*base);
        if (!url)
            continue;
        const auto again = Url::parse(url->href());
        ASSERT_TRUE(again.has_value()) << "input: " << input << " href: " << url->href();
        EXPECT_EQ(again->href(), url->href()) << "input: " << input;
        (void)url->origin();
    }
}

} // namespace
