#include "image/volume.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "image/error_words.h"
#include "image/image_source.h"
#include "image/io_error.h"

namespace stampel::host {

namespace {

TransferResult failed(std::uint16_t word) { return TransferResult{false, word}; }

}  // namespace

Volume::Volume(std::shared_ptr<ImageSource> file, std::uint64_t offset, std::uint64_t limitBytes,
               const VolumeGeometry& geometry, std::uint64_t bootChecksum)
    : image(std::move(file)), start(offset), geo(geometry), bootSum(bootChecksum) {
    std::uint64_t fits = limitBytes / geo.bytesPerSector;
    reachable = static_cast<std::uint32_t>(std::min<std::uint64_t>(geo.totalSectors, fits));
}

VolumeIdentity Volume::identity() const {
    return VolumeIdentity{image->canonicalPath(), start, geo.totalSectors, geo.bytesPerSector,
                          bootSum};
}

const std::uint8_t* Volume::parameterBlock(std::uint8_t drive0, std::uint8_t dosMajor) {
    block = buildParameterBlock(geo, drive0, dosMajor);
    return block.data();
}

bool Volume::inRange(std::uint32_t first, std::uint16_t count) const {
    return std::uint64_t{first} + count <= reachable;
}

TransferResult Volume::read(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) {
    if (!image->isOpen()) return failed(errorword::unknownUnit);
    if (!inRange(first, count)) return failed(errorword::sectorNotFound);
    std::size_t bytes = std::size_t{count} * geo.bytesPerSector;
    std::uint64_t at = start + std::uint64_t{first} * geo.bytesPerSector;
    // The directories, from the root on, are read through the image's mapped window. The FAT,
    // read again at every lookup and far from the directories, would move the window away and
    // back at every cluster of a chain, so its sectors are read on their own.
    bool nearDirectories = first >= geo.firstRootSector;
    if (!nearDirectories && readHeldFat(first, count, buffer)) return TransferResult{true, 0};
    IoStatus status = nearDirectories ? image->readNear(at, std::span(buffer, bytes))
                                      : image->readAt(at, std::span(buffer, bytes));
    if (status != 0) return failed(errorword::readFault);
    if (!nearDirectories) holdFat(first, count, buffer);
    return TransferResult{true, 0};
}

bool Volume::readHeldFat(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) const {
    if (heldFatCount == 0 || first != heldFatFirst || count != heldFatCount) return false;
    std::copy(heldFat.begin(), heldFat.end(), buffer);
    return true;
}

void Volume::holdFat(std::uint32_t first, std::uint16_t count, const std::uint8_t* buffer) {
    // A lookup reads one sector, or two where a FAT12 entry spans them; a longer read is the
    // whole FAT's, which the program does not read again as such.
    constexpr std::uint16_t mostHeld = 2;
    heldFatCount = 0;
    if (count > mostHeld) return;
    heldFat.assign(buffer, buffer + std::size_t{count} * geo.bytesPerSector);
    heldFatFirst = first;
    heldFatCount = count;
}

TransferResult Volume::write(std::uint32_t first, std::uint16_t count,
                             const std::uint8_t* buffer) {
    if (!image->isOpen()) return failed(errorword::unknownUnit);
    if (!inRange(first, count)) return failed(errorword::sectorNotFound);
    if (image->readOnly()) return failed(errorword::writeProtected);
    if (heldFatCount != 0 && first < heldFatFirst + heldFatCount && heldFatFirst < first + count) {
        heldFatCount = 0;
    }
    std::size_t bytes = std::size_t{count} * geo.bytesPerSector;
    std::uint64_t at = start + std::uint64_t{first} * geo.bytesPerSector;
    if (undo != nullptr) {
        std::vector<std::uint8_t> old(bytes);
        // Nothing is written without its undo record.
        if (image->readAt(at, old) != 0) {
            undoError = "cannot read the sectors to record them in the undo log";
            return failed(errorword::writeFault);
        }
        if (!undo->append(identity(), first, count, old, std::span(buffer, bytes), undoError)) {
            return failed(errorword::writeFault);
        }
    }
    IoStatus status = image->writeAt(at, std::span(buffer, bytes));
    if (status == 0) return TransferResult{true, 0};
    return failed(writeRefused(status) ? errorword::writeProtected : errorword::writeFault);
}

}  // namespace stampel::host
