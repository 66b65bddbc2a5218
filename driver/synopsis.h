#pragma once
// The usage text, written through the paged writer.

namespace stampel {

// Writes the 27 lines of the synopsis; the date form of the "date=" line follows the country.
void printSynopsis();

}  // namespace stampel
