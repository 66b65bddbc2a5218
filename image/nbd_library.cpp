// libnbd, loaded when the first NBD source is opened instead of at every start of the program.
// Linked in, it brings GnuTLS, libxml2 and ICU along, and the dynamic loader took about 5 ms of
// every run to load and relocate them: more than a whole preview of a large volume's tree, for
// runs that read image files and never touch NBD. The libnbd calls that image/nbd_image.cpp
// makes are defined here under libnbd's own names and go to the library's functions once it is
// loaded. When it cannot be loaded, nbd_create() gives no handle and nbd_get_error() says why,
// naming the package; every other call needs a handle, so it finds the library loaded.

#include <cerrno>
#include <dlfcn.h>
#include <libnbd.h>
#include <string>

namespace {

constexpr const char* libraryName = "libnbd.so.0";

struct Library {
    bool loaded = false;
    std::string failure;  // why it could not be loaded
    decltype(&nbd_create) create = nullptr;
    decltype(&nbd_close) close = nullptr;
    decltype(&nbd_get_error) getError = nullptr;
    decltype(&nbd_get_errno) getErrno = nullptr;
    decltype(&nbd_connect_uri) connectUri = nullptr;
    decltype(&nbd_aio_connect_systemd_socket_activation) beginActivation = nullptr;
    decltype(&nbd_aio_is_connecting) isConnecting = nullptr;
    decltype(&nbd_aio_is_ready) isReady = nullptr;
    decltype(&nbd_is_read_only) isReadOnly = nullptr;
    decltype(&nbd_get_size) getSize = nullptr;
    decltype(&nbd_pread) pread = nullptr;
    decltype(&nbd_pwrite) pwrite = nullptr;
    decltype(&nbd_can_flush) canFlush = nullptr;
    decltype(&nbd_flush) flush = nullptr;
    decltype(&nbd_shutdown) shutdown = nullptr;
    decltype(&nbd_kill_subprocess) killSubprocess = nullptr;
    decltype(&nbd_set_request_structured_replies) requestStructuredReplies = nullptr;
    decltype(&nbd_aio_pread) aioPread = nullptr;
    decltype(&nbd_aio_pwrite) aioPwrite = nullptr;
    decltype(&nbd_aio_command_completed) commandCompleted = nullptr;
    decltype(&nbd_poll) poll = nullptr;
    decltype(&nbd_aio_get_fd) getFd = nullptr;
};

template <typename Function>
bool find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

Library load() {
    Library l;
    void* handle = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        l.failure = std::string(why != nullptr ? why : libraryName) + " (install libnbd0)";
        return l;
    }
    l.loaded = find(handle, "nbd_create", l.create) && find(handle, "nbd_close", l.close) &&
               find(handle, "nbd_get_error", l.getError) && find(handle, "nbd_get_errno", l.getErrno) &&
               find(handle, "nbd_connect_uri", l.connectUri) &&
               find(handle, "nbd_aio_connect_systemd_socket_activation", l.beginActivation) &&
               find(handle, "nbd_aio_is_connecting", l.isConnecting) && find(handle, "nbd_aio_is_ready", l.isReady) &&
               find(handle, "nbd_is_read_only", l.isReadOnly) && find(handle, "nbd_get_size", l.getSize) &&
               find(handle, "nbd_pread", l.pread) && find(handle, "nbd_pwrite", l.pwrite) &&
               find(handle, "nbd_can_flush", l.canFlush) && find(handle, "nbd_flush", l.flush) &&
               find(handle, "nbd_shutdown", l.shutdown) && find(handle, "nbd_kill_subprocess", l.killSubprocess) &&
               find(handle, "nbd_set_request_structured_replies", l.requestStructuredReplies) &&
               find(handle, "nbd_aio_pread", l.aioPread) && find(handle, "nbd_aio_pwrite", l.aioPwrite) &&
               find(handle, "nbd_aio_command_completed", l.commandCompleted) && find(handle, "nbd_poll", l.poll) &&
               find(handle, "nbd_aio_get_fd", l.getFd);
    if (!l.loaded) l.failure = std::string(libraryName) + " lacks a function this program calls";
    return l;
}

// Loaded at the first call, once.
const Library& library() {
    static const Library l = load();
    return l;
}

}  // namespace

extern "C" {

nbd_handle* nbd_create(void) { return library().loaded ? library().create() : nullptr; }

void nbd_close(nbd_handle* h) {
    if (library().loaded) library().close(h);
}

const char* nbd_get_error(void) {
    return library().loaded ? library().getError() : library().failure.c_str();
}

int nbd_get_errno(void) { return library().loaded ? library().getErrno() : ENOSYS; }

int nbd_connect_uri(nbd_handle* h, const char* uri) { return library().connectUri(h, uri); }

int nbd_aio_connect_systemd_socket_activation(nbd_handle* h, char** argv) {
    return library().beginActivation(h, argv);
}

int nbd_aio_is_connecting(nbd_handle* h) { return library().isConnecting(h); }

int nbd_aio_is_ready(nbd_handle* h) { return library().isReady(h); }

int nbd_is_read_only(nbd_handle* h) { return library().isReadOnly(h); }

int64_t nbd_get_size(nbd_handle* h) { return library().getSize(h); }

int nbd_pread(nbd_handle* h, void* buf, size_t count, uint64_t offset, uint32_t flags) {
    return library().pread(h, buf, count, offset, flags);
}

int nbd_pwrite(nbd_handle* h, const void* buf, size_t count, uint64_t offset, uint32_t flags) {
    return library().pwrite(h, buf, count, offset, flags);
}

int nbd_can_flush(nbd_handle* h) { return library().canFlush(h); }

int nbd_flush(nbd_handle* h, uint32_t flags) { return library().flush(h, flags); }

int nbd_shutdown(nbd_handle* h, uint32_t flags) { return library().shutdown(h, flags); }

int nbd_kill_subprocess(nbd_handle* h, int signum) { return library().killSubprocess(h, signum); }

int nbd_set_request_structured_replies(nbd_handle* h, bool request) {
    return library().requestStructuredReplies(h, request);
}

int64_t nbd_aio_pread(nbd_handle* h, void* buf, size_t count, uint64_t offset, nbd_completion_callback completion,
                      uint32_t flags) {
    return library().aioPread(h, buf, count, offset, completion, flags);
}

int64_t nbd_aio_pwrite(nbd_handle* h, const void* buf, size_t count, uint64_t offset,
                       nbd_completion_callback completion, uint32_t flags) {
    return library().aioPwrite(h, buf, count, offset, completion, flags);
}

int nbd_aio_command_completed(nbd_handle* h, uint64_t cookie) { return library().commandCompleted(h, cookie); }

int nbd_poll(nbd_handle* h, int timeout) { return library().poll(h, timeout); }

int nbd_aio_get_fd(nbd_handle* h) { return library().getFd(h); }

}  // extern "C"
