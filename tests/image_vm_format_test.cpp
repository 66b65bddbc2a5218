// Which headers make an image a virtual machine's: each format's own, a fixed VHD by a footer
// whose checksum holds; a FAT boot sector, or a footer with a wrong checksum, stays raw.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "base/le.h"
#include "fat/vm_image.h"
#include "image/vm_format.h"

namespace stampel {
namespace {

using host::VmFormat;
namespace vm = fat::vmimage;

std::vector<std::uint8_t> startingWith(std::string_view text) {
    std::vector<std::uint8_t> bytes(vm::probeBytes, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

std::vector<std::uint8_t> vhdFooter(std::uint32_t type, bool checksumHolds) {
    std::vector<std::uint8_t> footer = startingWith(vm::vhdCookie);
    footer[vm::vhdDiskType + 3] = static_cast<std::uint8_t>(type);
    std::uint32_t sum = 0;
    for (std::uint8_t b : footer) sum += b;
    std::uint32_t checksum = ~sum + (checksumHolds ? 0 : 1);
    for (int i = 0; i < 4; ++i) footer[vm::vhdChecksum + i] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
    return footer;
}

TEST(VmFormat, HeadersTellTheFormat) {
    std::vector<std::uint8_t> vdi = startingWith("<<< QEMU VM Virtual Disk Image >>>\n");
    store32(vdi, vm::vdiSignatureOffset, vm::vdiSignature);
    std::vector<std::uint8_t> fatBoot = startingWith("\xEB\x3C\x90mkfs.fat");
    std::vector<std::uint8_t> vdiSignatureAlone = fatBoot;
    store32(vdiSignatureAlone, vm::vdiSignatureOffset, vm::vdiSignature);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;
        std::vector<std::uint8_t> tail;
        VmFormat expected;
    } cases[] = {
        {"qcow2", startingWith(vm::qcowMagic), fatBoot, VmFormat::qcow2},
        {"VMDK sparse extent", startingWith(vm::vmdkSparseMagic), fatBoot, VmFormat::vmdk},
        {"VMDK descriptor", startingWith("# Disk DescriptorFile\nversion=1\n"), fatBoot, VmFormat::vmdk},
        {"VDI", vdi, fatBoot, VmFormat::vdi},
        {"VHDX", startingWith(vm::vhdxMagic), fatBoot, VmFormat::vhdx},
        {"dynamic VHD", vhdFooter(vm::vhdDynamic, true), vhdFooter(vm::vhdDynamic, true), VmFormat::vhd},
        {"fixed VHD", fatBoot, vhdFooter(vm::vhdFixed, true), VmFormat::vhd},
        {"raw FAT image", fatBoot, fatBoot, VmFormat::raw},
        {"VHD footer with a wrong checksum", fatBoot, vhdFooter(vm::vhdFixed, false), VmFormat::raw},
        {"VHD footer of an unknown disk type", fatBoot, vhdFooter(7, true), VmFormat::raw},
        {"VDI signature without its text", vdiSignatureAlone, fatBoot, VmFormat::raw},
        {"image shorter than a sector", {0xEB, 0x3C}, {0xEB, 0x3C}, VmFormat::raw},
    };
    for (const Case& c : cases) EXPECT_EQ(host::vmFormatOf(c.head, c.tail), c.expected) << c.name;
}

}  // namespace
}  // namespace stampel
