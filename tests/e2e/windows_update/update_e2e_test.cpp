// The self-update commands end to end: the real shell in the test world, a page that feeds an
// installer through kovra_update_begin / _chunk / _install and listens to the progress events,
// real installer processes (small shell scripts) and the shell's exit after a started one.

#include "shell_run.hpp"

#include <test_support/wait.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace windows_update_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

Json ok(Json value) { return Json { { "ok", true }, { "value", std::move(value) } }; }
Json err(std::string text) { return Json { { "ok", false }, { "error", std::move(text) } }; }

// An installer: a shell script that writes what it was started with into `marker` (its start
// time, its arguments one a line, and its open descriptors as `ls -l` shows them), padded past
// `min_size` bytes with a comment that holds non-ASCII bytes too.
std::string installer_script(const fs::path& marker, std::size_t min_size = 0)
{
    std::string script = "#!/bin/sh\n"
                         "# Kovra test installer \xd9\x86\xd8\xb5\xd8\xa8 \xe2\x9c\x93\n"
                         "out='" + marker.string() + "'\n"
                         "date +%s.%N > \"$out.part\"\n"
                         "for a in \"$@\"; do echo \"arg=$a\" >> \"$out.part\"; done\n"
                         "ls -l /proc/$$/fd >> \"$out.part\"\n"
                         "mv \"$out.part\" \"$out\"\n";
    while (script.size() < min_size)
        script += "# padding 0123456789 abcdefghijklmnopqrstuvwxyz \xc3\xa9\xc3\xa8\n";
    return script;
}

struct InstallerRun {
    double started_at = 0; // seconds since the epoch
    std::vector<std::string> args;
    std::vector<std::string> fd_targets; // of descriptors 3 and up
};

// The marker an installer_script wrote.
std::optional<InstallerRun> read_marker(const fs::path& marker)
{
    auto text = read_text(marker);
    if (!text)
        return std::nullopt;
    InstallerRun run;
    std::istringstream lines(*text);
    std::string line;
    std::getline(lines, line);
    run.started_at = std::stod(line);
    while (std::getline(lines, line)) {
        if (line.starts_with("arg="))
            run.args.push_back(line.substr(4));
        // "lr-x------ 1 root root 64 <date> 3 -> /dev/null"
        if (auto arrow = line.find(" -> "); arrow != std::string::npos) {
            auto start = line.rfind(' ', arrow - 1) + 1;
            if (std::stoi(line.substr(start, arrow - start)) > 2)
                run.fd_targets.push_back(line.substr(arrow + 4));
        }
    }
    return run;
}

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

unsigned mode_of(const fs::path& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The page that fetches /files/<name> and feeds it in `chunk`-byte pieces (the first one with
// MIME line breaks), then installs it.
std::string feeding_page(const std::string& served, const std::string& filename, int chunk, bool announce_total)
{
    return "const served = '" + served + "'; const filename = '" + filename + "'; const chunk = "
        + std::to_string(chunk) + "; const announce = " + (announce_total ? "true" : "false") + ";\n" + R"JS(
const events = [];
await K.listen("kovra://update-progress", (e) => events.push(JSON.stringify(e.payload)));
const bytes = new Uint8Array(await (await fetch(served, { cache: "no-store" })).arrayBuffer());
const r = { size: bytes.length, chunks: [] };
r.begin = await call("kovra_update_begin", announce ? { filename: filename, total: bytes.length }
                                                    : { filename: filename, total: null });
for (let i = 0; i < bytes.length; i += chunk) {
  let b64 = btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + chunk)));
  if (i === 0) b64 = b64.replace(/(.{76})/g, "$1\r\n");
  r.chunks.push(await call("kovra_update_chunk", { data: b64 }));
}
r.blank = await call("kovra_update_chunk", { data: " \t\n" });
await until(async () => events.length, (n) => n >= r.chunks.length + 1);
r.events = events.slice();
r.install = await call("kovra_update_install");
await report("update", r);
)JS";
}

// Waits for the shell to end; its status, and the wall-clock time it was seen ending.
std::pair<std::optional<int>, double> wait_for_exit(ShellRun& run, std::chrono::milliseconds timeout)
{
    auto status = run.shell().wait(timeout);
    return { status, now_seconds() };
}

