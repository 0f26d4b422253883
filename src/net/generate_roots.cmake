# Writes OUTPUT, a C++ source holding every certificate of the PEM bundle INPUT.
# One string literal per certificate keeps each literal far below MSVC's limit.
file(READ "${INPUT}" bundle)
string(REPLACE "\r" "" bundle "${bundle}")
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certs "${bundle}")
list(LENGTH certs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no certificate found in ${INPUT}")
endif()

set(body "")
foreach(cert IN LISTS certs)
  string(REPLACE "\n" "\\n\"\n    \"" cert "${cert}")
  string(APPEND body "    \"${cert}\\n\",\n")
endforeach()

set(text "// Generated at build time from ${INPUT}; do not edit.
#include <cstddef>

namespace olvane::net::detail {

extern const char* const kBuiltinRootChunks[];
extern const std::size_t kBuiltinRootChunkCount;

const char* const kBuiltinRootChunks[] = {
${body}};
const std::size_t kBuiltinRootChunkCount = ${count};

}  // namespace olvane::net::detail
")
# Rewrite only on change so that a rebuild does not recompile for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
