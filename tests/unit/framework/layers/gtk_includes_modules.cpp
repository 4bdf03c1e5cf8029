// Built against framework_gtk alone: the modules layer's header must not be found.
#include <framework/modules.hpp>
