// Built without nlohmann-json: --json is refused with the package that brings it.

#include "ls/listing_sink.h"

namespace stampel::host::ls {

bool jsonAvailable(std::string& why) {
    why = "--json needs stampel-ls built with nlohmann-json (Debian: nlohmann-json3-dev)";
    return false;
}

std::unique_ptr<ListingSink> jsonSink(std::ostream&, VolumeFacts) { return nullptr; }

}  // namespace stampel::host::ls
