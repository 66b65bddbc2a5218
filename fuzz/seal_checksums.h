#pragma once
// Makes the checksums of an image's tables match their contents again, so that the fuzzer's
// mutations of a GPT or an El Torito catalog reach the code behind the checksum checks: the
// entry array CRC-32 and the header CRC-32 of every GPT header (at LBA 1 and the last LBA,
// for 512- and 4096-byte sectors), and the validation entry's checksum of the boot catalog.

#include <cstdint>
#include <vector>

namespace stampel::fuzz {

void sealChecksums(std::vector<std::uint8_t>& image);

}  // namespace stampel::fuzz