TEST(Update, AppImageFedInChunksRunsAndTheShellExits)
{
    ShellRun run;
    const auto marker = run.scratch() / "appimage.ran";
    const auto installer = installer_script(marker, 1500);
    test_support::Page file;
    file.path = "/files/installer";
    file.body = installer;
    file.content_type = "application/octet-stream";
    run.platform().serve_page(file);
    run.serve("/app/update", feeding_page("/files/installer", "downloads/Kovra-Test.AppImage", 400, true));
    run.start("/app/update");

    auto r = run.report("update");
    ASSERT_TRUE(r);
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(marker); }, 20s)) << run.output();
    auto [status, exited_at] = wait_for_exit(run, 20s);
    EXPECT_EQ(status, 0) << run.output();

    const auto path = run.download_dir() / "Kovra-Test.AppImage";
    const auto size = installer.size();
    EXPECT_EQ((*r)["size"], size);
    EXPECT_EQ((*r)["begin"], ok(path.string()));
    std::vector<Json> answers;
    std::vector<std::string> events;
    for (std::size_t received = 400;; received += 400) {
        received = std::min(received, size);
        answers.push_back(ok(received));
        const auto percent = static_cast<int>(std::round(static_cast<double>(received) / size * 100));
        events.push_back(R"({"received":)" + std::to_string(received) + R"(,"total":)" + std::to_string(size)
                         + R"(,"percent":)" + std::to_string(percent) + "}");
        if (received == size)
            break;
    }
    EXPECT_EQ((*r)["chunks"], Json(answers));
    // A blank chunk appends nothing and still reports.
    EXPECT_EQ((*r)["blank"], ok(size));
    events.push_back(events.back());
    EXPECT_EQ((*r)["events"], Json(events));
    EXPECT_EQ((*r)["install"], ok(path.string()));

    EXPECT_EQ(read_text(path), installer);
    EXPECT_EQ(mode_of(path), 0755u);
    EXPECT_EQ(mode_of(run.download_dir()), 0700u);

    auto ran = read_marker(marker);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->args.empty());
    // The installer inherits no descriptor of the shell beyond the standard three (whose
    // output and error are /dev/null); what it has besides is itself (descriptor 3, which it was
    // started through) and the interpreter's own: its script and a copy of a standard descriptor.
    for (const auto& target : ran->fd_targets)
        EXPECT_TRUE(target == path.string() || target == "/dev/null") << "a descriptor leaked into the installer: " << target;
    // The shell waits 0.9 s after starting the installer before it ends.
    EXPECT_GE(exited_at - ran->started_at, 0.85);
}

TEST(Update, ExeStartedWithItsArguments)
{
    ShellRun run;
    // A file of the same name that can be run: begin empties it and keeps its permission bits.
    fs::create_directories(run.download_dir());
    fs::permissions(run.download_dir(), fs::perms::owner_all);
    write_text(run.download_dir() / "setup.exe", "old contents");
    fs::permissions(run.download_dir() / "setup.exe", static_cast<fs::perms>(0755));
    const auto marker = run.scratch() / "exe.ran";
    test_support::Page file;
    file.path = "/files/setup";
    file.body = installer_script(marker);
    run.platform().serve_page(file);
    run.serve("/app/exe", feeding_page("/files/setup", "setup.exe", 64, false));
    run.start("/app/exe");

    auto r = run.report("update");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["install"], ok((run.download_dir() / "setup.exe").string()));
    // Without a total every event has percent -1.
    for (const auto& event : (*r)["events"])
        EXPECT_NE(event.get<std::string>().find(R"(,"total":0,"percent":-1})"), std::string::npos) << event;
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(marker); }, 20s)) << run.output();
    EXPECT_EQ(read_marker(marker)->args, (std::vector<std::string> { "/S", "/UPDATE", "/R" }));
    EXPECT_EQ(run.shell().wait(20s), 0);
}

TEST(Update, DebHandedToXdgOpen)
{
    ShellRun run;
    const auto bin = run.scratch() / "bin";
    fs::create_directories(bin);
    const auto marker = run.scratch() / "xdg-open.ran";
    write_text(bin / "xdg-open", installer_script(marker));
    fs::permissions(bin / "xdg-open", static_cast<fs::perms>(0755));
    test_support::Page file;
    file.path = "/files/pkg";
    file.body = "!<arch>\ndebian-binary   not a real package\n";
    run.platform().serve_page(file);
    run.serve("/app/deb", feeding_page("/files/pkg", "kovra_1.2.deb", 16, true));
    const char* path = std::getenv("PATH");
    run.start("/app/deb", { { "PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin") } });

    auto r = run.report("update");
    ASSERT_TRUE(r);
    const auto deb = run.download_dir() / "kovra_1.2.deb";
    EXPECT_EQ((*r)["install"], ok(deb.string()));
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(marker); }, 20s)) << run.output();
    EXPECT_EQ(read_marker(marker)->args, (std::vector<std::string> { deb.string() }));
    EXPECT_EQ(run.shell().wait(20s), 0);
}

