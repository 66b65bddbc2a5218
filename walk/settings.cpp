#include "walk/settings.h"

namespace stampel {

NameRule& nameRule() {
    static NameRule rule;
    return rule;
}

}  // namespace stampel
