// The argument readers of a command call, with the framework's exact argument-error texts.
#include "framework/invoke.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace framework {
namespace {

// Runs the argument readers over one table of calls and compares each result, as text, with an
// expected string. A row's arguments become an Invoke, read picks the reader by Kind, and outcome
// flattens its typed result into a success flag and a text, so that a single test body serves
// seven readers. The same text rows are then replayed through the view reader. The remaining tests
// cover the address a call carries and the rule that a Resolver sends exactly one reply: the first
// answer, or a rejection when it is dropped without one. For these, a recording sink shared with
// the Resolver outlives it and is inspected afterwards.
enum class Kind { Text, OptText, F64, F32, U64, RequiredF64, TextList };

struct ArgCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string_view name;
    Kind kind;
    std::string_view args; // JSON text of the arguments, or "<bytes>" for a byte payload
    std::string_view key;
    // Success and failure share this column, so it has to be read together with ok: a text reader
    // may rightly return a string that looks like an error.
    std::string_view expected; // the value read ("<none>" for none), or the error text
    bool ok;
};

// Any args other than the marker must be valid JSON, since the parse result is unwrapped
// unchecked. The marker cannot clash with a real case because "<bytes>" is not JSON. The command
// name is fixed here, which is why the expected errors all name tts_speak.
Invoke make_call(std::string_view args)
{
    std::variant<Json, BytePayload> body;
    if (args == "<bytes>")
        body = BytePayload { 1, 2, 3 };
    else
        body = parse_json(args).value();
    // The Resolver has no sink, so these calls can be dropped unanswered without a reply having to
    // be collected.
    return Invoke("tts_speak", std::move(body), "https://www.kovra.example/", nullptr,
                  Resolver());
}

