// Window control, panel windows and the second copy, end to end: the real shell in the test
// world, its pages calling kovra_window_ctl, kovra_open_window and kovra_open_app_window through
// the page API; the effects read back through the window module's queries and /proc.

#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <test_support/wait.hpp>

#include <algorithm>
#include <set>

namespace windows_update_test {
namespace {

using namespace std::chrono_literals;

// ok and err build the same objects as the page's call() helper, so a whole answer is compared at
// once, including that it has no extra keys.
Json ok(Json value) { return Json { { "ok", true }, { "value", std::move(value) } }; }
Json err(std::string text) { return Json { { "ok", false }, { "error", std::move(text) } }; }
// Has the shape in which the window queries return a size, so it compares directly with inner_size
// and outer_size.
Json size(int width, int height) { return Json { { "width", width }, { "height", height } }; }

// One page runs the whole sequence and posts a single report, which is checked afterwards. The
// order matters, because each step starts from the state the one before left: the plain "size" op,
// for example, is sent while the window is maximized and full screen.
TEST(WindowControl, OpsOnTheMainWindow)
{
    ShellRun run;
    run.serve("/app/ctl", R"JS(
const ctl = (args) => call("kovra_window_ctl", args);
const r = {};
r.frameless = await ctl({ op: "frameless" });
r.decoratedOff = await until(() => q("is_decorated"), (v) => v === false);
r.framed = await ctl({ op: "framed" });
r.decoratedOn = await until(() => q("is_decorated"), (v) => v === true);
r.maximize = await ctl({ op: "maximize" });
r.maximized = await until(() => q("is_maximized"), (v) => v === true);
r.fullscreen = await ctl({ op: "fullscreen" });
r.fullscreened = await until(() => q("is_fullscreen"), (v) => v === true);
r.size = await ctl({ op: "size" });
const state = async () => ({ size: await q("inner_size"), maximized: await q("is_maximized"),
                             fullscreen: await q("is_fullscreen") });
r.afterSize = await until(state, (v) => v.size.width === 1280 && v.size.height === 800 &&
                                        v.maximized === false && v.fullscreen === false);
const at = (x, y) => until(() => q("outer_position"), (v) => v.x === x && v.y === y, 3000);
r.positionAfterSize = await at(320, 140);
// Each size change centres by the new size, not by the one the window had before.
r.sized = await ctl({ op: "size", width: 1000, height: 700 });
r.afterSized = await until(() => q("inner_size"), (v) => v.width === 1000 && v.height === 700);
r.position = await at(460, 190);
r.outer = await q("outer_size");
// Below the main window's minimum of 480 x 360 the window keeps its minimum, centred as such.
r.tiny = await ctl({ op: "size", width: 320, height: 240 });
r.afterTiny = await until(() => q("inner_size"), (v) => v.width === 480 && v.height === 360);
r.positionAfterTiny = await at(720, 360);
r.resized = await ctl({ op: "size", width: 1000, height: 700 });
r.afterResized = await until(() => q("inner_size"), (v) => v.width === 1000 && v.height === 700);
r.positionAfterResized = await at(460, 190);
r.unknown = [await ctl({ op: "Size" }), await ctl({ op: "minimize" }), await ctl({ op: "" }),
             await ctl({ op: "size " })];
r.argErrors = [await ctl({}), await ctl({ op: 5 }), await ctl({ op: "front", width: "wide" }),
               await ctl({ op: "size", height: true })];
r.sizeAfterErrors = await q("inner_size");
r.front = await ctl({ op: "front" });
r.focused = await until(() => q("is_focused"), (v) => v === true);
r.visible = await q("is_visible");
await report("ctl", r);
)JS");
    run.start("/app/ctl");
    auto r = run.report("ctl");
    // Everything below dereferences r. When it is empty, report() has already recorded the reason
    // and the shell's output.
    ASSERT_TRUE(r);

    // These ops answer null on success. That answer says nothing about the effect, which the page
    // polls for separately and the checks below cover.
    for (const char* op : { "frameless", "framed", "maximize", "fullscreen", "size", "sized", "tiny", "resized", "front" })
        EXPECT_EQ((*r)[op], ok(nullptr)) << op;
    // The expected value here is false: the page waited for the decorations to go away after
    // "frameless".
    EXPECT_EQ((*r)["decoratedOff"], false);
    EXPECT_EQ((*r)["decoratedOn"], true);
    EXPECT_EQ((*r)["maximized"], true);
    EXPECT_EQ((*r)["fullscreened"], true);
    // "size" without a size leaves full screen and the maximized state and sets 1280 x 800.
    EXPECT_EQ((*r)["afterSize"], (Json { { "size", size(1280, 800) }, { "maximized", false }, { "fullscreen", false } }));
    EXPECT_EQ((*r)["afterSized"], size(1000, 700));
    // The request was 320 x 240, and the window's minimum raises both sides.
    EXPECT_EQ((*r)["afterTiny"], size(480, 360));
    EXPECT_EQ((*r)["afterResized"], size(1000, 700));
    // Centred on the 1920 x 1080 screen of the world (no window manager, so no frame), by the size
    // each request gave the window.
    EXPECT_EQ((*r)["outer"], size(1000, 700));
    auto position = [](int x, int y) { return Json { { "x", x }, { "y", y } }; };
    // Centring gives (1920 - 1280) / 2 = 320 and (1080 - 800) / 2 = 140.
    EXPECT_EQ((*r)["positionAfterSize"], position(320, 140));
    // For 1000 x 700 this is (1920 - 1000) / 2 = 460 and (1080 - 700) / 2 = 190. Centring by the
    // previous 1280 x 800 would have left the window at 320, 140.
    EXPECT_EQ((*r)["position"], position(460, 190));
    // The size in effect counts, not the one asked for: (1920 - 480) / 2 = 720 and (1080 - 360) /
    // 2 = 360, whereas 320 x 240 would give 800, 420.
    EXPECT_EQ((*r)["positionAfterTiny"], position(720, 360));
    // Growing back from the minimum checks the other direction; the old 480 x 360 would have kept
    // the window at 720, 360.
    EXPECT_EQ((*r)["positionAfterResized"], position(460, 190));

    // Op names match exactly: a capital letter, a trailing space and an empty string are refused
    // just like a name that does not exist.
    for (const auto& answer : (*r)["unknown"])
        EXPECT_EQ(answer, err("kovra_window_ctl: unknown op"));
    const auto& arg_errors = (*r)["argErrors"];
    ASSERT_EQ(arg_errors.size(), 4u);
    EXPECT_EQ(arg_errors[0], err("invalid args `op` for command `kovra_window_ctl`: missing required key op"));
    // keys[i] is the argument that answer i has to blame. Entry 0 only fills the place of the
    // missing op, whose full text is checked above. For the wrong types just the prefix is
    // compared, which leaves the wording of the detail free. The "front" call shows that a bad
    // width is refused even for an op that works without one.
    const char* keys[] = { "op", "op", "width", "height" };
    for (size_t i = 1; i < 4; ++i) {
        ASSERT_EQ(arg_errors[i]["ok"], false) << arg_errors[i].dump();
        EXPECT_TRUE(arg_errors[i]["error"].get<std::string>().starts_with(
            std::string("invalid args `") + keys[i] + "` for command `kovra_window_ctl`: "))
            << arg_errors[i].dump();
    }
    // A refused call changed nothing.
    EXPECT_EQ((*r)["sizeAfterErrors"], size(1000, 700));
    EXPECT_EQ((*r)["focused"], true);
    EXPECT_EQ((*r)["visible"], true);
}

// The page of every panel window reports where it is, what the shell gave it, and whether the
// access tables let it call the shell's commands.
constexpr std::string_view kPanelPage = R"JS(
const info = {
  href: location.href,
  panelUrl: window.__KV_PANEL_URL === undefined ? null : window.__KV_PANEL_URL,
  bootLang: typeof window.__KV_BOOT_LANG,
  tts: await call("tts_available"),
  front: await call("kovra_window_ctl", { op: "front" }),
  listen: await K.listen("kovra://nothing", () => {}).then(() => "ok", (e) => e),
};
const params = new URLSearchParams(location.search);
await report("panel", info);
if (params.get("clamp") === "1") {
  await go("clamp");
  const ctl = (args) => call("kovra_window_ctl", args);
  const c = {};
  c.small = await ctl({ op: "size", width: 100, height: 100000 });
  c.smallSize = await until(() => q("inner_size"), (v) => v.width === 320 && v.height === 4320);
  c.big = await ctl({ op: "size", width: 100000, height: -5 });
  c.bigSize = await until(() => q("inner_size"), (v) => v.width === 7680 && v.height === 240);
  await report("clamp", c);
  await go("close");
  await call("kovra_window_ctl", { op: "close" });
}
)JS";

// The "panel" reports by the "n" of their page address, once each `names` reported (or at the
// deadline, failing the test).
std::map<std::string, Json> panel_reports(ShellRun& run, const std::set<std::string>& names)
{
    // panels keeps one report for each name, while seen counts all of them, so a page that loaded
    // twice is still noticed after its second report has replaced the first.
    std::map<std::string, Json> panels;
    std::multiset<std::string> seen;
    // Runs again on each poll over the full list of reports, so both containers are emptied first;
    // otherwise seen would count the same report several times.
    auto all_in = [&] {
        panels.clear();
        seen.clear();
        for (auto& info : run.reports("panel")) {
            const auto href = info["href"].get<std::string>();
            // For "...panel?n=battle&clamp=1" the length is the distance from "n=" to "&" minus 2,
            // which gives "battle". Without an "&", find returns npos and substr stops at the end
            // of the text, so "...panel?n=default" gives "default". An address without "n=" is
            // kept whole and then fails the comparison of names.
            const auto at = href.find("n=");
            const auto name = at == std::string::npos ? href : href.substr(at + 2, href.find('&', at) - at - 2);
            seen.insert(name);
            panels[name] = info;
        }
        return std::all_of(names.begin(), names.end(), [&](const auto& n) { return panels.contains(n); });
    };
    // The failure is not fatal, so the comparison below still shows which panels did report.
    EXPECT_TRUE(test_support::wait_until(all_in, 30s)) << run.output();
    std::set<std::string> keys;
    for (auto& [name, info] : panels)
        keys.insert(name);
    // Equality, not inclusion: a panel that should never have opened fails here too.
    EXPECT_EQ(keys, names);
    EXPECT_EQ(seen.size(), names.size()) << "a panel page loaded twice";
    return panels;
}

// The main page opens the panels and records their sizes and titles before and after the repeated
// calls. Meanwhile the "battle" panel waits in go("clamp"), which the test releases after the
// "main" report, so its resizing and closing cannot disturb those records.
TEST(PanelWindows, LabelsSizesTitlesAccessAndBringingForward)
{
    ShellRun run;
    // One page serves all panels; the "n" in the query tells their reports apart, and "clamp=1"
    // selects the panel that goes on to resize and close itself.
    run.serve("/app/panel", kPanelPage);
    run.serve("/app/main", R"JS(
const open = (args) => call("kovra_open_window", args);
const labels = async () => (await q("get_all_windows")).slice().sort();
const r = {};
r.refused = [
  await open({ url: "https://evil.test/app/panel?n=evil" }),
  await open({ url: "http://www.kovra.example/app/panel?n=plain" }),
  await open({ url: "https://play.kovra.example/app/panel?n=sub" }),
  await open({ url: "https://kovra.example/app/panel?n=bare" }),
  await open({ url: "wss://www.kovra.example/app/panel?n=ws" }),
  await open({ url: "no address" }),
  await open({}),
  await open({ url: "https://www.kovra.example/app/panel?n=badlabel", label: 7 }),
];
r.labelsAfterRefused = await labels();
r.opened = [
  await open({ url: "https://www.kovra.example/app/panel?n=default" }),
  await open({ url: "https://www.kovra.example/app/panel?n=battle&clamp=1", label: "kovra-battle- x!\u00e9",
               width: 200, height: 5000, title: "Battle" }),
  await open({ url: "https://www.kovra.example:443/app/panel?n=private", label: "private-" + "a".repeat(60),
               width: 9000, height: 100, title: "" }),
];
r.labels = await until(labels, (v) => v.length === 4);
const geometry = async (label) => ({ size: await q("inner_size", label), title: await q("title", label) });
r.before = {};
for (const label of r.labels) r.before[label] = await geometry(label);
r.again = [
  await open({ url: "https://www.kovra.example/app/panel?n=second", label: "kovra-battle-x", width: 900,
               height: 900, title: "Renamed" }),
  await open({ url: "https://www.kovra.example/app/panel?n=other", label: "!!!" }),
];
await sleep(300);
r.labelsAfterAgain = await labels();
r.after = {};
for (const label of r.labelsAfterAgain) r.after[label] = await geometry(label);
await report("main", r);
await go("closed");
r.labelsAfterClose = await until(labels, (v) => v.length === 3);
await report("closed", r.labelsAfterClose);
)JS");
    run.start("/app/main");
    auto r = run.report("main");
    ASSERT_TRUE(r);

    // The order is that of the page's list: a foreign host, plain http, a sub-domain, the bare
    // domain and a wss address all get the same refusal. An address that does not parse has its
    // own error, and the last two calls fail on their arguments.
    const auto& refused = (*r)["refused"];
    ASSERT_EQ(refused.size(), 8u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(refused[i], err("kovra_open_window: foreign host refused")) << i;
    EXPECT_EQ(refused[5], err("kovra_open_window: bad address"));
    EXPECT_EQ(refused[6], err("invalid args `url` for command `kovra_open_window`: missing required key url"));
    EXPECT_EQ(refused[7]["ok"], false);
    EXPECT_TRUE(refused[7]["error"].get<std::string>().starts_with("invalid args `label` for command `kovra_open_window`: "));
    // Read before the first accepted call, so a window opened by a refused one would show up here.
    EXPECT_EQ((*r)["labelsAfterRefused"], Json::array({ "main" }));

    for (const auto& answer : (*r)["opened"])
        EXPECT_EQ(answer, ok(nullptr));
    // The page asked for 60 letters; 40 remain, which makes the label 48 characters long with its
    // prefix.
    const std::string private_label = "private-" + std::string(40, 'a');
    // The page sorts the labels, so the order is fixed. "kovra-battle- x!é" loses its space, "!"
    // and "é", and the call without a label gets "kovra-game".
    EXPECT_EQ((*r)["labels"], Json::array({ "kovra-battle-x", "kovra-game", "main", private_label }));
    const auto& before = (*r)["before"];
    // Opened with nothing but an address, so this shows the default size and title.
    EXPECT_EQ(before["kovra-game"], (Json { { "size", size(1280, 800) }, { "title", "کوورا" } }));
    EXPECT_EQ(before["kovra-battle-x"]["title"], "Battle");
    // 9000 x 100 is brought into range as 7680 x 360. An empty title stays empty and is not
    // replaced by the default one.
    EXPECT_EQ(before[private_label], (Json { { "size", size(7680, 360) }, { "title", "" } }));

    // A label that is already open only brings that window forward.
    for (const auto& answer : (*r)["again"])
        EXPECT_EQ(answer, ok(nullptr));
    // "!!!" has no character that a label keeps, so it falls back to "kovra-game", which is
    // already open. The page sleeps 300 ms before listing the labels, to give a wrongly opened
    // window time to appear.
    EXPECT_EQ((*r)["labelsAfterAgain"], (*r)["labels"]);
    // The second call's title "Renamed" is ignored, and so is its 900 x 900 size, which is checked
    // further down.
    EXPECT_EQ((*r)["after"]["kovra-battle-x"]["title"], "Battle");
    EXPECT_EQ((*r)["after"][private_label], before[private_label]);

    // Every panel page reported once; the two addresses of the second calls were never loaded.
    auto panels = panel_reports(run, { "battle", "default", "private" });
    // The platform serves a page on every host, so a refused address would have loaded
    // successfully if it had been requested. The list of requests is what shows that none was.
    for (const auto& request : run.platform().requests()) {
        EXPECT_EQ(request.query.find("n=second"), std::string::npos);
        EXPECT_EQ(request.query.find("n=other"), std::string::npos);
        EXPECT_TRUE(request.host == "www.kovra.example") << request.host << request.path;
    }
    // The value is the same in every panel, whichever address the panel was opened on.
    const std::string builtin = "https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16";
    for (auto& [name, info] : panels) {
        EXPECT_EQ(info["panelUrl"], builtin) << name;
        // This is the string that typeof gives for a variable that was never set, not a JSON null.
        EXPECT_EQ(info["bootLang"], "undefined") << name;
    }
    // Opened with ":443", the default port for https, which the browser drops from location.href.
    EXPECT_EQ(panels["private"]["href"], "https://www.kovra.example/app/panel?n=private");
    // The default label matches no window pattern of the access tables: everything is refused.
    EXPECT_EQ(panels["default"]["tts"], err("Command tts_available not allowed by ACL"));
    EXPECT_EQ(panels["default"]["front"], err("Command kovra_window_ctl not allowed by ACL"));
    // The page calls listen directly and not through call(), so the refusal arrives as the bare
    // error text without the ok/error object.
    EXPECT_EQ(panels["default"]["listen"], "Command plugin:event|listen not allowed by ACL");
    for (const char* name : { "battle", "private" }) {
        // Only admission is checked here; the value that tts_available returns is left open.
        EXPECT_EQ(panels[name]["tts"]["ok"], true) << name;
        EXPECT_EQ(panels[name]["front"], ok(nullptr)) << name;
        EXPECT_EQ(panels[name]["listen"], "ok") << name;
    }
    // kovra_open_window keeps the size within 480..7680 x 360..4320, the "size" op within
    // 320..7680 x 240..4320.
    EXPECT_EQ(before["kovra-battle-x"]["size"], size(480, 4320));
    // The repeated call with 900 x 900 changed neither size nor title.
    EXPECT_EQ((*r)["after"]["kovra-battle-x"], before["kovra-battle-x"]);
    // Both requests leave the range on both sides: 100 x 100000 becomes 320 x 4320, and 100000 x
    // -5 becomes 7680 x 240. The lower limits differ from those at opening, where 200 became 480.
    run.go("clamp");
    auto clamp = run.report("clamp");
    ASSERT_TRUE(clamp);
    EXPECT_EQ(*clamp, (Json { { "small", ok(nullptr) }, { "smallSize", size(320, 4320) }, { "big", ok(nullptr) },
                              { "bigSize", size(7680, 240) } }));

    // "close" closes the calling window.
    run.go("close");
    // This may reach the main page before the panel has gone, so that page polls the labels until
    // three are left.
    run.go("closed");
    auto closed = run.report("closed");
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, Json::array({ "kovra-game", "main", private_label }));
    // Closing a panel must not end the shell while the main window is open.
    EXPECT_TRUE(run.shell().running());
}

// Both copies load their pages from the same fake platform, so the reports of the second arrive in
// this run as well, although only the first is a child that ShellRun started itself.
TEST(SecondCopy, StartedOnTheLowerCasedAddressAndReaped)
{
    ShellRun run;
    run.serve("/app/first", R"JS(
const open = (args) => call("kovra_open_app_window", args);
const r = {};
r.refused = [
  await open({ url: "https://evil.test/app/second" }),
  await open({ url: "http://www.kovra.example/app/second" }),
  await open({ url: "https://play.kovra.example/app/second" }),
  await open({ url: "::" }),
  await open({ url: 3 }),
];
r.started = await open({ url: "https://WWW.Kovra.EXAMPLE/app/second?from=First#top" });
await report("first", r);
)JS");
    run.serve("/app/second", R"JS(
await report("second", { href: location.href, ownPage: await call("kovra_app_ready") });
await go("close-second");
await call("kovra_window_ctl", { op: "close" });
)JS");
    run.start("/app/first");
    auto r = run.report("first");
    ASSERT_TRUE(r);
    // The refusals follow the same rules as for panels, but their texts carry no command name in
    // front.
    const auto& refused = (*r)["refused"];
    ASSERT_EQ(refused.size(), 5u);
    EXPECT_EQ(refused[0], err("foreign host refused"));
    EXPECT_EQ(refused[1], err("foreign host refused"));
    EXPECT_EQ(refused[2], err("foreign host refused"));
    EXPECT_EQ(refused[3], err("bad address"));
    EXPECT_TRUE(refused[4]["error"].get<std::string>().starts_with("invalid args `url` for command `kovra_open_app_window`: "));
    EXPECT_EQ((*r)["started"], ok(nullptr));

    // The null answer above does not show that the copy came up; this report does. It also means
    // the new process already runs its own program, so its command line can be read from /proc
    // below.
    auto second = run.report("second");
    ASSERT_TRUE(second);
    // Only the host is lower-cased. The capital in "from=First" and the fragment have to survive
    // the trip through the command line and the page load.
    const std::string address = "https://www.kovra.example/app/second?from=First#top";
    EXPECT_EQ((*second)["href"], address);
    // The second copy's main window shows its own start address, so it is its own page.
    EXPECT_EQ((*second)["ownPage"], ok(nullptr));

    // Exactly one copy was started, by the first, with the serialized address as its one argument.
    auto copies = program_children(run.shell().pid(), KOVRA_LORVANE);
    ASSERT_EQ(copies.size(), 1u);
    const auto [pid, argv] = copies.front();
    // argv[0] is compared with itself because program_children has already matched it; what is
    // tested is that exactly one argument follows and that it is the address.
    EXPECT_EQ(argv, (std::vector<std::string> { argv[0], address }));

    // Closing its only window ends the second copy; the first reaps it, leaving no zombie.
    run.go("close-second");
    // A process that has ended keeps its /proc entry until its parent waits for it, so the
    // disappearance of the folder shows the reaping and not just the exit.
    const auto proc = "/proc/" + std::to_string(pid);
    EXPECT_TRUE(test_support::wait_until([&] { return !std::filesystem::exists(proc); }, 30s))
        << "the second copy is still there: " << read_text(proc + "/stat").value_or("?");
    // The first copy has to outlive the second, whose end concerns only its own window.
    EXPECT_TRUE(run.shell().running());
}

} // namespace
} // namespace windows_update_test
