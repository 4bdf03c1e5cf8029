#pragma once

// The deleter table's entries for libsecret's plain types. Include only where libsecret is linked.

#include "cwrap/gunique.hpp"

#include <libsecret/secret.h>

namespace cwrap {

template <>
struct GUniqueDeleter<SecretValue> {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

} // namespace cwrap
