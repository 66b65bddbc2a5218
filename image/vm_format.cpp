#include "image/vm_format.h"

#include <algorithm>
#include <vector>

#include "base/le.h"
#include "fat/vm_image.h"
#include "image/image_source.h"

namespace stampel::host {

namespace {

namespace vm = fat::vmimage;

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// The one big-endian format here.
std::uint32_t loadBigEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | load8(bytes, offset + i);
    return value;
}

// A VHD footer: the cookie, a known disk type and a checksum that holds.
bool isVhdFooter(std::span<const std::uint8_t> footer) {
    if (footer.size() < vm::vhdFooterBytes || !startsWith(footer, vm::vhdCookie)) return false;
    std::uint32_t type = loadBigEndian32(footer, vm::vhdDiskType);
    if (type != vm::vhdFixed && type != vm::vhdDynamic && type != vm::vhdDifferencing) return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < vm::vhdFooterBytes; ++i) {
        if (i < vm::vhdChecksum || i >= vm::vhdChecksum + 4) sum += footer[i];
    }
    return ~sum == loadBigEndian32(footer, vm::vhdChecksum);
}

}  // namespace

VmFormat vmFormatOf(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    if (startsWith(head, vm::qcowMagic)) return VmFormat::qcow2;
    if (startsWith(head, vm::vmdkSparseMagic) || startsWith(head, vm::vmdkDescriptorStart)) {
        return VmFormat::vmdk;
    }
    if (startsWith(head, vm::vdiTextStart) && head.size() >= vm::vdiSignatureOffset + 4 &&
        load32(head, vm::vdiSignatureOffset) == vm::vdiSignature) {
        return VmFormat::vdi;
    }
    if (startsWith(head, vm::vhdxMagic)) return VmFormat::vhdx;
    if (isVhdFooter(head) || isVhdFooter(tail)) return VmFormat::vhd;
    return VmFormat::raw;
}

VmFormat vmFormatOfImage(const ImageSource& image) {
    if (image.blockDevice()) return VmFormat::raw;
    std::uint64_t size = image.size();
    std::uint64_t probe = std::min<std::uint64_t>(size, vm::probeBytes);
    std::vector<std::uint8_t> head(probe), tail(probe);
    if (image.readAt(0, head) != 0 || image.readAt(size - probe, tail) != 0) return VmFormat::raw;
    return vmFormatOf(head, tail);
}

const char* formatName(VmFormat format) {
    switch (format) {
        case VmFormat::qcow2: return "qcow2";
        case VmFormat::vmdk: return "VMDK";
        case VmFormat::vdi: return "VDI";
        case VmFormat::vhd: return "VHD";
        case VmFormat::vhdx: return "VHDX";
        case VmFormat::raw: break;
    }
    return "raw";
}

const char* qemuFormatName(VmFormat format) {
    switch (format) {
        case VmFormat::qcow2: return "qcow2";
        case VmFormat::vmdk: return "vmdk";
        case VmFormat::vdi: return "vdi";
        case VmFormat::vhd: return "vpc";
        case VmFormat::vhdx: return "vhdx";
        case VmFormat::raw: break;
    }
    return "raw";
}

}  // namespace stampel::host
