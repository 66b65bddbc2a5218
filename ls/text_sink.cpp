#include <ostream>

#include "ls/format.h"
#include "ls/listing_sink.h"

namespace stampel::host::ls {

namespace {

class TextSink : public ListingSink {
public:
    TextSink(std::ostream& out, bool longForm) : out(out), longForm(longForm) {}

    void directory(std::string_view shown) override {
        if (!first) out << '\n';
        first = false;
        out << "Directory " << shown << '\n';
    }
    void entry(const ListedEntry& e) override { out << entryLine(e, longForm) << '\n'; }

private:
    std::ostream& out;
    bool longForm;
    bool first = true;
};

}  // namespace

std::unique_ptr<ListingSink> textSink(std::ostream& out, bool longForm) {
    return std::make_unique<TextSink>(out, longForm);
}

}  // namespace stampel::host::ls
