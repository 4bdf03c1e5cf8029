// Built against framework_core alone: the gtk layer's header must not be found.
#include <framework/app.hpp>
