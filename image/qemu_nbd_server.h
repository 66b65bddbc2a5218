#pragma once
// The qemu-nbd that serves a virtual machine's disk image for the run: started by libnbd's
// socket activation on a private socket (no root, no kernel module), connected, and killed
// with this program when the program ends before the connection closes.

#include <span>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/vm_format.h"

struct nbd_handle;

namespace stampel::host {

// libnbd's last error text without its "nbd_...: " call name.
std::string lastNbdError();

// A new libnbd handle; nullptr with the reason.
nbd_handle* newNbdHandle(std::string& reason);

// The program file of program on PATH; empty when there is none.
std::string findOnPath(const std::string& program);

// The words that start qemu-nbd on file in format, read-only when file is.
std::vector<std::string> qemuNbdCommand(const std::string& program, const ImageFile& file, VmFormat format,
                                        bool ioUring);

// Starts words on a handle and waits for the connection; nullptr with what qemu-nbd said in
// messages and the reason (its last line, else libnbd's).
nbd_handle* startServer(std::vector<std::string> words, std::string& reason, std::string& messages);

// Starts words on a handle without waiting for the connection, which finishServer completes:
// the server starts while the program goes on. nullptr when it could not be started.
nbd_handle* beginServer(std::vector<std::string> words);
// True when the server that beginServer started is connected; else it is stopped and its
// handle closed.
bool finishServer(nbd_handle* handle);

// Stops servers of the run that hold nothing to write out, at once rather than waiting while
// they wind down, all of them before their ends are waited for; closes their handles.
void stopServers(std::span<nbd_handle* const> handles);

}  // namespace stampel::host
