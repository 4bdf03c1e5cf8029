#pragma once

// The sign-in store shared by the maker's desktop shells: the record kept in the Secret Service,
// the per-user sign-in directory with its lock file "device.lock" and its sign-out marker
// "signed-out-at". The stored record, the directory name, the lock protocol and the marker format
// are read and written by other programs too, so each is kept exactly as documented here.
//
// Nothing here logs or prints; the record's refresh token never leaves the store except in the
// returned values.

#include "signin/net.hpp"

#include <cwrap/unique_fd.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace signin {

// The context of one sign-in operation, built at its start and dropped at its end; nothing in it
// is cached between operations. `service` and `user` name the Secret Service item, `dir` is the
// sign-in directory, `lock_wait` bounds acquire_device_lock, `client` makes the platform calls.
struct SigninContext {
    std::string service;
    std::string user;
    std::filesystem::path dir;
    std::chrono::milliseconds lock_wait { 3000 };
    ClientHandle client;
};

// Builds a context from vault_names(), `dir` and build_signin_client(), with a 3 s lock wait.
// Reads nothing but the build settings; any thread.
SigninContext make_signin_context(std::filesystem::path dir);
// As above with signin_dir() as the directory (reads the environment).
SigninContext make_signin_context();

// The shared sign-in record. Valid when `v` is 1, `user_id` is 1 to 64 bytes of ASCII letters,
// digits, "-" and "_", and `refresh_token` is 16 to 4096 bytes that pass token_chars_ok.
// `updated_at` (milliseconds since the Unix epoch) is never checked.
struct SharedRecord {
    std::uint8_t v = 1;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;

    bool operator==(const SharedRecord&) const = default;
};

// The outcome of read_shared_record.
struct RecordFound {
    SharedRecord record;
};
// No item, or its text is unreadable or breaks the validity rules. Not an error.
struct RecordNone { };
// Any other failure of the credential store: no session bus, no Secret Service, a locked
// collection, a D-Bus error, a secret that is not UTF-8 text. `error` is for diagnosis only.
struct RecordFailed {
    std::string error;
};
using RecordReadResult = std::variant<RecordFound, RecordNone, RecordFailed>;

// Why acquire_device_lock failed. Callers report both as "busy".
struct LockIo {
    std::string error; // the operating system's text, or why the directory was refused
};
struct LockTimedOut { };
using LockError = std::variant<LockIo, LockTimedOut>;

namespace detail {
class LockKeepalive;
}

// The guard of the device lock that acquire_device_lock returns; destroying it releases the lock
// as release_device_lock does. Movable, not copyable; may be moved to and released on another
// thread. A held guard keeps its lock file open (close-on-exec), so that the file cannot be
// mistaken for a newer one that reuses its inode number, and owns a thread that refreshes the
// file's modification time every 5 s until the guard is released, however long the holder's own
// calls block, so a live holder is never taken over as stale by another process.
class DeviceLock {
public:
    DeviceLock() = default;
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

    // The lock file: the directory joined with "device.lock".
    const std::filesystem::path& path() const { return m_path; }
    bool held() const { return static_cast<bool>(m_fd); }

private:
    DeviceLock(std::filesystem::path path, cwrap::UniqueFd dir_fd, cwrap::UniqueFd fd,
               std::unique_ptr<detail::LockKeepalive> keepalive);
    friend std::expected<DeviceLock, LockError> acquire_device_lock(
        const std::filesystem::path& dir, std::chrono::milliseconds wait);
    friend void release_device_lock(DeviceLock& lock);

    std::filesystem::path m_path;
    cwrap::UniqueFd m_dir_fd; // the sign-in directory while held
    cwrap::UniqueFd m_fd;     // the open lock file while held
    std::unique_ptr<detail::LockKeepalive> m_keepalive;
};

// The sign-in directory: KOVRA_SIGNIN_DIR when set and not empty (its raw bytes, unchanged);
// otherwise XDG_RUNTIME_DIR (when set and not empty) or the temporary directory (TMPDIR when set
// and not empty, else "/tmp"), joined with "kovra-signin-" and 8 lower-case hexadecimal digits
// hashing the bytes of HOME (see home_hash). Creates nothing. Reads the environment; any thread
// that does not race a change of it.
std::filesystem::path signin_dir();

// The 32-bit hash in the directory's name: starting from 0x84222325, h = (h ^ byte) * 0x1b3
// modulo 2^32 for each byte (the low 32 bits of 64-bit FNV-1a). Pure.
std::uint32_t home_hash(std::string_view bytes);

