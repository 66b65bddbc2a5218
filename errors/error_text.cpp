#include "errors/error_text.h"

namespace stampel {

Text255 errorText(std::uint8_t) { return Text255(); }

}  // namespace stampel
