#pragma once

#include <expected>
#include <string>
#include <utility>

namespace framework {

// An error with the text that a page or a log line shows. Errors carry display text only;
// callers that need to tell failures apart use their own enums.
struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text)
        : message(std::move(text))
    {
    }
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("gone");`
inline std::unexpected<Error> fail(std::string text)
{
    return std::unexpected<Error>(Error(std::move(text)));
}

} // namespace framework
