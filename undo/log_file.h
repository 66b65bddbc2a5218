#pragma once
// Reading an undo log for putting it back: taken only when it is a regular file (opened
// without blocking, so that a FIFO cannot hold the undo up) and no longer than any run on the
// volume its first record names could have written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/image_lock.h"
#include "image/volume.h"

namespace stampel::host {

struct UndoPlace;

// The volume a log names (id), or the one place names in its stead, in an image opened for
// writing and locked (waiting as lockWait says); with mustBeWritable, an image that opened
// read-only is refused. nullptr with a reason.
std::unique_ptr<Volume> openLoggedVolume(OpenImages& images, const VolumeIdentity& id, const UndoPlace& place,
                                         const LockWait& lockWait, bool mustBeWritable, std::string& error);

// The whole log at path into bytes; the volume is opened in images (waiting as lockWait says)
// to bound the log's length. False with a reason.
bool readLog(const std::string& path, OpenImages& images, const UndoPlace& place, const LockWait& lockWait,
             std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace stampel::host
