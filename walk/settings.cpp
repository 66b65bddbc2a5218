#include "walk/settings.h"

namespace stampel {

Settings& settings() {
    static Settings s;
    return s;
}

}  // namespace stampel
