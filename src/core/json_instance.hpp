// The JSON document type's members are compiled once, in json_instance.cpp.
// The build puts this header in every precompiled header of a target that
// links the core, so no other source compiles them again: most sources use
// the type, and its members were up to a tenth of their compile time (the
// most in the unoptimised test units, the least where -O2 inlines them).
#pragma once

#include <nlohmann/json.hpp>

// GCC only: the one compiler the explicit instantiation is built and tested with.
#if defined(__GNUC__) && !defined(__clang__)
extern template class nlohmann::basic_json<>;
#endif
