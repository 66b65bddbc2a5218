/*
 * Writes the listing as plain text, line by line as the lister hands it over, so what was listed
 * before a failure is already in the stream. The out stream is only referred to and must outlive
 * the sink.
 */
#include <ostream>

#include "ls/format.h"
#include "ls/listing_sink.h"

namespace stampel::host::ls {

namespace {

class TextSink : public ListingSink {
public:
    TextSink(std::ostream& out, bool longForm, std::string volumeHeading)
        : out(out), longForm(longForm), volumeHeading(std::move(volumeHeading)) {}

    void directory(std::string_view shown) override {
        // The volume's own line comes once, before the first directory's.
        if (first && !volumeHeading.empty()) out << volumeHeading << "\n\n";
        if (!first) out << '\n';
        first = false;
        out << "Directory " << shown << '\n';
    }
    void entry(const ListedEntry& e) override { out << entryLine(e, longForm) << '\n'; }

private:
    std::ostream& out;
    bool longForm;
    std::string volumeHeading;
    // Cleared by the first directory; it keeps the volume's line to one and puts blank lines only
    // between directories.
    bool first = true;
};

}  // namespace

std::unique_ptr<ListingSink> textSink(std::ostream& out, bool longForm, std::string volumeHeading) {
    return std::make_unique<TextSink>(out, longForm, std::move(volumeHeading));
}

}  // namespace stampel::host::ls
