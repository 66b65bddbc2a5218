// --codepage: on a volume that mkfs.fat and mtools made, with names in code page 850 written as
// raw bytes (mtools and fsck.fat take 850 by default), the names show as 850's characters, the
// UTF-8 command line and --cd reach them through 850's bytes and its upper case, and the run
// changes only their stamps. Without the option everything is code page 437, as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/interop_run.h"

namespace stampel {
namespace {

class InteropCodePage : public testing::Test {
protected:
    void SetUp() override {
        if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
        if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
        image = scratch.file("cp850.img");
        test::ProcessResult made = test::shellIn(
            scratch.path(), "mkfs.fat -C cp850.img 1440 >/dev/null; printf x > f; "
                            "TZ=UTC touch -d '1999-01-02 03:04:06' f; "
                            "mcopy -m -i cp850.img f ::CAFE.TXT; mcopy -m -i cp850.img f ::CXFE.TXT; "
                            "mmd -i cp850.img ::NAIVE; mcopy -m -i cp850.img f ::NAIVE/IN.TXT");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // CÁFE.TXT and NAÏVE in code page 850: Á is B5h, Ï is D8h.
        std::vector<std::uint8_t> bytes = test::readFile(image);
        rename(bytes, "CAFE    TXT", 1, 0xB5);
        rename(bytes, "NAIVE      ", 2, 0xD8);
        test::writeFile(image, bytes);
        ASSERT_EQ(test::fsckFindings(image), "");
    }

    static void rename(std::vector<std::uint8_t>& bytes, const std::string& name, std::size_t at,
                       std::uint8_t byte) {
        auto it = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
        ASSERT_NE(it, bytes.end()) << name;
        it[static_cast<std::ptrdiff_t>(at)] = byte;
    }

    test::ProcessResult run(std::vector<std::string> hostOptions, std::vector<std::string> parameters) {
        hostOptions.insert(hostOptions.end(), {"--drive", "A=" + image, "--"});
        hostOptions.insert(hostOptions.end(), parameters.begin(), parameters.end());
        return test::runStampel(hostOptions);
    }

    test::TempDir scratch;
    std::string image;
};

TEST_F(InteropCodePage, NamesShowAsTheCodePagesCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* cafe;
        const char* naive;
    };
    const Case cases[] = {
        {"437 by default", {}, "A:\\C\u2561FE.TXT ", "A:\\NA\u256AVE "},
        {"437 named", {"--codepage", "437"}, "A:\\C\u2561FE.TXT ", "A:\\NA\u256AVE "},
        {"850", {"--codepage", "850"}, "A:\\C\u00C1FE.TXT ", "A:\\NA\u00CFVE "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProcessResult r = run(c.options, {"/n", "A:\\*.*"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.cafe), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.naive), std::string::npos) << r.out;
    }
}

TEST_F(InteropCodePage, TheCommandLineAndCdReachTheNamesThroughTheCodePagesUpperCase) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string target;
        std::vector<std::string> lines;  // the entry lines, in order
    };
    const Case cases[] = {
        // 437 folds á to a plain A: the small letter names CAFE.TXT, which is not there.
        {"437 folds the accent away", {}, "A:\\c\u00E1fe.txt", {}},
        {"850 folds á to Á", {"--codepage", "850"}, "A:\\c\u00E1fe.txt", {"A:\\C\u00C1FE.TXT"}},
        {"850 capitals as typed", {"--codepage", "850"}, "A:\\C\u00C1FE.TXT", {"A:\\C\u00C1FE.TXT"}},
        {"850 in a directory of the path", {"--codepage", "850"}, "A:\\na\u00EFve\\*.txt",
         {"A:\\NA\u00CFVE\\IN.TXT"}},
        {"850 in --cd", {"--codepage", "850", "--cd", "A:\\na\u00EFve"}, "*.txt", {"A:\\NA\u00CFVE\\IN.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProcessResult r = run(c.options, {"/n", "t=12:00", c.target});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> shown;
        for (const test::EntryLine& e : test::entryLines(r.out, 'A')) shown.push_back(e.path);
        EXPECT_EQ(shown, c.lines) << r.out;
    }
}

TEST_F(InteropCodePage, ARunChangesOnlyTheStampOfTheNamedEntry) {
    const std::vector<std::uint8_t> before = test::readFile(image);
    test::ProcessResult r = run({"--codepage", "850"}, {"t=12:00", "A:\\c\u00E1fe.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    test::ImageDiff diff = test::compareImages(before, test::readFile(image));
    EXPECT_TRUE(diff.foreignBytes.empty());
    EXPECT_EQ(diff.changedSlots.size(), 1u);
    EXPECT_EQ(test::fsckFindings(image), "");
    EXPECT_EQ(test::mdirStamps(image, "").at("CXFE.TXT"), "1999-01-02 03:04");
}

TEST_F(InteropCodePage, StampelLsShowsTheNamesInTheCodePage) {
    struct Case {
        std::vector<std::string> options;
        const char* cafe;
    };
    const Case cases[] = {{{}, "  C\u2561FE.TXT\n"}, {{"--codepage", "850"}, "  C\u00C1FE.TXT\n"},
                          {{"--codepage=850"}, "  C\u00C1FE.TXT\n"}};
    for (const Case& c : cases) {
        std::vector<std::string> args{STAMPEL_LS_BINARY};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(image);
        test::ProcessResult r = test::runProcess(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.cafe), std::string::npos) << r.out;
    }
    test::ProcessResult bad = test::runProcess({STAMPEL_LS_BINARY, "--codepage", "x", image});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("--codepage takes the number"), std::string::npos) << bad.err;
}

TEST_F(InteropCodePage, AParameterTheCodePageCannotHoldIsRefused) {
    const std::vector<std::uint8_t> before = test::readFile(image);
    test::ProcessResult r = run({"--codepage", "866"}, {"t=12:00", "A:\\c\u00E1fe.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("DOS code page 866 cannot hold"), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(image), before);
    test::ProcessResult bad = run({"--codepage", "8500"}, {"A:\\*.*"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("--codepage takes the number of a DOS code page"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace stampel
