#include "walk/stamp_request.h"

#include "fat/stamp.h"
#include "walk/stamp.h"

namespace stampel {

namespace {

void replaceField(std::uint16_t& field, std::uint16_t requested) {
    if (requested != keepField) field = requested;
}

bool givesEveryField(const DateSpec& request) {
    return request.year != keepField && request.month != keepField && request.day != keepField &&
           request.hour != keepField && request.minute != keepField && request.second != keepField;
}

// The fields the request gives over those of the old stamp. When it gives them all the old
// stamp is not unpacked.
UnpackedStamp requestedFields(std::uint32_t oldStamp, const DateSpec& request) {
    if (givesEveryField(request)) {
        return UnpackedStamp{request.year, request.month, request.day, request.hour, request.minute, request.second};
    }
    UnpackedStamp s = unpackStamp(oldStamp);
    replaceField(s.year, request.year);
    replaceField(s.month, request.month);
    replaceField(s.day, request.day);
    replaceField(s.hour, request.hour);
    replaceField(s.minute, request.minute);
    replaceField(s.second, request.second);
    return s;
}

// Whether packing the request's own fields can neither round its day nor stop the run: the day
// one that every month has, the date word's bits within 16.
bool packsQuietly(const DateSpec& request) {
    return request.day <= 28 && request.year >= fat::stampBaseYear &&
           fat::dateBits(request.year - fat::stampBaseYear, request.month, request.day) <= 0xFFFF;
}

}  // namespace

StampRequest::StampRequest(const DateSpec& fields) : request(fields) {
    if (givesEveryField(fields) && packsQuietly(fields)) sameForEvery = stampFromFields(0);
}

std::uint32_t StampRequest::stampFromFields(std::uint32_t oldStamp) const {
    UnpackedStamp stamp = requestedFields(oldStamp, request);
    roundDayDown(stamp);
    return packStamp(stamp);
}

}  // namespace stampel
