#include "image/image_source.h"

#include <sys/stat.h>

#include "image/image_file.h"
#include "image/nbd_image.h"
#include "image/vm_format.h"

namespace stampel::host {

bool isNbdUri(const std::string& name) {
    for (const char* scheme : {"nbd://", "nbds://", "nbd+unix://", "nbds+unix://", "nbd+vsock://", "nbds+vsock://"}) {
        if (name.rfind(scheme, 0) == 0) return true;
    }
    return false;
}

namespace {

// A file is opened, then its format is read through the descriptor, then it is locked: a
// virtual machine's image is held by the running machine or its qemu-nbd for as long as they
// run, so it is refused at once rather than waited for.
std::unique_ptr<ImageSource> openFile(const std::string& path, const OpenOptions& options, const struct stat* st,
                                      std::string& reason, bool& busy) {
    std::unique_ptr<ImageFile> file = ImageFile::openUnlocked(path, options.writesExpected, reason, busy, st);
    if (file == nullptr) return nullptr;
    VmFormat format = vmFormatOfImage(*file);
    OpenOptions lockOptions = options;
    if (format != VmFormat::raw) lockOptions.lockWait = LockWait(0);
    if (!file->lock(lockOptions, reason, busy)) return nullptr;
    if (format == VmFormat::raw) return file;
    return serveImage(std::move(file), format, reason, busy);
}

}  // namespace

std::unique_ptr<ImageSource> openImageSource(const std::string& path, const OpenOptions& options,
                                             std::string& reason, bool& busy) {
    busy = false;
    if (isNbdUri(path)) return connectExport(path, options, reason);
    return openFile(path, options, nullptr, reason, busy);
}

std::shared_ptr<ImageSource> OpenImages::open(const std::string& path, const OpenOptions& options,
                                              std::string& reason, bool& busy) {
    busy = false;
    struct stat st {};
    bool isFile = !isNbdUri(path) && ::stat(path.c_str(), &st) == 0;
    for (const auto& source : sources) {
        if (!source->isOpen()) continue;
        if (isFile ? source->sameFile(st.st_dev, st.st_ino) : source->canonicalPath() == path) return source;
    }
    std::shared_ptr<ImageSource> source = !isFile ? openImageSource(path, options, reason, busy)
                                                  : openFile(path, options, &st, reason, busy);
    if (source != nullptr) sources.push_back(source);
    return source;
}

}  // namespace stampel::host
