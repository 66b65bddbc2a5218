#include "walk/settings.h"

namespace stampel {

Settings& settings() {
    static Settings s;
    return s;
}

NameRule& nameRule() {
    static NameRule rule;
    return rule;
}

}  // namespace stampel
