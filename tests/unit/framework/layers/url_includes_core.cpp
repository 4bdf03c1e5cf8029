// Built against framework_url alone: the core layer's header must not be found.
#include <framework/json.hpp>