TEST(Update, ChecksAndErrors)
{
    ShellRun run;
    run.serve("/app/checks", R"JS(
const begin = (filename, total) => call("kovra_update_begin", total === undefined ? { filename } : { filename, total });
const chunk = (data) => call("kovra_update_chunk", { data });
const install = () => call("kovra_update_install");
const r = {};
r.beforeBegin = [await chunk("AAAA"), await install()];
r.names = [
  await begin("C:\\Users\\me\\Downloads\\Setup.EXE"),
  await begin("../x/a b\u00e9c.deb"),
  await begin("..deb"),
  await begin("...."),
  await begin("a".repeat(124) + ".msi"),
  await begin("a".repeat(125) + ".msi"),
  await begin("notes.txt"),
];
r.totals = [await begin("t.deb", -1), await begin("t.deb", 1.5), await begin("t.deb", "10"), await begin("t.deb", null)];
r.first = [await begin("Restart.deb", 6), await chunk("aGVsbG8=")];
r.restart = [await begin("Restart.deb", 6), await chunk("aGk")];
r.bad = [await chunk("aGk-"), await chunk("aGk_"), await chunk("a\u00e9"), await chunk("a*")];
r.lenient = [await chunk("IQ==ignored-*"), await chunk(""), await chunk("=AAAA"), await chunk("Q")];
r.mismatch = await install();
r.rest = await chunk("ISEh");
await report("grow", r);
await go("grown");
r.grown = await install();
r.empty = [await begin("Empty.deb"), await install()];
r.noexec = [await begin("NoExec.exe"), await chunk(btoa("#!/bin/sh\nexit 0\n")), await install()];
r.after = await begin("After.deb");
await report("checks", r);
)JS");
    run.start("/app/checks");
    auto r = run.report("grow");
    ASSERT_TRUE(r);
    const auto dir = run.download_dir();

    EXPECT_EQ((*r)["beforeBegin"], Json::array({ err("no download in progress"), err("no download in progress") }));
    const auto& names = (*r)["names"];
    EXPECT_EQ(names[0], ok((dir / "Setup.EXE").string()));
    EXPECT_EQ(names[1], ok((dir / "abc.deb").string()));
    EXPECT_EQ(names[2], err("unsupported installer kind"));
    EXPECT_EQ(names[3], err("bad installer name"));
    EXPECT_EQ(names[4], ok((dir / (std::string(124, 'a') + ".msi")).string()));
    EXPECT_EQ(names[5], err("bad installer name"));
    EXPECT_EQ(names[6], err("unsupported installer kind"));
    EXPECT_TRUE(fs::exists(dir / "Setup.EXE"));
    EXPECT_FALSE(fs::exists(dir / "deb"));
    const auto& totals = (*r)["totals"];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(totals[i]["ok"], false) << totals[i];
        EXPECT_TRUE(totals[i]["error"].get<std::string>().starts_with(
            "invalid args `total` for command `kovra_update_begin`: ")) << totals[i];
    }
    EXPECT_EQ(totals[3], ok((dir / "t.deb").string()));

    // A second begin starts over, with the same-named file emptied.
    EXPECT_EQ((*r)["first"][1], ok(5));
    EXPECT_EQ((*r)["restart"], Json::array({ ok((dir / "Restart.deb").string()), ok(2) }));
    for (const auto& answer : (*r)["bad"])
        EXPECT_EQ(answer, err("bad base64"));
    // The first "=" ends the data; nothing, blanks or a lone symbol append nothing.
    EXPECT_EQ((*r)["lenient"], Json::array({ ok(3), ok(3), ok(3), ok(3) }));
    EXPECT_EQ((*r)["mismatch"], err("size mismatch"));
    EXPECT_EQ((*r)["rest"], ok(6));
    EXPECT_EQ(read_text(dir / "Restart.deb"), "hi!!!!");

    // A file that grew outside the program is not installed.
    write_text(dir / "Restart.deb", "hi!!!!!");
    run.go("grown");
    r = run.report("checks");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["grown"], err("incomplete download"));
    EXPECT_EQ((*r)["empty"][1], err("incomplete download"));
    // A file without execute permission cannot be started; the shell goes on.
    EXPECT_EQ((*r)["noexec"][2], err("Failed to start installer: Permission denied"));
    EXPECT_EQ((*r)["after"], ok((dir / "After.deb").string()));
    EXPECT_FALSE(run.shell().wait(1500ms)) << "the shell ended after an installer that did not start";
}

