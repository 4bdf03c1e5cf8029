#include "update/update_commands.hpp"

#include "processes/child_process.hpp"
#include "update/update_slot.hpp"

#include <cwrap/gunique.hpp>
#include <cwrap/unique_fd.hpp>
#include <framework/app.hpp>
#include <framework/caller.hpp>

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

// Creates (mode 0700) or checks the download directory and opens it. It lies in a directory that
// other users can write to, so a symbolic link or a directory of another user is refused rather
// than used; the checks are made on the opened directory itself, which every later step of the
// download goes through.
framework::Result<std::pair<std::filesystem::path, cwrap::UniqueFd>> open_download_dir()
{
    auto base = temp_dir();
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    if (ec)
        return framework::fail(ec.message());
    auto dir = base / "kovra-update";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return framework::fail(system_error_text(errno));
    cwrap::UniqueFd opened(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.get() < 0) {
        const int error = errno;
        struct stat link {};
        if (error == ELOOP || (lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
            return framework::fail("the download directory " + dir.string() + " is a symbolic link");
        if (error == ENOTDIR)
            return framework::fail("the download directory " + dir.string() + " is not a directory");
        return framework::fail(system_error_text(error));
    }
    struct stat st {};
    if (fstat(opened.get(), &st) != 0)
        return framework::fail(system_error_text(errno));
    if (st.st_uid != geteuid())
        return framework::fail("the download directory " + dir.string() + " belongs to another user");
    if ((st.st_mode & 07777) != 0700)
        (void)fchmod(opened.get(), 0700);
    return std::pair { std::move(dir), std::move(opened) };
}

// Opens the installer in the directory opened at begin, never through a link, for reading; the
// file is checked and started through this descriptor. O_NONBLOCK: a planted FIFO must not hang
// the window.
int open_installer(const PendingDownload& download)
{
    return openat(download.dir.get(), download.path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Whether `path` leads, right now, to the file open as `fd`: for the one kind that is handed on
// by path (xdg-open). Its final component is not followed.
bool path_leads_to(const std::filesystem::path& path, int fd)
{
    cwrap::UniqueFd at_path(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat named {};
    struct stat opened {};
    return at_path.get() >= 0 && fstat(at_path.get(), &named) == 0 && fstat(fd, &opened) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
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
    return framework::app_of(call).state<UpdateSlot>();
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
    auto dir = open_download_dir();
    if (!dir)
        return resolver.reject(dir.error().message);
    auto path = dir->first / *name;
    // Never through a link: nobody else can swap the file between the download and its start.
    cwrap::UniqueFd fd(openat(dir->second.get(), name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        return resolver.reject(system_error_text(errno));
    fd.reset();

    auto guard = (*slot)->lock();
    if (!guard)
        return resolver.reject("state poisoned");
    // An earlier download, and the directory it had open, are dropped here.
    guard->download() = PendingDownload { path, total->value_or(0), 0, std::move(dir->second) };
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
        cwrap::UniqueFd fd(openat(download->dir.get(), download->path.filename().c_str(),
                        O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
    (void)framework::app_of(call).emit("kovra://update-progress", progress_payload(progress));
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

    std::filesystem::path path;
    std::expected<pid_t, std::string> started;
    {
        // Held to the start, so that the directory opened at begin stays open throughout.
        auto guard = (*slot)->lock();
        if (!guard)
            return resolver.reject("state poisoned");
        if (!guard->download())
            return resolver.reject("no download in progress");
        const PendingDownload& download = *guard->download();
        path = download.path;

        cwrap::UniqueFd installer(open_installer(download));
        struct stat st {};
        if (installer.get() < 0 || fstat(installer.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0
            || static_cast<std::uint64_t>(st.st_size) != download.received)
            return resolver.reject("incomplete download");
        if (download.total != 0 && download.total != download.received)
            return resolver.reject("size mismatch");

        // The installer is started through the descriptor just checked, whatever its name leads
        // to meanwhile. Only xdg-open needs a path, for programs it hands the file on to: it gets
        // the path only while that still leads to the checked file.
        switch (installer_kind(path.filename().string())) {
        case InstallerKind::Exe:
        case InstallerKind::Msi:
            started = spawn_detached_file(installer.get(), { path.string(), "/S", "/UPDATE", "/R" },
                                          ChildStream::Discard, ChildStream::Discard);
            break;
        case InstallerKind::AppImage:
            (void)fchmod(installer.get(), 0755);
            started = spawn_detached_file(installer.get(), { path.string() }, ChildStream::Discard, ChildStream::Discard);
            break;
        default:
            if (!path_leads_to(path, installer.get()))
                started = std::unexpected(system_error_text(ENOENT));
            else
                started = spawn_detached({ "xdg-open", path.string() }, ChildStream::Discard, ChildStream::Discard);
            break;
        }
    }
    if (!started)
        return resolver.reject("Failed to start installer: " + started.error());

    std::thread(exit_after_install, framework::app_of(call)).detach();
    resolver.resolve(path_text(path));
}

} // namespace shell
