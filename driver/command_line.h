#pragma once
// The command line: options into Settings, date parts into a DateSpec, the directory argument
// into the target path. Every option and field set is echoed on standard output; a bad part is
// reported on the console.

#include "base/text.h"
#include "driver/date_order.h"
#include "driver/field_value.h"
#include "driver/reference_stamp.h"
#include "walk/settings.h"

namespace stampel {

// What the parser takes a parameter (upper case) for: one that begins with "/" or "-" and
// holds an option's sequence carries options; else one with "=" is a date part; else the target.
enum class ParameterKind { options, datePart, target };
ParameterKind parameterKind(std::string_view parameter);

// Whether a parameter of commandTail, cut and upper-cased as the program does, turns on the
// option whose slash form is given ("/N", "/C"). For the host, which must know before the run.
bool tailTurnsOn(std::string_view commandTail, std::string_view slashForm);

// Reads every parameter of the run. targetPath keeps its value unless a directory argument is
// given; dateSpec starts with every field kept. False after the first bad part, whose message is
// already on the console. A parameter that looks like an option but holds none, followed by a
// later target, is refused before any other is read.
bool parseCommandLine(Text255& targetPath, DateSpec& dateSpec);

}  // namespace stampel
