// The GPT header decoder on headers built here, one bad field at a time, and the CRC-32 that
// guards headers and entry arrays.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/le.h"
#include "image/crc32.h"
#include "image/gpt.h"

namespace stampel::host {
namespace {

std::span<const std::uint8_t> bytesOf(const char* text) {
    return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

TEST(Crc32, CheckValueAndContinuation) {
    EXPECT_EQ(crc32(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(bytesOf("")), 0u);
    EXPECT_EQ(crc32(bytesOf("56789"), crc32(bytesOf("1234"))), 0xCBF43926u);
    std::vector<std::uint8_t> zeros(32, 0);
    EXPECT_EQ(crc32(zeros), 0x190A55ADu);
}

void store64(std::vector<std::uint8_t>& s, std::size_t at, std::uint64_t v) {
    store32(s, at, static_cast<std::uint32_t>(v));
    store32(s, at + 4, static_cast<std::uint32_t>(v >> 32));
}

void sealHeader(std::vector<std::uint8_t>& s) {
    std::uint32_t size = load32(s, gpt::headerSize);
    store32(s, gpt::headerCrc32, 0);
    if (size <= s.size()) store32(s, gpt::headerCrc32, crc32(std::span(s).first(size)));
}

// The primary header of a 512-byte-sector disk of 4096 sectors, as sgdisk lays it out.
std::vector<std::uint8_t> goodHeader() {
    std::vector<std::uint8_t> s(512, 0);
    std::memcpy(s.data(), "EFI PART", 8);
    store32(s, 8, 0x00010000);
    store32(s, gpt::headerSize, 92);
    store64(s, gpt::myLba, 1);
    store64(s, 32, 4095);
    store64(s, gpt::firstUsableLba, 34);
    store64(s, gpt::lastUsableLba, 4062);
    store64(s, gpt::entryArrayLba, 2);
    store32(s, gpt::entryCount, 128);
    store32(s, gpt::entrySize, 128);
    store32(s, gpt::entryArrayCrc32, 0x12345678);
    sealHeader(s);
    return s;
}

TEST(GptHeader, DecodesIntoHostOrder) {
    GptHeader h;
    std::string reason;
    ASSERT_TRUE(decodeGptHeader(goodHeader(), 1, h, reason)) << reason;
    EXPECT_EQ(h.myLba, 1u);
    EXPECT_EQ(h.firstUsableLba, 34u);
    EXPECT_EQ(h.lastUsableLba, 4062u);
    EXPECT_EQ(h.entryArrayLba, 2u);
    EXPECT_EQ(h.entryCount, 128u);
    EXPECT_EQ(h.entrySize, 128u);
    EXPECT_EQ(h.entryArrayCrc32, 0x12345678u);
}

struct BadHeader {
    const char* name;
    void (*damage)(std::vector<std::uint8_t>&);
    bool reseal;  // the CRC-32 made to match again, so that the field itself is judged
    const char* reason;
};

const BadHeader badHeaders[] = {
    {"Signature", [](auto& s) { s[7] = 'S'; }, true, "no \"EFI PART\" signature"},
    {"HeaderTooSmall", [](auto& s) { store32(s, gpt::headerSize, 91); }, true,
     "header size 91 bytes (92 to 512 expected)"},
    {"HeaderBeyondItsSector", [](auto& s) { store32(s, gpt::headerSize, 513); }, true,
     "header size 513 bytes (92 to 512 expected)"},
    {"HeaderCrc", [](auto& s) { s[60] ^= 1; }, false, "header CRC32 does not match"},
    {"ReservedBytesCovered", [](auto& s) { store32(s, gpt::headerSize, 96); }, false,
     "header CRC32 does not match"},
    {"OwnLba", [](auto& s) { store64(s, gpt::myLba, 4095); }, true, "header names LBA 4095 as its own"},
    {"EntrySizeNotAMultiple", [](auto& s) { store32(s, gpt::entrySize, 136); }, true,
     "partition entry size 136 bytes (128 times a power of two expected)"},
    {"EntrySizeNotAPowerOfTwo", [](auto& s) { store32(s, gpt::entrySize, 384); }, true,
     "partition entry size 384 bytes (128 times a power of two expected)"},
    {"EntrySizeZero", [](auto& s) { store32(s, gpt::entrySize, 0); }, true,
     "partition entry size 0 bytes (128 times a power of two expected)"},
    {"UsableAreaReversed", [](auto& s) { store64(s, gpt::firstUsableLba, 5000); }, true,
     "first usable LBA 5000 after the last usable LBA 4062"},
};

void PrintTo(const BadHeader& c, std::ostream* os) { *os << c.name; }

class GptHeaderRefused : public testing::TestWithParam<BadHeader> {};

TEST_P(GptHeaderRefused, NamesTheField) {
    std::vector<std::uint8_t> s = goodHeader();
    GetParam().damage(s);
    if (GetParam().reseal) sealHeader(s);
    GptHeader h;
    std::string reason;
    EXPECT_FALSE(decodeGptHeader(s, 1, h, reason));
    EXPECT_EQ(reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Fields, GptHeaderRefused, testing::ValuesIn(badHeaders),
                         [](const testing::TestParamInfo<BadHeader>& i) { return i.param.name; });

// The stored byte order of a GUID: the first three fields little-endian.
TEST(GptGuid, TextInTheWrittenOrder) {
    const std::uint8_t esp[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                  0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
    EXPECT_EQ(guidText(esp), "C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
}

}  // namespace
}  // namespace stampel::host