// std::to_chars without a precision writes the shortest text that reads back as the same value,
// independent of locale: 2.0 gives "2", 640.5 gives "640.5" and 1e300 gives "1e+300". The expected
// column relies on these forms.
template <class T>
std::string show(const T& value)
{
    // Ample room: the longest unsigned 64-bit value takes 20 digits and the shortest form of a
    // double at most 24 characters.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // A failed conversion yields an empty string, which no numeric row expects, so it shows up as
    // a mismatch.
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// Overload resolution prefers this one for optionals as the more specialised template; the
// contained number then goes to the overload above.
template <class T>
std::string show(const std::optional<T>& value)
{
    if (!value)
        return "<none>";
    // The branch must be settled at compile time, because std::to_chars has no overload for
    // strings and the other branch would not compile for them.
    if constexpr (std::is_same_v<T, std::string>)
        return *value;
    else
        return show(*value);
}

// Erases the reader's result type so that rows of different kinds can be compared by the same two
// expectations.
template <class T>
std::pair<bool, std::string> outcome(const Result<T>& r)
{
    if (!r)
        return { false, r.error().message };
    if constexpr (std::is_same_v<T, std::string>) {
        return { true, *r };
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        // Brackets keep item borders and empty items visible: ["a","b c",""] becomes "[a][b c][]",
        // while an empty list becomes "" and a list holding one empty string would become "[]".
        std::string joined;
        for (const auto& item : *r)
            joined += "[" + item + "]";
        return { true, joined };
    } else
        return { true, show(*r) };
}

std::pair<bool, std::string> read(Kind kind, const Invoke& call, std::string_view key)
{
    // There is no default label, so compilers that check enum switches can point out a new Kind
    // that has no reader here.
    switch (kind) {
    case Kind::Text:
        return outcome(arg_text(call, key));
    case Kind::OptText:
        return outcome(arg_opt_text(call, key));
    case Kind::F64:
        return outcome(arg_opt_f64(call, key));
    case Kind::F32:
        return outcome(arg_opt_f32(call, key));
    case Kind::U64:
        return outcome(arg_opt_u64(call, key));
    case Kind::RequiredF64:
        return outcome(arg_f64(call, key));
    case Kind::TextList:
        return outcome(arg_text_list(call, key));
    }
    // Reached only if kind holds a value outside the enumerators; the function still has to return
    // something on that path.
    return { false, "unreachable" };
}

class ArgsTest : public testing::TestWithParam<ArgCase> { };

TEST_P(ArgsTest, ReadsOrRefuses)
{
    const auto& c = GetParam();
    auto call = make_call(c.args);
    auto [ok, text] = read(c.kind, call, c.key);
    // Both checks are non-fatal, so a failing row reports its flag and its text together.
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(text, c.expected);
}

// The two literals are joined by the compiler; the space that ends the first one separates "value"
// from "for".
constexpr std::string_view bytes_error = "invalid args `rate` for command `tts_speak`: command tts_speak expected a value "
                                         "for key rate but the IPC call used a bytes payload";

constexpr ArgCase arg_cases[] = {
    // text
    { "text_present", Kind::Text, R"({"text":"hello"})", "text", "hello", true },
    { "text_empty_string", Kind::Text, R"({"text":""})", "text", "", true },
    { "text_missing", Kind::Text, R"({"lang":"en"})", "text", "invalid args `text` for command `tts_speak`: missing required key text", false },
    { "text_null", Kind::Text, R"({"text":null})", "text", "invalid args `text` for command `tts_speak`: invalid type: null, expected a string", false },
    { "text_number", Kind::Text, R"({"text":5})", "text", "invalid args `text` for command `tts_speak`: invalid type: integer `5`, expected a string", false },
    { "text_array", Kind::Text, R"({"text":["a"]})", "text", "invalid args `text` for command `tts_speak`: invalid type: sequence, expected a string", false },
    { "text_null_arguments", Kind::Text, "null", "text", "invalid args `text` for command `tts_speak`: missing required key text", false },
    { "text_arguments_not_object", Kind::Text, "[1]", "text", "invalid args `text` for command `tts_speak`: invalid type: sequence, expected a map", false },
    { "text_bytes_payload", Kind::Text, "<bytes>", "text", "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key text but the IPC call used a bytes payload", false },
    // optional text
    { "opt_text_present", Kind::OptText, R"({"lang":"fa-IR"})", "lang", "fa-IR", true },
    { "opt_text_absent", Kind::OptText, R"({})", "lang", "<none>", true },
    { "opt_text_null", Kind::OptText, R"({"lang":null})", "lang", "<none>", true },
    { "opt_text_bool", Kind::OptText, R"({"lang":true})", "lang", "invalid args `lang` for command `tts_speak`: invalid type: boolean `true`, expected a string", false },
    // optional number, double
    { "f64_integer", Kind::F64, R"({"width":2})", "width", "2", true },
    { "f64_fraction", Kind::F64, R"({"width":640.5})", "width", "640.5", true },
    { "f64_negative", Kind::F64, R"({"width":-3})", "width", "-3", true },
    { "f64_huge", Kind::F64, R"({"width":1e300})", "width", "1e+300", true },
    { "f64_absent", Kind::F64, R"({})", "width", "<none>", true },
    { "f64_null", Kind::F64, R"({"width":null})", "width", "<none>", true },
    { "f64_string", Kind::F64, R"({"width":"640"})", "width", "invalid args `width` for command `tts_speak`: invalid type: string \"640\", expected f64", false },
    { "f64_object", Kind::F64, R"({"width":{}})", "width", "invalid args `width` for command `tts_speak`: invalid type: map, expected f64", false },
    // optional number, single precision ("rate")
    { "f32_integer_is_float", Kind::F32, R"({"rate":2})", "rate", "2", true },
    { "f32_fraction", Kind::F32, R"({"rate":1.25})", "rate", "1.25", true },
    { "f32_absent", Kind::F32, R"({"text":"x"})", "rate", "<none>", true },
    { "f32_null", Kind::F32, R"({"rate":null})", "rate", "<none>", true },
    { "f32_string", Kind::F32, R"({"rate":"x"})", "rate", "invalid args `rate` for command `tts_speak`: invalid type: string \"x\", expected f32", false },
    { "f32_out_of_range", Kind::F32, R"({"rate":1e300})", "rate", "invalid args `rate` for command `tts_speak`: invalid value: floating point `1e+300`, expected f32", false },
    { "f32_bytes_payload", Kind::F32, "<bytes>", "rate", bytes_error, false },
    // optional count
    { "u64_value", Kind::U64, R"({"total":1048576})", "total", "1048576", true },
    { "u64_zero", Kind::U64, R"({"total":0})", "total", "0", true },
    { "u64_max", Kind::U64, R"({"total":18446744073709551615})", "total", "18446744073709551615", true },
    { "u64_absent", Kind::U64, R"({})", "total", "<none>", true },
    { "u64_null", Kind::U64, R"({"total":null})", "total", "<none>", true },
    { "u64_negative", Kind::U64, R"({"total":-1})", "total", "invalid args `total` for command `tts_speak`: invalid value: integer `-1`, expected u64", false },
    { "u64_fraction", Kind::U64, R"({"total":1.5})", "total", "invalid args `total` for command `tts_speak`: invalid type: floating point `1.5`, expected u64", false },
    { "u64_integral_float", Kind::U64, R"({"total":2.0})", "total", "invalid args `total` for command `tts_speak`: invalid type: floating point `2.0`, expected u64", false },
    { "u64_too_big", Kind::U64, R"({"total":18446744073709551616})", "total", "invalid args `total` for command `tts_speak`: invalid type: floating point `18446744073709551616.0`, expected u64", false },
    { "u64_string", Kind::U64, R"({"total":"10"})", "total", "invalid args `total` for command `tts_speak`: invalid type: string \"10\", expected u64", false },
    // required number
    { "f64_required_present", Kind::RequiredF64, R"({"x":-12.5})", "x", "-12.5", true },
    { "f64_required_absent", Kind::RequiredF64, R"({"y":1})", "x", "invalid args `x` for command `tts_speak`: missing required key x", false },
    { "f64_required_null", Kind::RequiredF64, R"({"x":null})", "x", "invalid args `x` for command `tts_speak`: missing required key x", false },
    { "f64_required_bool", Kind::RequiredF64, R"({"x":false})", "x", "invalid args `x` for command `tts_speak`: invalid type: boolean `false`, expected f64", false },
    // list of texts
    { "list_present", Kind::TextList, R"({"paths":["a","b c",""]})", "paths", "[a][b c][]", true },
    { "list_empty", Kind::TextList, R"({"paths":[]})", "paths", "", true },
    { "list_absent", Kind::TextList, R"({})", "paths", "invalid args `paths` for command `tts_speak`: missing required key paths", false },
    { "list_null_arguments", Kind::TextList, "null", "paths", "invalid args `paths` for command `tts_speak`: missing required key paths", false },
    { "list_null", Kind::TextList, R"({"paths":null})", "paths", "invalid args `paths` for command `tts_speak`: invalid type: null, expected a sequence", false },
    { "list_string", Kind::TextList, R"({"paths":"a"})", "paths", "invalid args `paths` for command `tts_speak`: invalid type: string \"a\", expected a sequence", false },
    { "list_number_item", Kind::TextList, R"({"paths":["a",2.0]})", "paths", "invalid args `paths` for command `tts_speak`: invalid type: floating point `2.0`, expected a string", false },
    { "list_arguments_not_object", Kind::TextList, R"("a")", "paths", "invalid args `paths` for command `tts_speak`: invalid type: string \"a\", expected a map", false },
    { "list_bytes_payload", Kind::TextList, "<bytes>", "paths", "invalid args `paths` for command `tts_speak`: command tts_speak expected a value for key paths but the IPC call used a bytes payload", false },
};

INSTANTIATE_TEST_SUITE_P(Readers, ArgsTest, testing::ValuesIn(arg_cases),
                         [](const testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// The view reader answers every text case exactly as the copying one, and views the call's own text.
TEST(ArgTextView, ReadsAndRefusesAsArgText)
{
    // Reuses the table instead of repeating it, so a text row added above is checked against both
    // readers.
    for (const ArgCase& c : arg_cases) {
        if (c.kind != Kind::Text)
            continue;
        auto call = make_call(c.args);
        auto view = arg_text_view(call, c.key);
        // Fatal, so the first row whose success flag differs ends the whole test.
        ASSERT_EQ(view.has_value(), c.ok) << c.name;
        EXPECT_EQ(view ? std::string(*view) : view.error().message, c.expected) << c.name;
        if (view) {
            // Equal addresses prove that nothing was copied: the view points into the string
            // stored in the call's JSON. It is therefore valid only while call is alive and that
            // string unchanged, which holds here until the end of the iteration.
            EXPECT_EQ(view->data(), call.args()->at(std::string(c.key)).get_ref<const std::string&>().data()) << c.name;
        }
    }
}

TEST(InvokeOrigin, IsTheParsedAddressOrNone)
{
    auto call = make_call("{}");
    ASSERT_NE(call.origin(), nullptr);
    EXPECT_EQ(call.origin()->href(), "https://www.kovra.example/");
    EXPECT_EQ(call.origin_url(), "https://www.kovra.example/");

    // An address that does not parse is no failure of construction: the parsed form is null and
    // the text is kept. Users of origin() must allow for null.
    Invoke unparsable("tts_speak", Json::object(), "not a url", nullptr, Resolver());
    EXPECT_EQ(unparsable.origin(), nullptr);
    EXPECT_EQ(unparsable.origin_url(), "not a url");

    // Given its parse, the call keeps the stamped text as it was.
    constexpr std::string_view stamped = "HTTPS://www.kovra.example";
    // This constructor takes the parsed address next to its text. The parsed form is normalised,
    // with a lower-case scheme and a final slash, while origin_url() still returns the upper-case
    // scheme without the slash, so the two must not be treated as interchangeable.
    Invoke parsed("tts_speak", Json::object(), std::string(stamped),
                  std::make_shared<const Url>(Url::parse(stamped).value()), nullptr, Resolver());
    ASSERT_NE(parsed.origin(), nullptr);
    EXPECT_EQ(parsed.origin()->href(), "https://www.kovra.example/");
    EXPECT_EQ(parsed.origin_url(), "HTTPS://www.kovra.example");
}

// ---- Resolver --------------------------------------------------------------------------------

struct RecordingSink : detail::ReplySink {
    // Replies in the order sent; the flag is true for resolve and false for a rejection.
    std::vector<std::pair<bool, Json>> replies;
    void send(bool ok, Json value) override { replies.emplace_back(ok, std::move(value)); }
};

TEST(Resolver, AnswersExactlyOnce)
{
    auto sink = std::make_shared<RecordingSink>();
    {
        // The inner scope matters: the destructor must have run before the replies are counted, or
        // a surplus reply sent on destruction would go unseen.
        Resolver r(sink);
        EXPECT_FALSE(r.answered());
        r.resolve(Json(true));
        EXPECT_TRUE(r.answered());
        // Answers after the first are ignored silently, whichever kind they are; the sink must
        // still hold only the value true.
        r.reject("late");
        r.resolve(Json(1));
    }
    ASSERT_EQ(sink->replies.size(), 1u);
    EXPECT_TRUE(sink->replies[0].first);
    EXPECT_EQ(sink->replies[0].second, Json(true));
}

TEST(Resolver, RejectCarriesTextOrJson)
{
    auto text_sink = std::make_shared<RecordingSink>();
    // The temporary is destroyed at the end of this statement, so the count of one also shows that
    // its destructor adds nothing after an explicit answer.
    Resolver(text_sink).reject("no");
    ASSERT_EQ(text_sink->replies.size(), 1u);
    EXPECT_FALSE(text_sink->replies[0].first);
    EXPECT_EQ(text_sink->replies[0].second, Json("no"));

    auto json_sink = std::make_shared<RecordingSink>();
    // The nested braces make nlohmann build an object, {"code":2}, because the inner list is a
    // pair that starts with a string.
    Resolver(json_sink).reject_json(Json { { "code", 2 } });
    ASSERT_EQ(json_sink->replies.size(), 1u);
    EXPECT_FALSE(json_sink->replies[0].first);
    EXPECT_EQ(json_sink->replies[0].second["code"], 2);
}

TEST(Resolver, DroppedUnansweredRejects)
{
    auto sink = std::make_shared<RecordingSink>();
    { Resolver r(sink); }
    // Nobody called resolve or reject, so this one reply came from the destructor. It keeps the
    // caller from waiting forever on a handler that forgot to answer.
    ASSERT_EQ(sink->replies.size(), 1u);
    EXPECT_FALSE(sink->replies[0].first);
    EXPECT_EQ(sink->replies[0].second, Json("command dropped without an answer"));
}

TEST(Resolver, MoveTransfersTheOneAnswer)
{
    auto sink = std::make_shared<RecordingSink>();
    {
        Resolver a(sink);
        Resolver b(std::move(a));
        // A moved-from resolver must count as answered; otherwise its destructor would reject the
        // call that b has just resolved, and the sink would hold two replies.
        EXPECT_TRUE(a.answered()); // NOLINT(bugprone-use-after-move): a moved-from resolver is spent
        b.resolve(Json(nullptr));
    }
    ASSERT_EQ(sink->replies.size(), 1u);
    EXPECT_TRUE(sink->replies[0].first);
}

TEST(Resolver, MoveAssignmentRejectsTheOverwrittenCall)
{
    auto first = std::make_shared<RecordingSink>();
    auto second = std::make_shared<RecordingSink>();
    {
        Resolver a(first);
        // Assignment ends the call that a still held, so that one is rejected before a takes over
        // the second. The moved-from temporary must stay silent, or the second sink would get a
        // rejection ahead of the 7.
        a = Resolver(second);
        a.resolve(Json(7));
    }
    // The overwritten call gets the same text as one that is dropped, so callers cannot tell the
    // two apart.
    ASSERT_EQ(first->replies.size(), 1u);
    EXPECT_FALSE(first->replies[0].first);
    EXPECT_EQ(first->replies[0].second, Json("command dropped without an answer"));
    ASSERT_EQ(second->replies.size(), 1u);
    EXPECT_EQ(second->replies[0].second, Json(7));
}

TEST(Resolver, InvokeDroppedUnansweredRejects)
{
    auto sink = std::make_shared<RecordingSink>();
    {
        Invoke call("kovra_window_ctl", Json::object(), "https://www.kovra.example/", nullptr,
                    Resolver(sink));
        // Moving the Invoke carries its Resolver along. Both objects die at the end of this scope,
        // yet only moved may send the rejection, which the count of one below confirms.
        Invoke moved = std::move(call);
        EXPECT_EQ(moved.command(), "kovra_window_ctl");
    }
    ASSERT_EQ(sink->replies.size(), 1u);
    EXPECT_FALSE(sink->replies[0].first);
}

} // namespace
} // namespace framework
