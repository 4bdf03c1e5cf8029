#pragma once

#include <cwrap/unique_fd.hpp>

#include <framework/json.hpp>

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// The one download in progress: the installer file (the download directory's path at begin
// joined with the installer name), the total the page announced (0 for none), the bytes appended
// so far, and the download directory as begin opened and checked it: a close-on-exec descriptor of
// the directory itself, never a link by its name. Every later file operation of the download goes
// through `dir`, so a directory renamed or swapped for a link afterwards sends nothing elsewhere.
// It is closed when the download is dropped.
struct PendingDownload {
    std::filesystem::path path;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    cwrap::UniqueFd dir;
};

// The payload of "kovra://update-progress".
struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;
};

// Shared state of the update commands, registered once as application state. A lock guarding an
// optional download, plus a broken flag set when a holder failed half-way; while it is set every
// update command answers "state poisoned" and changes nothing.
class UpdateSlot {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_slot(other.m_slot)
            , m_lock(std::move(other.m_lock))
            , m_unwinding_at_start(other.m_unwinding_at_start)
        {
        }
        // A holder that leaves through an exception breaks the slot, like a lock whose holder
        // failed in the middle of its work.
        ~Guard()
        {
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_unwinding_at_start)
                m_slot.m_broken = true;
        }
        std::optional<PendingDownload>& download() { return m_slot.m_download; }

    private:
        friend class UpdateSlot;
        Guard(UpdateSlot& slot, std::unique_lock<std::mutex> lock)
            : m_slot(slot)
            , m_lock(std::move(lock))
            , m_unwinding_at_start(std::uncaught_exceptions())
        {
        }
        UpdateSlot& m_slot;
        std::unique_lock<std::mutex> m_lock;
        int m_unwinding_at_start;
    };

    // Takes the lock; none when the slot is broken ("state poisoned"). Any thread.
    std::optional<Guard> lock();

private:
    std::mutex m_mutex;
    bool m_broken = false;
    std::optional<PendingDownload> m_download;
};

// The installer name the page's "filename" becomes: its last path component ('/' or '\'), only
// ASCII letters, digits, '-', '.', '_', without leading or trailing dots. Errors:
// "bad installer name" (empty, or longer than 128 bytes), "unsupported installer kind".
std::expected<std::string, std::string> sanitize_installer_name(std::string_view filename);

enum class InstallerKind { Exe, Msi, AppImage, Deb, Other };
// The kind by the lower-cased name's suffix; Other for none of ".exe", ".msi", ".appimage", ".deb".
InstallerKind installer_kind(std::string_view name);

// The lenient base64 decoder of the update chunks: the standard alphabet, white space (tab, LF,
// CR, space) skipped anywhere, the first '=' ends the data, left-over bits dropped, a lone last
// symbol gives nothing; any other byte fails ("bad base64").
std::expected<std::vector<unsigned char>, std::string> decode_base64_lenient(std::string_view data);

// -1 when total is 0, else received/total*100 rounded half away from zero, at most 100.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// The event payload {"received":..,"total":..,"percent":..}; its members keep that order when it
// is written out (compact).
framework::Json progress_payload(const UpdateProgress& progress);

} // namespace shell
