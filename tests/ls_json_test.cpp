// stampel-ls for scripts: --json as one document that says what the text listing says (and the
// raw stamp words beside it), and short options combined as GNU tools take them.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/le.h"
#include "support/interop.h"

#if STAMPEL_TEST_JSON
#include <nlohmann/json.hpp>
#endif

namespace stampel {
namespace {

using test::TempDir;

struct LsRun {
    int exitCode;
    std::string out;
    std::string err;
};

LsRun ls(const std::vector<std::string>& args) {
    std::vector<std::string> argv{STAMPEL_LS_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessResult r = test::runProcess(argv);
    return {r.exitCode, r.out, r.err};
}

// A floppy with its label, a directory and A.TXT in its root, and a long-named file in DIR.
class LsForScripts : public testing::Test {
protected:
    void SetUp() override {
        if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
        test::ProcessResult made = test::shellIn(
            scratch.path(),
            "mkfs.fat -i 1234ABCD -n MYVOL -C vol.img 1440 >/dev/null; printf abc > a.txt;"
            " TZ=UTC touch -d '1999-01-02 03:04:06' a.txt; mmd -i vol.img ::DIR;"
            " mcopy -m -i vol.img a.txt ::A.TXT; mcopy -m -i vol.img a.txt '::DIR/long name file.txt'");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        image = scratch.file("vol.img");
    }

    TempDir scratch;
    std::string image;
};

TEST_F(LsForScripts, ShortOptionsCombineAsInGnuTools) {
    LsRun apart = ls({"-r", "-l", image});
    ASSERT_EQ(apart.exitCode, 0) << apart.err;
    EXPECT_EQ(ls({"-rl", image}).out, apart.out);
    EXPECT_EQ(ls({"-lr", image}).out, apart.out);
    EXPECT_EQ(ls({"-l", "-r", "--", image}).out, apart.out);
    LsRun unknown = ls({"-rq", image});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "stampel-ls: unknown option -q\nTry 'stampel-ls --help'.\n");
    EXPECT_TRUE(unknown.out.empty());
    LsRun help = ls({"-rh", image});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: stampel-ls", 0), 0u) << help.out;
}

#if STAMPEL_TEST_JSON

using Json = nlohmann::json;

// The text listing's stamps by path ("\DIR\LONGNA~1.TXT" -> the three stamps as -l shows them).
std::map<std::string, std::string> textStamps(const std::string& listing) {
    std::map<std::string, std::string> stamps;
    std::string directory;
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (line.rfind("Directory ", 0) == 0) {
            directory = line.substr(10) == "\\" ? "" : line.substr(10);
        } else if (line.size() > 75) {
            // stamp, creation, access, size, attributes, short name, long name
            std::string rest = line.substr(75);
            std::string name = rest.substr(0, rest.find("  "));
            stamps[directory + "\\" + name] = line.substr(0, 55);
        }
    }
    return stamps;
}

TEST_F(LsForScripts, JsonIsOneDocumentWithWhatTheListingShows) {
    LsRun text = ls({"-r", "-l", image});
    LsRun json = ls({"--json", "-r", image});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    Json doc = Json::parse(json.out);  // one document: it parses whole
    EXPECT_EQ(doc["volume"], (Json{{"type", "FAT12"}, {"serial", "1234-ABCD"}, {"label", "MYVOL"}}));
    std::map<std::string, std::string> stamps = textStamps(text.out);
    ASSERT_EQ(doc["entries"].size(), stamps.size()) << text.out;
    for (const Json& e : doc["entries"]) {
        std::string path = e["path"];
        ASSERT_TRUE(stamps.count(path)) << path;
        std::string local = e["written"]["local"].get<std::string>() + "  " +
                            e["created"]["local"].get<std::string>() + "  " + e["accessed"]["local"].get<std::string>();
        for (std::size_t t : {10u, 31u}) local[t] = ' ';
        EXPECT_EQ(local, stamps[path]) << path;
    }
    const Json* file = nullptr;
    for (const Json& e : doc["entries"]) {
        if (e["path"] == "\\DIR\\LONGNA~1.TXT") file = &e;
    }
    ASSERT_NE(file, nullptr) << json.out;
    EXPECT_EQ((*file)["shortName"], "LONGNA~1.TXT");
    EXPECT_EQ((*file)["longName"], "long name file.txt");
    EXPECT_EQ((*file)["size"], 3);
    EXPECT_EQ((*file)["attributes"]["byte"], 0x20);
    EXPECT_EQ((*file)["attributes"]["archive"], true);
    EXPECT_EQ((*file)["written"]["local"], "1999-01-02T03:04:06");
    EXPECT_EQ((*file)["written"]["date"], ((1999 - 1980) << 9) | (1 << 5) | 2);
    EXPECT_EQ((*file)["written"]["time"], (3 << 11) | (4 << 5) | 3);
    EXPECT_GE((*file)["firstCluster"], 2);
}

// A stamp that names no day keeps its raw words; its ISO form is null, not a false date.
TEST_F(LsForScripts, JsonGivesNullForAStampThatNamesNoRealMoment) {
    std::vector<std::uint8_t> bytes = test::readFile(image);
    // A 1440 KiB floppy's root follows 1 reserved sector and 2 FATs of 9; the label, DIR, A.TXT.
    const std::size_t aTxt = 19 * 512 + 64;
    ASSERT_EQ(std::string(bytes.begin() + aTxt, bytes.begin() + aTxt + 11), "A       TXT");
    store16(std::span<std::uint8_t>(bytes).subspan(aTxt), 24, 0x0000);  // month 0, day 0
    test::writeFile(image, bytes);
    LsRun json = ls({"--json", image, "A.TXT"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    Json doc = Json::parse(json.out);
    ASSERT_EQ(doc["entries"].size(), 1u);
    EXPECT_TRUE(doc["entries"][0]["written"]["local"].is_null());
    EXPECT_EQ(doc["entries"][0]["written"]["date"], 0);
    EXPECT_EQ(doc["entries"][0]["accessed"]["local"], "1999-01-02");
}

#else

TEST_F(LsForScripts, JsonIsRefusedNamingThePackage) {
    LsRun json = ls({"--json", image});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(json.err.find("nlohmann-json3-dev"), std::string::npos) << json.err;
    EXPECT_TRUE(json.out.empty());
}

#endif

}  // namespace
}  // namespace stampel
