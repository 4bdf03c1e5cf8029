#pragma once

#include "signin/net.hpp"

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace signin {

// The context of one sign-in operation; built at its start and dropped at its end.
struct SigninContext {
    std::string service;
    std::string user;
    std::filesystem::path dir;
    std::chrono::milliseconds lock_wait { 3000 };
    ClientHandle client;
};

// Builds a context from vault_names, signin_dir and build_signin_client with a 3 s lock wait.
SigninContext make_signin_context();

struct SharedRecord {
    std::uint8_t v = 1;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;
};

struct RecordFound {
    SharedRecord record;
};
struct RecordNone { };
struct RecordFailed {
    std::string error;
};
using RecordReadResult = std::variant<RecordFound, RecordNone, RecordFailed>;

struct LockIo {
    std::string error;
};
struct LockTimedOut { };
using LockError = std::variant<LockIo, LockTimedOut>;

// The guard of the device lock; destroying it releases the lock.
class DeviceLock {
public:
    DeviceLock() = default;
    DeviceLock(std::filesystem::path path, dev_t dev, ino_t ino);
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

    const std::filesystem::path& path() const { return m_path; }
    bool held() const { return m_held; }
    // Refreshes the lock file's modification time so a slow live holder never looks stale.
    void touch() const;

private:
    friend void release_device_lock(DeviceLock& lock);
    std::filesystem::path m_path;
    bool m_held = false;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

std::filesystem::path signin_dir();
std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir, std::chrono::milliseconds wait);
void release_device_lock(DeviceLock& lock);

std::int64_t read_signed_out_at(const std::filesystem::path& dir);
void write_signed_out_at(const std::filesystem::path& dir);
std::int64_t now_millis();

std::pair<std::string, std::string> vault_names();
bool token_chars_ok(std::string_view text);
std::optional<SharedRecord> make_shared_record(std::string_view user_id, std::string_view refresh_token);
std::string shared_record_json(const SharedRecord& record);
// The lenient reader of the stored form; none when unreadable or invalid.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

RecordReadResult read_shared_record(const SigninContext& context);
std::expected<void, std::string> write_shared_record(const SigninContext& context, std::string_view stored_form);
std::expected<void, std::string> delete_shared_record(const SigninContext& context);

} // namespace signin
