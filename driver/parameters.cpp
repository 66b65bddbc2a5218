#include "driver/parameters.h"

#include "machine/machine.h"

namespace stampel {

namespace {
bool separates(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::vector<Text255> splitParameters(std::string_view tail) {
    std::vector<Text255> parameters;
    std::size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && separates(tail[i])) ++i;
        std::size_t start = i;
        while (i < tail.size() && !separates(tail[i])) ++i;
        if (i > start) parameters.emplace_back(tail.substr(start, i - start));
    }
    return parameters;
}

std::vector<Text255> programParameters() { return splitParameters(machine().commandTail()); }

}  // namespace stampel