// The download directory lies in a directory that every user can write to.
struct PlantCase {
    std::string_view name;
    // Prepares tmp (the shell's TMPDIR) and a victim folder outside it; false skips the case.
    std::function<bool(const fs::path& tmp, const fs::path& victim)> plant;
    std::string_view error;
};

const PlantCase kPlantCases[] = {
    { "DirectoryIsALink",
      [](const fs::path& tmp, const fs::path& victim) {
          fs::create_directory_symlink(victim, tmp / "kovra-update");
          return true;
      },
      "is a symbolic link" },
    { "DirectoryOfAnotherUser",
      [](const fs::path& tmp, const fs::path&) {
          fs::create_directory(tmp / "kovra-update");
          fs::permissions(tmp / "kovra-update", fs::perms::all);
          // Only a real root can give a file away; a mapped root in a user namespace cannot.
          return chown((tmp / "kovra-update").c_str(), 65534, 65534) == 0;
      },
      "belongs to another user" },
    { "InstallerIsALink",
      [](const fs::path& tmp, const fs::path& victim) {
          fs::create_directory(tmp / "kovra-update");
          fs::permissions(tmp / "kovra-update", fs::perms::owner_all);
          fs::create_symlink(victim / "x.deb", tmp / "kovra-update" / "x.deb");
          return true;
      },
      "Too many levels of symbolic links" },
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedDownloadDir : public testing::TestWithParam<PlantCase> { };

TEST_P(PlantedDownloadDir, IsRefused)
{
    ShellRun run;
    const auto victim = run.scratch() / "victim";
    fs::create_directories(victim);
    write_text(victim / "x.deb", "someone else's file");
    if (!GetParam().plant(run.tmp(), victim))
        GTEST_SKIP() << "cannot plant this case here";
    run.serve("/app/plant", R"JS(
await report("plant", [await call("kovra_update_begin", { filename: "x.deb", total: 4 }),
                       await call("kovra_update_chunk", { data: "AAAA" })]);
)JS");
    run.start("/app/plant");
    auto r = run.report("plant");
    ASSERT_TRUE(r);
    const auto& begin = (*r)[0];
    ASSERT_EQ(begin["ok"], false) << begin;
    EXPECT_NE(begin["error"].get<std::string>().find(GetParam().error), std::string::npos) << begin;
    EXPECT_EQ((*r)[1], err("no download in progress"));
    EXPECT_EQ(read_text(victim / "x.deb"), "someone else's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(SafeForm, PlantedDownloadDir, testing::ValuesIn(kPlantCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The download directory is swapped for a link to another folder, holding a program of the same
// name and size, after begin: the chunks still go to the directory opened at begin, and install
// starts nothing from the other folder.
struct SwapCase {
    std::string_view name;
    std::string filename;
    bool started; // whether the download itself is started (xdg-open needs the path, now elsewhere)
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

const SwapCase kSwapCases[] = {
    { "AppImageStartedFromTheDirectoryOpenedAtBegin", "Kovra.AppImage", true },
    { "DebNotHandedOnByAPathThatLeadsElsewhere", "kovra.deb", false },
};

class SwappedDownloadDir : public testing::TestWithParam<SwapCase> { };

TEST_P(SwappedDownloadDir, ChunksAndInstallStayInTheDirectoryOpenedAtBegin)
{
    const SwapCase& c = GetParam();
    ShellRun run;
    const auto ours = run.scratch() / "ours.ran";
    const auto theirs = run.scratch() / "evil.ran";
    const auto xdg_open_ran = run.scratch() / "xdgo.ran";
    const std::string installer = installer_script(ours);
    const std::string planted = installer_script(theirs);
    ASSERT_EQ(installer.size(), planted.size());
    const auto bin = run.scratch() / "bin";
    fs::create_directories(bin);
    write_text(bin / "xdg-open", installer_script(xdg_open_ran));
    fs::permissions(bin / "xdg-open", static_cast<fs::perms>(0755));

    test_support::Page file;
    file.path = "/files/installer";
    file.body = installer;
    file.content_type = "application/octet-stream";
    run.platform().serve_page(file);
    run.serve("/app/swap", "const filename = '" + c.filename + R"JS(';
const bytes = new Uint8Array(await (await fetch("/files/installer", { cache: "no-store" })).arrayBuffer());
const r = { begin: await call("kovra_update_begin", { filename, total: bytes.length }) };
await report("begun", r.begin);
await go("swapped");
r.chunk = await call("kovra_update_chunk", { data: btoa(String.fromCharCode.apply(null, bytes)) });
r.install = await call("kovra_update_install");
await report("swap", r);
)JS");
    const char* path = std::getenv("PATH");
    run.start("/app/swap", { { "PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin") } });
    ASSERT_TRUE(run.report("begun"));

    const auto moved = run.scratch() / "moved";
    const auto other = run.scratch() / "other";
    fs::rename(run.download_dir(), moved);
    fs::create_directories(other);
    write_text(other / c.filename, planted);
    fs::permissions(other / c.filename, static_cast<fs::perms>(0755));
    fs::create_directory_symlink(other, run.download_dir());
    run.go("swapped");

    auto r = run.report("swap");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["chunk"], ok(installer.size()));
    EXPECT_EQ(read_text(moved / c.filename), installer);
    EXPECT_EQ(read_text(other / c.filename), planted);
    if (c.started) {
        EXPECT_EQ((*r)["install"], ok((run.download_dir() / c.filename).string()));
        EXPECT_TRUE(test_support::wait_until([&] { return fs::exists(ours); }, 20s)) << run.output();
        EXPECT_EQ(run.shell().wait(20s), 0);
    } else {
        EXPECT_EQ((*r)["install"], err("Failed to start installer: No such file or directory"));
        EXPECT_FALSE(run.shell().wait(1500ms)) << "the shell ended after an installer that did not start";
    }
    EXPECT_FALSE(fs::exists(theirs)) << "the planted program was started";
    EXPECT_FALSE(fs::exists(xdg_open_ran)) << "xdg-open was given a path that leads elsewhere";
}

INSTANTIATE_TEST_SUITE_P(SafeForm, SwappedDownloadDir, testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Update, RefusedOutsideTheOwnPage)
{
    ShellRun run;
    const std::string_view calls = R"JS(
const r = {
  begin: await call("kovra_update_begin", { filename: "x.deb", total: 3 }),
  chunk: await call("kovra_update_chunk", { data: "AAAA" }),
  install: await call("kovra_update_install"),
  ready: await call("kovra_app_ready"),
  front: await call("kovra_window_ctl", { op: "front" }),
};
)JS";
    // The main window on a sub-domain page, which the access tables admit; it opens a panel
    // window (admitted label) on the platform host.
    run.serve("/app/hop", "location.href = 'https://play.kovra.example/app/sub';");
    run.serve("/app/sub", std::string(calls) + R"JS(
r.href = location.href;
r.open = await call("kovra_open_window", { url: "https://www.kovra.example/app/battle", label: "kovra-battle-u" });
await report("sub", r);
)JS");
    run.serve("/app/battle", std::string(calls) + "await report(\"battle\", r);");
    run.start("/app/hop");
    for (const char* tag : { "sub", "battle" }) {
        auto r = run.report(tag);
        ASSERT_TRUE(r) << tag;
        EXPECT_EQ((*r)["begin"], err("no")) << tag;
        EXPECT_EQ((*r)["chunk"], err("no")) << tag;
        EXPECT_EQ((*r)["install"], err("no")) << tag;
        EXPECT_EQ((*r)["ready"], err("ready: not the application's own page")) << tag;
        EXPECT_EQ((*r)["front"], ok(nullptr)) << tag;
        if (std::string_view(tag) == "sub") {
            EXPECT_EQ((*r)["href"], "https://play.kovra.example/app/sub");
            EXPECT_EQ((*r)["open"], ok(nullptr));
        }
    }
    EXPECT_FALSE(fs::exists(run.download_dir())) << "a refused begin created the download directory";
    EXPECT_TRUE(run.shell().running());
}

} // namespace
} // namespace windows_update_test
