// Fuzz target: the volume-locating code on a disk image made of the input's bytes. The first
// byte holds a number N (its low seven bits): every input is located with the default choice
// and, unless N is 0, as partition or boot image N ("@N"). Unless its top bit is set, the
// image's GPT and El Torito checksums are made to match first (seal_checksums.h), so that
// mutations get past them; with it set the checksum checks themselves are fuzzed. The rest is
// the whole image: MBR, GPT (512- or 4096-byte sectors), ISO 9660 with El Torito.
//
// Besides memory and undefined-behaviour faults the target checks that a located volume lies
// where the table puts it: inside the image, at the partition or boot image chosen (by default
// the whole image, a usable partition or an EFI boot image), cut to the partition, holding its
// own boot sector; that a volume is refused only with a reason; and that the GPT partitions
// that are not refused lie inside the image and overlap no other.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "image/drive_table.h"
#include "image/el_torito.h"
#include "image/error_words.h"
#include "image/image_file.h"
#include "image/partition_table.h"
#include "image/volume.h"
#include "seal_checksums.h"

namespace {

using namespace stampel::host;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// The image lives in a memory file that every input overwrites; the program opens it by path
// as it opens any image.
std::shared_ptr<ImageFile> openImage(const std::vector<std::uint8_t>& image) {
    std::size_t size = image.size();
    static int fd = ::memfd_create("locate", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        (size > 0 && ::pwrite(fd, image.data(), size, 0) != static_cast<ssize_t>(size))) {
        broken("cannot write the image to the memory file");
    }
    OpenOptions options;
    options.writesExpected = false;
    options.lockWait = LockWait(0);
    std::string reason;
    bool busy = false;
    std::shared_ptr<ImageFile> file = ImageFile::open(path, options, reason, busy);
    if (file == nullptr) broken("cannot open the memory file: " + reason);
    return file;
}

struct Place {
    std::uint64_t offset;
    std::uint64_t length;  // bytes the volume may reach from offset
};

// The GPT partitions that are not refused lie inside the image and overlap no other: the
// rest of the program trusts them as bounds.
void checkGpt(const PartitionTable& table, std::uint64_t imageBytes) {
    if (table.scheme != PartitionTable::Scheme::gpt || !table.fault.empty()) return;
    std::vector<const Partition*> usable;
    for (const Partition& p : table.partitions) {
        if (!p.fault.empty()) continue;
        if (p.length == 0 || p.offset > imageBytes || p.length > imageBytes - p.offset) {
            broken("GPT partition " + std::to_string(p.number) + " outside the image");
        }
        for (const Partition* q : usable) {
            if (p.offset < q->offset + q->length && q->offset < p.offset + p.length) {
                broken("GPT partitions " + std::to_string(q->number) + " and " + std::to_string(p.number) + " overlap");
            }
        }
        usable.push_back(&p);
    }
}

// Where a volume may lie for the choice: partition or boot image `choice`, or (0) the whole
// image, any partition that is not refused, any EFI boot image.
std::vector<Place> allowedPlaces(const ImageFile& file, const PartitionTable& table, unsigned choice) {
    std::vector<Place> places;
    if (choice == 0) places.push_back({0, file.size()});
    if (table.fault.empty()) {
        for (const Partition& p : table.partitions) {
            if (p.fault.empty() && (choice == 0 || p.number == choice)) places.push_back({p.offset, p.length});
        }
    }
    std::vector<BootImage> images;
    std::string reason;
    bool catalogCounts = choice == 0 || table.scheme == PartitionTable::Scheme::none;
    if (catalogCounts && isIso9660(file) && readBootCatalog(file, images, reason)) {
        for (const BootImage& b : images) {
            bool chosen = choice == 0 ? b.platform == eltorito::platformEfi : b.number == choice;
            if (chosen && b.offset < file.size()) places.push_back({b.offset, file.size() - b.offset});
        }
    }
    return places;
}

void checkVolume(Volume& volume, const std::vector<Place>& places, std::uint64_t imageBytes) {
    const VolumeGeometry& g = volume.geometry();
    std::uint64_t reach = std::uint64_t{volume.reachableSectors()} * g.bytesPerSector;
    bool placed = false;
    for (const Place& p : places) placed = placed || (volume.offset() == p.offset && reach <= p.length);
    if (!placed) broken("volume at byte " + std::to_string(volume.offset()) + " lies where no choice puts it");
    if (volume.offset() > imageBytes || reach > imageBytes - volume.offset()) broken("volume reaches past the image");
    if (volume.reachableSectors() == 0) broken("volume does not hold its own boot sector");
    std::vector<std::uint8_t> sector(g.bytesPerSector);
    if (!volume.read(0, 1, sector.data()).ok) broken("the boot sector cannot be read");
    if (!volume.read(volume.reachableSectors() - 1, 1, sector.data()).ok) broken("the last sector cannot be read");
    stampel::TransferResult past = volume.read(volume.reachableSectors(), 1, sector.data());
    if (past.ok || past.errorWord != errorword::sectorNotFound) broken("a sector past the volume was read");
}

// Locates the volume of the choice and checks it.
void locateAndCheck(const std::shared_ptr<ImageFile>& file, const PartitionTable& table, unsigned choice) {
    DriveSpec mapping;
    if (choice != 0) {
        mapping.where = DriveSpec::Where::partition;
        mapping.partition = choice;
    }
    std::string reason;
    std::unique_ptr<Volume> volume = locateVolume(file, mapping, reason);
    if (volume == nullptr) {
        if (reason.empty()) broken("volume refused without a reason");
        return;
    }
    checkVolume(*volume, allowedPlaces(*file, table, choice), file->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    unsigned choice = data[0] & 0x7Fu;
    std::vector<std::uint8_t> image(data + 1, data + size);
    if ((data[0] & 0x80u) == 0) stampel::fuzz::sealChecksums(image);
    std::shared_ptr<ImageFile> file = openImage(image);
    PartitionTable table = readPartitionTable(*file);
    checkGpt(table, file->size());
    locateAndCheck(file, table, 0);
    if (choice != 0) locateAndCheck(file, table, choice);
    return 0;
}
