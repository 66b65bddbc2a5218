#pragma once
// What --version shows for both commands, as GNU tools show it: the command and its version,
// then the copyright and the licence.

#include <string>
#include <string_view>

namespace stampel {

inline std::string versionText(std::string_view command, std::string_view version) {
    std::string text(command);
    text += ' ';
    text += version;
    text +=
        "\nCopyright (c) 2026 the Stampel authors\n"
        "License MIT: <https://opensource.org/licenses/MIT>\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n";
    return text;
}

}  // namespace stampel
