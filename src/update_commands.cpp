#include "update_commands.hpp"

#include "child_process.hpp"
#include "update_slot.hpp"

#include <cwrap/gunique.hpp>
#include <cwrap/unique_fd.hpp>
#include <framework/app.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace shell {

namespace {

std::string system_error_text(int error)
{
    return std::strerror(error);
}

// The system's temporary directory: TMPDIR when set, else /tmp.
std::filesystem::path temp_dir()
{
    const char* tmp = std::getenv("TMPDIR");
    return (tmp && *tmp) ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

// Creates (mode 0700) or checks the download directory. It lies in a directory that other users
// can write to, so a symbolic link or a directory of another user is refused rather than used.
framework::Result<std::filesystem::path> download_dir()
{
    auto base = temp_dir();
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    if (ec)
        return framework::fail(ec.message());
    auto dir = base / "kovra-update";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return framework::fail(system_error_text(errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        return framework::fail(system_error_text(errno));
    if (S_ISLNK(st.st_mode))
        return framework::fail("the download directory " + dir.string() + " is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return framework::fail("the download directory " + dir.string() + " is not a directory");
    if (st.st_uid != geteuid())
        return framework::fail("the download directory " + dir.string() + " belongs to another user");
    if ((st.st_mode & 07777) != 0700)
        (void)chmod(dir.c_str(), 0700);
    return dir;
}

// Path text for the page; bytes that are not UTF-8 become U+FFFD.
framework::Json path_text(const std::filesystem::path& path)
{
    const auto& raw = path.native();
    cwrap::GUnique<gchar> valid(g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size())));
    return framework::Json(std::string(valid.get()));
}

framework::Result<std::shared_ptr<UpdateSlot>> slot_of(const framework::Invoke& call)
{
    return call.app().state<UpdateSlot>();
}

void exit_after_install(framework::App app)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(900'000'000));
    if (!app.request_exit(0))
        framework::cleanup_and_exit(0);
}

} // namespace

void kovra_update_begin(framework::Invoke& call, Caller caller)
{
    auto& resolver = call.resolver();
    auto slot = slot_of(call);
    if (!slot)
        return resolver.reject(slot.error().message);
    auto filename = framework::arg_text(call, "filename");
    if (!filename)
        return resolver.reject(filename.error().message);
    auto total = framework::arg_opt_u64(call, "total");
    if (!total)
        return resolver.reject(total.error().message);
    if (!caller.admit(resolver))
        return;

    auto name = sanitize_installer_name(*filename);
    if (!name)
        return resolver.reject(name.error());
    auto dir = download_dir();
    if (!dir)
        return resolver.reject(dir.error().message);
    auto path = *dir / *name;
    // Never through a link: nobody else can swap the file between the download and its start.
    cwrap::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        return resolver.reject(system_error_text(errno));
    fd.reset();

    auto guard = (*slot)->lock();
    if (!guard)
        return resolver.reject("state poisoned");
    guard->download() = PendingDownload { path, total->value_or(0), 0 };
    resolver.resolve(path_text(path));
}

void kovra_update_chunk(framework::Invoke& call, Caller caller)
{
    auto& resolver = call.resolver();
    auto slot = slot_of(call);
    if (!slot)
        return resolver.reject(slot.error().message);
    // A chunk is up to a few MiB of text: read in place, not copied.
    auto data = framework::arg_text_view(call, "data");
    if (!data)
        return resolver.reject(data.error().message);
    if (!caller.admit(resolver))
        return;

    auto bytes = decode_base64_lenient(*data);
    if (!bytes)
        return resolver.reject(bytes.error());

    UpdateProgress progress;
    {
        auto guard = (*slot)->lock();
        if (!guard)
            return resolver.reject("state poisoned");
        auto& download = guard->download();
        if (!download)
            return resolver.reject("no download in progress");
        cwrap::UniqueFd fd(open(download->path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return resolver.reject(system_error_text(errno));
        std::size_t written = 0;
        while (written < bytes->size()) {
            ssize_t n = write(fd.get(), bytes->data() + written, bytes->size() - written);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                int error = errno;
                return resolver.reject(system_error_text(error));
            }
            written += static_cast<std::size_t>(n);
        }
        // Every byte reached the file; a failing close changes nothing about that.
        fd.reset();
        download->received += bytes->size();
        progress.received = download->received;
        progress.total = download->total;
    }
    progress.percent = progress_percent(progress.received, progress.total);
    (void)call.app().emit("kovra://update-progress", progress_payload(progress));
    resolver.resolve(progress.received);
}

void kovra_update_install(framework::Invoke& call, Caller caller)
{
    auto& resolver = call.resolver();
    auto slot = slot_of(call);
    if (!slot)
        return resolver.reject(slot.error().message);
    if (!caller.admit(resolver))
        return;

    PendingDownload download;
    {
        auto guard = (*slot)->lock();
        if (!guard)
            return resolver.reject("state poisoned");
        if (!guard->download())
            return resolver.reject("no download in progress");
        download = *guard->download();
    }

    struct stat st {};
    if (lstat(download.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0
        || static_cast<std::uint64_t>(st.st_size) != download.received)
        return resolver.reject("incomplete download");
    if (download.total != 0 && download.total != download.received)
        return resolver.reject("size mismatch");

    std::vector<std::string> argv;
    switch (installer_kind(download.path.filename().string())) {
    case InstallerKind::Exe:
    case InstallerKind::Msi:
        argv = { download.path.string(), "/S", "/UPDATE", "/R" };
        break;
    case InstallerKind::AppImage:
        (void)chmod(download.path.c_str(), 0755);
        argv = { download.path.string() };
        break;
    default:
        argv = { "xdg-open", download.path.string() };
        break;
    }
    auto started = spawn_detached(argv, ChildStream::Discard, ChildStream::Discard);
    if (!started)
        return resolver.reject("Failed to start installer: " + started.error());

    std::thread(exit_after_install, call.app()).detach();
    resolver.resolve(path_text(download.path));
}

} // namespace shell
