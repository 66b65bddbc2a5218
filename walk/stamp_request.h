#pragma once
// The run's request as the walk applies it to each entry: the fields it gives over those of the
// entry's write stamp, the day rounded down to the month's last, packed.

#include <cstdint>
#include <optional>

#include "walk/settings.h"

namespace stampel {

class StampRequest {
public:
    // fields must outlive the request.
    explicit StampRequest(const DateSpec& fields);

    const StampRule& rule() const { return request.rule; }

    // The packed stamp that an entry whose write stamp is oldStamp takes. A day the month lacks
    // is rounded down with a line on standard output; a year without a date word stops the run.
    std::uint32_t stampFor(std::uint32_t oldStamp) const {
        return sameForEvery ? *sameForEvery : stampFromFields(oldStamp);
    }

private:
    std::uint32_t stampFromFields(std::uint32_t oldStamp) const;

    const DateSpec& request;
    // When the request gives every field (a date and a time, or neither: the clock's), the stamp
    // is the same for every entry: packed once here, not at each entry. Unless its day lies past
    // the 28th or its year has no date word: each entry then rounds or stops as it comes.
    std::optional<std::uint32_t> sameForEvery;
};

}  // namespace stampel
