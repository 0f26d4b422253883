// Every member of the JSON document type, compiled once for the core and
// everything linking it (see json_instance.hpp).
#include "core/json_instance.hpp"

#if defined(__GNUC__) && !defined(__clang__)
template class nlohmann::basic_json<>;
#endif