// Takes the device lock in `dir`: creates the directory (and its parents, mode 0777 before the
// umask), sets its mode to 0700, then creates "device.lock" exclusively and writes the process id
// and "\n" into it. An existing lock file whose modification time is more than 20 s in the past is
// stale and taken over at once: under an flock of the directory, which our own processes take for
// every takeover and release, the entry is examined again and, only when it is still that file and
// still stale, removed and replaced by a new lock file before the flock is let go. A program that
// knows nothing of the flock and removes stale files and creates the lock exclusively, as the
// shared protocol has it, stays compatible: no file of a live holder here ever gets stale, and an
// exclusive creation that it wins makes this call wait. Otherwise the call pauses 40 ms and tries
// again, until `wait` has passed (checked on every pass).
// Gives LockIo at once when the directory cannot be made, when it is a symbolic link, is owned by
// another user or is writable by group or others, when the lock file cannot be created for
// another reason than that it exists, or when no keepalive thread can be started; LockTimedOut
// when the wait ran out. Blocking; any thread.
std::expected<DeviceLock, LockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::milliseconds wait);

// Releases a held guard: stops and joins its keepalive thread (at once, not at the end of a
// period), removes its lock file when it is still the file this guard created (never another
// process's), and sets `held` to false. Failures are ignored; releasing twice or
// releasing a guard that is not held does nothing. Any thread.
void release_device_lock(DeviceLock& lock);

// The sign-out marker in `dir`: the decimal value in "signed-out-at", trimmed of white space, with
// an optional sign. 0 when the file is missing, not a regular file, longer than 64 bytes, not
// UTF-8, not a decimal integer or out of the signed 64-bit range, and when the directory is a
// symbolic link, owned by another user or writable by others. Never blocks on a planted pipe or
// device. Any thread.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// Moves the sign-out marker in `dir` forward: writes the larger of now_millis() and the previous
// value plus one (saturating at the largest value), in decimal followed by "\n", rewriting the file
// in place. Creates the directory when missing. Gives whether the new value was written in full;
// a failure is not reported otherwise. Blocking; any thread.
bool write_signed_out_at(const std::filesystem::path& dir);

// Milliseconds since the Unix epoch on the wall clock, rounded down; 0 before the epoch.
std::int64_t now_millis();

// The Secret Service names of the record: (SIGNIN_SERVICE_NAME, "shared").
std::pair<std::string, std::string> vault_names();

// Whether every byte is allowed in a refresh token: ASCII letters, digits and + - . / = _ ~.
// True for empty text. Pure.
bool token_chars_ok(std::string_view text);

// A valid record with `v` 1, copies of the texts and `updated_at` = now_millis(), or none when
// either text breaks the validity rules (texts are not trimmed; lengths count bytes).
std::optional<SharedRecord> make_shared_record(std::string_view user_id, std::string_view refresh_token);

// The record's stored form: {"v":1,"user_id":"…","refresh_token":"…","updated_at":…}, keys in
// exactly this order, no white space, no trailing newline. Empty text if the record's texts are
// not UTF-8 (never the case for a valid record). Pure.
std::string shared_record_json(const SharedRecord& record);

// Reads a stored form, accepting what every shell's reader accepts: JSON white space around the
// value; an object with each of the four keys exactly once in any order (other keys skipped with
// their values), or an array of exactly the four values in declared order; `v` an integer 0 to
// 255 and `updated_at` a signed 64-bit integer (no fraction, no exponent); the texts as JSON
// strings with their escapes decoded. Then the validity rules apply. None when unreadable or
// invalid. Pure.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

// Reads the record from the Secret Service item (context.service, context.user): first the items
// that carry "service", "username" and "target" = "default", then, when none does, those that
// carry "service" and "username" alone. A found item that stays locked, or no item while the
// default collection is locked (a locked collection may hide its items), is RecordFailed, never
// RecordNone. Blocking D-Bus round trips (an unlock prompt may be shown); any thread.
RecordReadResult read_shared_record(const SigninContext& context);

// Stores `stored_form` as the secret of the item with the three attributes, replacing the secret
// of an existing item or creating one in the default collection. Gives the store's error text on
// failure, also when the collection is locked or the Secret Service is absent. Blocking; any thread.
std::expected<void, std::string> write_shared_record(const SigninContext& context, std::string_view stored_form);

// Deletes every item that carries the record's "service" and "username" (with or without
// "target"), so that no older copy written by another client is read afterwards. Succeeds when
// none exists (unless the default collection is locked); gives the store's error text on any
// other failure. Blocking; any thread.
std::expected<void, std::string> delete_shared_record(const SigninContext& context);

} // namespace signin
