/*
 * Carries out three page commands: operate on the calling window, open or bring forward a panel
 * window, and start a second copy of the program on an address. Each reads its arguments first and
 * stops at the first error, so nothing is changed or started on bad input. The two that take an
 * address pass it through one check against the built-in start address before they act. Window
 * labels and sizes are brought into their allowed form, not refused.
 */
#include "windows/window_commands.hpp"

#include "processes/child_process.hpp"
#include "startup/start_address.hpp"
#include "windows/init_script.hpp"
#include "windows/page_script.hpp"

#include <framework/caller.hpp>
#include <framework/url.hpp>
#include <lorvane/build_settings.hpp>

#include <algorithm>
#include <filesystem>

namespace shell {

namespace {

constexpr std::string_view kDefaultPanelLabel = "kovra-game";
constexpr std::size_t kMaxLabelLength = 48;

// Sizes in logical pixels: the requested value or the default, kept within [low, high].
double clamp_dimension(std::optional<double> requested, double fallback, double low, double high)
{
    // With default 1280 and limits 320 and 7680, a missing width gives 1280, a width of 100 gives
    // 320 and one of 10000 gives 7680.
    return std::min(std::max(requested.value_or(fallback), low), high);
}

// Answers a window operation's outcome: null, or its error's display text.
void answer(framework::Resolver& resolver, const framework::Result<void>& result)
{
    if (result)
        resolver.resolve(nullptr);
    else
        resolver.reject(result.error().message);
}

// The parsed address when it is https on the built-in start address's host; otherwise the error
// text of the caller's command (`prefix` + "no panel address" / "bad address" /
// "foreign host refused").
framework::Result<framework::Url> platform_address(std::string_view url, std::string_view prefix)
{
    // Tested before parsing, so a program without a built-in address gives this text for any
    // input. Success also tells the caller that builtin_start_url() can be dereferenced.
    if (!builtin_start_url())
        return framework::fail(std::string(prefix) + "no panel address");
    auto parsed = framework::Url::parse(url);
    if (!parsed)
        return framework::fail(std::string(prefix) + "bad address");
    if (!is_platform_https(*parsed))
        return framework::fail(std::string(prefix) + "foreign host refused");
    return parsed;
}

// The optional "width" and "height" arguments of the sizing commands, read in that order.
struct RequestedSize {
    std::optional<double> width;
    std::optional<double> height;
};

framework::Result<RequestedSize> requested_size(const framework::Invoke& call)
{
    auto width = framework::arg_opt_f64(call, "width");
    // Two layers: the result fails when the argument can't be read, while an argument that was not
    // given is a success holding an empty optional. The default for it is chosen later, since the
    // commands use different limits.
    if (!width)
        return std::unexpected(width.error());
    auto height = framework::arg_opt_f64(call, "height");
    if (!height)
        return std::unexpected(height.error());
    return RequestedSize { *width, *height };
}

void run_window_op(framework::Resolver& resolver, const framework::Window& window, std::string_view op,
                   const RequestedSize& requested)
{
    if (op == "size") {
        framework::LogicalSize size { clamp_dimension(requested.width, 1280, 320, 7680),
                                      clamp_dimension(requested.height, 800, 240, 4320) };
        // Leaving full screen and un-maximizing only tidy up; their outcome does not matter.
        (void)window.set_fullscreen(false);
        (void)window.unmaximize();
        // Comes after leaving full screen and maximized state, and before centering, which depends
        // on the new size. A failure here is the answer, and the window is then not centered.
        if (auto r = window.set_size(size); !r) {
            resolver.reject(r.error().message);
            return;
        }
        (void)window.center();
        resolver.resolve(nullptr);
    } else if (op == "close") {
        answer(resolver, window.close());
    } else if (op == "front") {
        (void)window.show();
        // The answer reports only the focus request; the outcome of show is dropped.
        answer(resolver, window.set_focus());
    } else if (op == "framed") {
        answer(resolver, window.set_decorations(true));
    } else if (op == "frameless") {
        answer(resolver, window.set_decorations(false));
    } else if (op == "maximize") {
        answer(resolver, window.maximize());
    } else if (op == "fullscreen") {
        answer(resolver, window.set_fullscreen(true));
    } else {
        resolver.reject("kovra_window_ctl: unknown op");
    }
}

} // namespace

std::string panel_window_label(const std::optional<std::string>& requested)
{
    std::string label;
    // Read as unsigned bytes, so the bytes of a non-ASCII letter lie above every accepted range
    // and are dropped one by one. "my panel!" gives "mypanel".
    for (unsigned char c : requested.value_or(std::string(kDefaultPanelLabel))) {
        // Counts kept characters only: 60 spaces followed by "a" still give "a".
        if (label.size() == kMaxLabelLength)
            break;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (keep)
            label.push_back(static_cast<char>(c));
    }
    return label.empty() ? std::string(kDefaultPanelLabel) : label;
}

std::string panel_init_script(std::string_view serialized_start_address)
{
    return "window.__KV_PANEL_URL=" + js_string_literal(serialized_start_address) + ";\n"
        + std::string(page_script_text());
}

void kovra_window_ctl(framework::Invoke& call, Caller)
{
    auto& resolver = call.resolver();
    auto window = framework::window_of(call);
    if (!window)
        return resolver.reject(window.error().message);
    auto op = framework::arg_text(call, "op");
    if (!op)
        return resolver.reject(op.error().message);
    // Read for every operation, so an unreadable width also fails "close" or "front", before the
    // window is touched.
    auto size = requested_size(call);
    if (!size)
        return resolver.reject(size.error().message);
    run_window_op(resolver, *window, *op, *size);
}

void kovra_open_window(framework::Invoke& call, Caller)
{
    auto& resolver = call.resolver();
    auto url = framework::arg_text(call, "url");
    if (!url)
        return resolver.reject(url.error().message);
    auto size = requested_size(call);
    if (!size)
        return resolver.reject(size.error().message);
    auto label_arg = framework::arg_opt_text(call, "label");
    if (!label_arg)
        return resolver.reject(label_arg.error().message);
    auto title = framework::arg_opt_text(call, "title");
    if (!title)
        return resolver.reject(title.error().message);

    auto address = platform_address(*url, "kovra_open_window: ");
    if (!address)
        return resolver.reject(address.error().message);

    auto label = panel_window_label(*label_arg);
    const auto& app = framework::app_of(call);
    // The lookup uses the reduced label, so requests for "a b" and "ab" reach the same window. It
    // comes after the address check: a refused address does not bring an open window forward
    // either.
    if (auto existing = app.get_window(label)) {
        // An open panel window is only brought forward: not navigated, resized or retitled.
        (void)existing->show();
        (void)existing->set_focus();
        return resolver.resolve(nullptr);
    }

    // Every panel window gets the same script: the built-in address, then the page script.
    static const std::string init_script = panel_init_script(builtin_start_url()->href());
    framework::WindowSettings settings;
    settings.label = label;
    settings.url = address->href();
    settings.title = title->value_or(std::string(build_settings::DEFAULT_WINDOW_TITLE));
    // The lower limits are 480 by 360, higher than the 320 by 240 that the "size" operation allows
    // later on.
    settings.inner_size = { clamp_dimension(size->width, 1280, 480, 7680), clamp_dimension(size->height, 800, 360, 4320) };
    settings.focused = true;
    settings.init_script = init_script;
    auto window = app.build_window(std::move(settings));
    // Only building can fail the command; the focus request after it is dropped without a look.
    if (!window)
        return resolver.reject(window.error().message);
    (void)window->set_focus();
    resolver.resolve(nullptr);
}

void kovra_open_app_window(framework::Invoke& call, Caller)
{
    auto& resolver = call.resolver();
    auto url = framework::arg_text(call, "url");
    if (!url)
        return resolver.reject(url.error().message);
    // Asked here first so that this text keeps its command name; platform_address, called below
    // with an empty prefix, would give it bare.
    if (!builtin_start_url())
        return resolver.reject("kovra_open_app_window: no panel address");
    // The other two texts carry no command prefix.
    auto address = platform_address(*url, "");
    if (!address)
        return resolver.reject(address.error().message);

    std::error_code ec;
    // On Linux this link names the running executable, so the second copy starts from the same
    // program whatever the first argument or the working directory was. The error_code form
    // reports a failure as a value, not as an exception.
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return resolver.reject(ec.message());
    // The second copy accepts the serialized address as its start address.
    auto child = spawn_detached({ program.string(), address->href() }, ChildStream::Inherit, ChildStream::Inherit);
    if (!child)
        return resolver.reject(child.error());
    // Null means that the child was started; whether it went on to open a window is not known
    // here.
    resolver.resolve(nullptr);
}

} // namespace shell
