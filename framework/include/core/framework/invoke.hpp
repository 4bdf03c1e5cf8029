#pragma once

#include "framework/json.hpp"
#include "framework/result.hpp"
#include "framework/url.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace framework {

namespace detail {
// How an answer reaches the page; the IPC layer implements it. `send` is called at most once,
// from any thread.
struct ReplySink {
    virtual ~ReplySink() = default;
    virtual void send(bool ok, Json value) = 0;
};
} // namespace detail

// Answers one command call exactly once. Movable, not copyable; any thread. A resolver destroyed
// without an answer rejects the call with "command dropped without an answer", so every call is
// answered even when a task throws or is dropped.
class Resolver {
public:
    Resolver() = default;
    explicit Resolver(std::shared_ptr<detail::ReplySink> sink);
    Resolver(Resolver&&) noexcept = default;
    Resolver& operator=(Resolver&&) noexcept;
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;
    ~Resolver();

    void resolve(Json value);
    void reject(std::string message);
    void reject_json(Json value);
    bool answered() const { return !m_sink; }

private:
    std::shared_ptr<detail::ReplySink> m_sink;
};

using BytePayload = std::vector<std::uint8_t>;

// The page that made a call, as the layer that carried the call knows it. An Invoke only holds
// it and hands it back to that layer, which gives the calling window and webview.
class Caller {
public:
    virtual ~Caller() = default;
};

// One command call as the framework hands it to the invoke handler, after the access check.
class Invoke {
public:
    // `origin_url` is parsed here for origin(); an address that does not parse leaves origin() null.
    // `caller` may be null for a call that no page made.
    Invoke(std::string command, std::variant<Json, BytePayload> body, std::string origin_url,
           std::shared_ptr<Caller> caller, Resolver resolver);
    // For a caller that has already parsed `origin_url`: `origin` is its parse, shared between
    // calls from one document, and not null.
    Invoke(std::string command, std::variant<Json, BytePayload> body, std::string origin_url,
           std::shared_ptr<const Url> origin, std::shared_ptr<Caller> caller, Resolver resolver);
    Invoke(Invoke&&) noexcept = default;
    Invoke& operator=(Invoke&&) noexcept = default;

    const std::string& command() const { return m_command; }
    // The arguments object, or nullptr when the call carried a raw byte payload.
    const Json* args() const { return std::get_if<Json>(&m_body); }
    const BytePayload* bytes() const { return std::get_if<BytePayload>(&m_body); }
    // The address of the calling document, stamped by the framework where page script cannot
    // forge it.
    const std::string& origin_url() const { return m_origin_url; }
    // origin_url() parsed, or nullptr when it does not parse. Calls from pages always have one (an
    // address that does not parse is refused before any handler runs); only an Invoke built by hand
    // from such a string has none. Valid while this Invoke, or one moved from it, lives.
    const Url* origin() const { return m_origin.get(); }
    // Who made the call; null for a call that no page made. The layer that carried the call turns
    // it into the calling window and webview (framework/caller.hpp).
    const std::shared_ptr<Caller>& caller() const { return m_caller; }
    Resolver& resolver() { return m_resolver; }

private:
    std::string m_command;
    std::variant<Json, BytePayload> m_body;
    std::string m_origin_url;
    std::shared_ptr<const Url> m_origin;
    std::shared_ptr<Caller> m_caller;
    Resolver m_resolver;
};

// Argument helpers. On failure they give the framework's argument errors:
// "invalid args `<key>` for command `<command>`: <reader message>", and, for a byte payload where a
// JSON member is read, "invalid args `<key>` for command `<command>`: command <command> expected a
// value for key <key> but the IPC call used a bytes payload".
Result<std::string> arg_text(const Invoke& call, std::string_view key);
// arg_text without the copy, for large arguments: the same errors, and a view into the call's
// arguments that stays valid while `call` lives and is not moved from.
Result<std::string_view> arg_text_view(const Invoke& call, std::string_view key);
Result<std::optional<std::string>> arg_opt_text(const Invoke& call, std::string_view key);
Result<std::optional<double>> arg_opt_f64(const Invoke& call, std::string_view key);
Result<std::optional<float>> arg_opt_f32(const Invoke& call, std::string_view key);
Result<std::optional<std::uint64_t>> arg_opt_u64(const Invoke& call, std::string_view key);
// A required number: arg_opt_f64's errors, and "missing required key <key>" when absent or null.
Result<double> arg_f64(const Invoke& call, std::string_view key);
// A required list of strings, for the commands that take several paths. A null member is refused
// as a value of the wrong type, not taken as absent.
Result<std::vector<std::string>> arg_text_list(const Invoke& call, std::string_view key);

} // namespace framework
