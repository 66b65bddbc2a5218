// The listing as one JSON document, made with nlohmann-json so that every name is escaped as
// JSON wants it, whatever bytes the volume holds.

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>

#include "fat/entry.h"
#include "fat/stamp.h"
#include "fat/stamp_text.h"
#include "ls/format.h"
#include "ls/listing_sink.h"

namespace stampel::host::ls {

namespace {

// Keys stay in the order written: path and names first, as a reader looks for them.
using json = nlohmann::ordered_json;

bool realDay(std::uint16_t date) {
    using namespace std::chrono;
    fat::DateFields d = fat::unpackDate(date);
    return year_month_day{year{static_cast<int>(d.year)}, month{d.month}, day{d.day}}.ok();
}

// extraSeconds: what the creation time's hundredths (up to 199) carry into the next second.
bool realMoment(std::uint16_t date, std::uint16_t time, unsigned extraSeconds = 0) {
    fat::TimeFields t = fat::unpackTime(time);
    return realDay(date) && t.hour < 24 && t.minute < 60 && t.second + extraSeconds < 60;
}

// ISO 8601 without a zone, as FAT stamps hold local time: the listing's text with a T for its
// blank. Null when the words name no real moment (month 0, hour 31); the raw words beside it
// still show them.
json iso(bool real, std::string text) {
    if (!real) return nullptr;
    if (text.size() > 10) text[10] = 'T';
    return text;
}

json attributesOf(std::uint8_t a) {
    return json{{"byte", a},
                {"readOnly", (a & entry::readOnly) != 0},
                {"hidden", (a & entry::hidden) != 0},
                {"system", (a & entry::system) != 0},
                {"volumeLabel", (a & entry::volumeLabel) != 0},
                {"directory", (a & entry::directory) != 0},
                {"archive", (a & entry::archive) != 0}};
}

class JsonSink : public ListingSink {
public:
    JsonSink(std::ostream& out, const VolumeFacts& volume) : out(out) {
        json facts{{"type", volume.type}, {"serial", nullptr}, {"label", nullptr}};
        if (volume.names.serial) facts["serial"] = serialText(*volume.names.serial);
        if (!volume.names.label.empty()) facts["label"] = volume.names.label;
        document = json{{"volume", facts}, {"entries", json::array()}};
    }

    void directory(std::string_view shown) override { prefix = shown == "\\" ? "" : std::string(shown); }

    void entry(const ListedEntry& e) override {
        std::string name = shortDisplayName(e);
        json item{
            {"path", prefix + "\\" + name},
            {"shortName", name},
            {"longName", e.longName.empty() ? json(nullptr) : json(e.longName)},
            {"attributes", attributesOf(e.attributes)},
            {"size", e.size},
            {"firstCluster", (std::uint32_t{e.firstClusterHigh} << 16) | e.firstCluster},
            {"written", {{"local", iso(realMoment(e.date, e.time), fat::stampText(e.date, e.time))}, {"date", e.date}, {"time", e.time}}},
            {"created",
             {{"local", iso(realMoment(e.creationDate, e.creationTime, e.creationHundredths / 100u),
                            fat::creationText(e.creationDate, e.creationTime, e.creationHundredths))},
              {"date", e.creationDate},
              {"time", e.creationTime},
              {"hundredths", e.creationHundredths}}},
            {"accessed", {{"local", iso(realDay(e.accessDate), fat::dateText(e.accessDate))}, {"date", e.accessDate}}},
        };
        document["entries"].push_back(std::move(item));
    }

    void finish() override {
        // A name that is not valid UTF-8 gets U+FFFD rather than ending the listing.
        out << document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    }

private:
    std::ostream& out;
    json document;
    std::string prefix;
};

}  // namespace

bool jsonAvailable(std::string&) { return true; }

std::unique_ptr<ListingSink> jsonSink(std::ostream& out, VolumeFacts volume) {
    return std::make_unique<JsonSink>(out, volume);
}

}  // namespace stampel::host::ls
