#include "image/drive_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fat/cluster_ties.h"
#include "image/error_words.h"
#include "image/find_first.h"
#include "image/image_file.h"
#include "image/io_error.h"
#include "image/volume.h"
#include "image/volume_source.h"

namespace stampel::host {

namespace {

constexpr std::uint16_t dos3LongestFat = 255;

}  // namespace

std::string driveName(std::uint8_t drive0) {
    return std::string(1, static_cast<char>('A' + drive0)) + ":";
}

DriveTable::DriveTable() : images(std::make_unique<OpenImages>()) {}
DriveTable::~DriveTable() = default;

void DriveTable::map(char letter, DriveSpec driveSpec) {
    // Made whole and moved in: clang 14 takes an Entry, with its member initializers, for not
    // default-constructible inside the class that declares it, and refuses emplace().
    drives.at(static_cast<std::uint8_t>(letter - 'A')) = Entry{std::move(driveSpec), nullptr, false, {}, nullptr};
}

const DriveTable::Entry* DriveTable::entryOf(std::uint8_t drive0) const {
    return drive0 < drives.size() && drives[drive0] ? &*drives[drive0] : nullptr;
}

DriveTable::Entry* DriveTable::entryOf(std::uint8_t drive0) {
    return const_cast<Entry*>(std::as_const(*this).entryOf(drive0));
}

bool DriveTable::anyMapped() const {
    return std::any_of(drives.begin(), drives.end(), [](const std::optional<Entry>& e) { return e.has_value(); });
}
bool DriveTable::isMapped(std::uint8_t drive0) const { return entryOf(drive0) != nullptr; }
void DriveTable::setWritesExpected(bool expected) { writesExpected = expected; }
void DriveTable::setLockTimeout(int seconds) { lockTimeoutSeconds = seconds < 0 ? 0 : seconds; }

void DriveTable::setLockWaitNotice(std::function<void(const std::string& line)> notice) {
    lockWaitNotice = std::move(notice);
}

void DriveTable::setJournal(std::unique_ptr<WriteJournal> journal) {
    undoLog = std::move(journal);
    for (std::optional<Entry>& entry : drives) {
        if (entry && entry->volume != nullptr) entry->volume->setJournal(undoLog.get());
    }
}

Volume* DriveTable::open(std::uint8_t drive0, std::string& refusal) {
    Entry* found = entryOf(drive0);
    if (found == nullptr) {
        refusal = "drive " + driveName(drive0) + " is not mapped (map it with --drive " +
                  std::string(1, static_cast<char>('A' + drive0)) + "=IMAGE)";
        return nullptr;
    }
    Entry& entry = *found;
    if (entry.tried) {
        // As at the first open: the reason only for a drive refused.
        if (entry.volume == nullptr) refusal = entry.refusal;
        return entry.volume.get();
    }
    entry.tried = true;
    std::string prefix = driveName(drive0) + " " + entry.driveSpec.image;
    std::string reason;
    bool busy = false;
    LockWait wait(lockTimeoutSeconds);
    wait.onWait = lockWaitNotice;
    auto file = images->open(entry.driveSpec.image, OpenOptions{writesExpected, namedWait(wait, prefix)},
                             reason, busy);
    if (file != nullptr) {
        entry.volume = locateVolume(file, entry.driveSpec, reason);
    }
    if (entry.volume == nullptr) {
        entry.refusal = prefix + (busy ? " " : ": ") + reason;
        refusal = entry.refusal;
        return nullptr;
    }
    entry.volume->setJournal(undoLog.get());
    return entry.volume.get();
}

const std::uint8_t* DriveTable::parameterBlock(std::uint8_t drive0, std::uint8_t dosMajor,
                                               std::string& refusal) {
    Volume* volume = open(drive0, refusal);
    if (volume == nullptr) return nullptr;
    if (volume->geometry().isFat32()) {
        refusal = driveName(drive0) + " " + entryOf(drive0)->driveSpec.image +
                  ": FAT32 volume, which only DOS 7.10 and later reach; use --dos-version 7.10 or later";
        return nullptr;
    }
    // Before DOS 4 the block holds the sectors per FAT in one byte; a longer table cannot be
    // described, and a cut count would hide the table's tail from the program.
    std::uint32_t perFat = volume->geometry().sectorsPerFat;
    if (dosMajor < 4 && perFat > dos3LongestFat) {
        refusal = driveName(drive0) + " " + entryOf(drive0)->driveSpec.image + ": " + std::to_string(perFat) +
                  " sectors per FAT are more than the parameter block of DOS " +
                  std::to_string(dosMajor) + " holds (" + std::to_string(dos3LongestFat) +
                  "); use --dos-version 4.00 or later";
        return nullptr;
    }
    return volume->parameterBlock(drive0, dosMajor);
}

bool DriveTable::extendedParameterBlock(std::uint8_t drive0,
                                        std::array<std::uint8_t, extdpb::bufferSize>& buffer,
                                        std::string& refusal) {
    Volume* volume = open(drive0, refusal);
    if (volume == nullptr) return false;
    buffer = buildExtendedParameterBlock(volume->geometry(), drive0);
    return true;
}

const VolumeGeometry* DriveTable::geometry(std::uint8_t drive0, std::string& refusal) {
    Volume* volume = open(drive0, refusal);
    return volume == nullptr ? nullptr : &volume->geometry();
}

bool DriveTable::isFat32(std::uint8_t drive0) {
    std::string refusal;
    Volume* volume = open(drive0, refusal);
    return volume != nullptr && volume->geometry().isFat32();
}

struct VolumeTies {
    explicit VolumeTies(Volume& volume)
        : source(volume),
          // A sector at a time: the pass reads each directory only up to its end marker.
          reader(source, volumeLayout(volume.geometry()), fat::DirectoryReader::Reads::bySector),
          ties(reader) {}
    VolumeSource source;
    fat::DirectoryReader reader;
    fat::ClusterTies ties;
};

VolumeTies* DriveTable::tiesOf(std::uint8_t drive0) {
    // Asked at every directory a walk enters: once made, the ties stay with the open volume.
    Entry* made = entryOf(drive0);
    if (made != nullptr && made->ties != nullptr) return made->ties.get();
    std::string refusal;
    Volume* volume = open(drive0, refusal);
    if (volume == nullptr) return nullptr;
    Entry& entry = *entryOf(drive0);
    if (entry.ties == nullptr) entry.ties = std::make_shared<VolumeTies>(*volume);
    return entry.ties.get();
}

std::uint8_t DriveTable::clusterPredecessors(std::uint8_t drive0, std::uint32_t cluster) {
    VolumeTies* t = tiesOf(drive0);
    return t == nullptr ? 0 : static_cast<std::uint8_t>(t->ties.predecessors(cluster));
}

bool DriveTable::clusterNamed(std::uint8_t drive0, std::uint32_t cluster) {
    VolumeTies* t = tiesOf(drive0);
    return t != nullptr && t->ties.named(cluster);
}

std::string DriveTable::writeRefusal(std::uint8_t drive0) {
    std::string refusal;
    Volume* volume = open(drive0, refusal);
    if (!writesExpected || volume == nullptr || !volume->file().readOnly()) return {};
    return driveName(drive0) + " " + entryOf(drive0)->driveSpec.image + ": cannot be written: " +
           volume->file().whyReadOnly() + "; nothing was changed (a preview, /n, only reads)";
}

Volume* DriveTable::transferVolume(std::uint8_t drive0) {
    Entry* entry = entryOf(drive0);
    if (entry != nullptr && entry->tried) return entry->volume.get();
    std::string refusal;
    return open(drive0, refusal);
}

TransferResult DriveTable::read(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                                std::uint8_t* buffer) {
    Volume* volume = transferVolume(drive0);
    if (volume == nullptr) return TransferResult{false, errorword::unknownUnit};
    return volume->read(first, count, buffer);
}

TransferResult DriveTable::readForWriteBack(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                                            std::uint8_t* buffer, std::uint16_t& keptSectorBytes) {
    keptSectorBytes = 0;
    Volume* volume = transferVolume(drive0);
    if (volume == nullptr) return TransferResult{false, errorword::unknownUnit};
    TransferResult result = volume->read(first, count, buffer);
    const VolumeGeometry& geometry = volume->geometry();
    if (result.ok && first >= geometry.firstRootSector && !volume->file().readOnly()) {
        keptSectorBytes = geometry.bytesPerSector;
    }
    return result;
}

TransferResult DriveTable::write(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                                 const std::uint8_t* buffer) {
    Volume* volume = transferVolume(drive0);
    if (volume == nullptr) return TransferResult{false, errorword::unknownUnit};
    TransferResult result = volume->write(first, count, buffer);
    // A write that failed may have been recorded without reaching the disk.
    if (!result.ok) journalComplete = false;
    return result;
}

std::uint16_t DriveTable::sectorSize(std::uint8_t drive0) const {
    const Entry* entry = entryOf(drive0);
    if (entry == nullptr || entry->volume == nullptr) return 0;
    return entry->volume->geometry().bytesPerSector;
}

bool DriveTable::writable(std::uint8_t drive0) const {
    const Entry* entry = entryOf(drive0);
    return entry != nullptr && entry->volume != nullptr && !entry->volume->file().readOnly();
}

std::string DriveTable::writeFailureDetail(std::uint8_t drive0) const {
    const Entry* entry = entryOf(drive0);
    if (entry == nullptr || entry->volume == nullptr) return {};
    return entry->volume->undoFailure();
}

FindResult DriveTable::findFirst(std::uint8_t drive0, const std::vector<std::string>& directories,
                                 std::string_view pattern, std::uint8_t attributes) {
    std::string refusal;
    Volume* volume = open(drive0, refusal);
    if (volume == nullptr) return FindResult{false, 0, 0, doserror::pathNotFound};
    return findOnVolume(*volume, directories, pattern, attributes);
}

bool DriveTable::closeAll(std::string& failure) {
    for (std::optional<Entry>& entry : drives) {
        if (entry && entry->volume != nullptr) entry->volume->setJournal(nullptr);
    }
    bool ok = true;
    for (const auto& file : images->all()) {
        int error = file->flushAndClose();
        if (error != 0 && ok) {
            failure = file->path() + ": cannot flush the written sectors to disk: " +
                      because(error);
            ok = false;
        }
    }
    // The closing record says that every recorded write reached the disk; without it an undo
    // reports the run as unfinished.
    if (ok && journalComplete && undoLog != nullptr) ok = undoLog->close(failure);
    undoLog.reset();
    return ok;
}

}  // namespace stampel::host
