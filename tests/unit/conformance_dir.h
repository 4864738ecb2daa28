// Where the golden archives of the independent writer lie: ZEM_CONFORMANCE_DIR, or the
// shared folder beside the repository.
#pragma once

#include <cstdlib>
#include <string>

namespace zem::test {

inline std::string ConformanceDir() {
    const char* fromEnvironment = std::getenv("ZEM_CONFORMANCE_DIR");
    if (fromEnvironment != nullptr && *fromEnvironment != 0) return fromEnvironment;
    std::string here = __FILE__;  // <repo>/tests/unit/this file
    for (int up = 0; up < 3; ++up) here = here.substr(0, here.find_last_of("/\\"));
    return here + "/../shared/conformance";
}

}  // namespace zem::test
