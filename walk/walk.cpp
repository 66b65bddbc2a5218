#include "walk/walk.h"

namespace stampel {

void walkRootDirectory(std::string_view, const DateSpec&, std::string_view) {}

}  // namespace stampel
