#pragma once
// What --help and --version print.

#include <string>

namespace stampel::host {

std::string hostHelpText();
std::string versionText();

}  // namespace stampel::host
