#pragma once
// Descriptors 0, 1 and 2 held open before anything else is opened.

namespace stampel::host {

// Opens /dev/null on each of standard input, output and error that is closed (as a cron job
// or a daemon may start a program). Otherwise the first file opened, an image or an undo log,
// would get the lowest free number and every line meant for the terminal would be written
// into it. False when one could not be opened.
bool holdStandardDescriptors();

}  // namespace stampel::host
