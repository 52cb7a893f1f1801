// An enhancement serves only the picture it was made for: orders of export calls that a
// window or a tool may make, each compared with the order whose result it must equal.

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "Scratch.h"
#include "kelvo/KelvoLibrary.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// A noisy membrane with dark pores; `seed` moves the pores and the noise, so two seeds
// give two pictures of the same size that differ in every region.
cv::Mat membrane(int seed) {
    cv::Mat img = plainPicture(170);
    cv::RNG rng(static_cast<uint64>(seed));
    cv::Mat noise(img.size(), CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 60);
    img += noise;
    for (int i = 0; i < 120; ++i) {
        const int side = rng.uniform(3, 40);
        paintSquare(img, rng.uniform(0, 1280 - side), rng.uniform(0, 950 - side), side, rng.uniform(10, 60));
    }
    return img;
}

// Everything a processing call hands back: the out fields, the saved work image and the
// last-run files.
struct Result {
    std::string params;
    std::map<std::string, std::string> files;
    bool operator==(const Result& o) const { return params == o.params && files == o.files; }
};

class EnhancementOwner : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ASSERT_TRUE(cv::imwrite("a.bmp", membrane(1)));
        ASSERT_TRUE(cv::imwrite("b.bmp", membrane(2)));
        ASSERT_TRUE(cv::imwrite("small.bmp", cv::Mat(768, 1024, CV_8UC1, cv::Scalar(90))));
    }
    void TearDown() override {
        kelvoShutdown();
        ScratchTest::TearDown();
    }

    // Runs the calls in a fresh context; "proc" processes, "enh" enhances, "save" writes
    // tmp.bmp, anything else is loaded. The result is that of the last processing call.
    Result run(const std::vector<std::string>& calls) {
        kelvoShutdown();
        EXPECT_EQ(kelvoStartup(), 0);
        fs::remove_all(lastRun());
        fs::create_directories(lastRun());
        ProcessParams p = testParams(2, 1);
        for (const std::string& call : calls) {
            if (call == "proc") {
                EXPECT_EQ(kelvoProcessImage(2, &p), 0);
            } else if (call == "enh") {
                EXPECT_EQ(kelvoEnhanceImage(2), 0);
            } else if (call == "save") {
                EXPECT_EQ(kelvoSaveImage("tmp.bmp"), 0);
            } else {
                kelvoLoadImage(call.c_str());
            }
        }
        EXPECT_EQ(kelvoSaveImage("out.bmp"), 0);
        Result r;
        r.params.assign(reinterpret_cast<const char*>(&p), sizeof p);
        r.params.erase(0, sizeof p.lastFileName);  // the pointer is nobody's result
        r.files["out.bmp"] = readFile("out.bmp");
        for (const auto& entry : fs::directory_iterator(lastRun()))
            r.files[entry.path().filename().string()] = readFile(entry.path());
        return r;
    }
};

TEST_F(EnhancementOwner, ProcessingUsesOnlyTheEnhancementOfThePictureLoaded) {
    struct Case {
        const char* name;
        std::vector<std::string> calls;
        std::vector<std::string> same;  // the order whose result it must equal
    };
    const Case cases[] = {
        // The window's Enh then Proc: the enhanced picture comes back through tmp.bmp.
        {"enhanced picture handed back", {"a.bmp", "enh", "save", "tmp.bmp", "proc"}, {"a.bmp", "enh", "proc"}},
        {"histogram look in between", {"a.bmp", "enh", "save", "tmp.bmp", "tmp.bmp", "proc"}, {"a.bmp", "enh", "proc"}},
        {"processed twice",
         {"a.bmp", "enh", "save", "tmp.bmp", "proc", "save", "tmp.bmp", "proc"},
         {"a.bmp", "enh", "proc", "proc"}},
        // Another picture loaded after the enhancement is processed unfiltered.
        {"other picture", {"a.bmp", "enh", "b.bmp", "proc"}, {"b.bmp", "proc"}},
        {"other picture after the exchange", {"a.bmp", "enh", "save", "b.bmp", "proc"}, {"b.bmp", "proc"}},
        {"refused picture in between", {"a.bmp", "enh", "save", "small.bmp", "tmp.bmp", "proc"}, {"tmp.bmp", "proc"}},
        {"fresh enhancement of the new picture",
         {"a.bmp", "enh", "b.bmp", "enh", "save", "tmp.bmp", "proc"},
         {"b.bmp", "enh", "proc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.same.front() == "tmp.bmp") {  // the reference needs the enhanced picture as a file
            run({"a.bmp", "enh", "save"});
            fs::copy_file("tmp.bmp", "enhanced.bmp", fs::copy_options::overwrite_existing);
        }
        const Result got = run(c.calls);
        std::vector<std::string> same = c.same;
        if (same.front() == "tmp.bmp") same.front() = "enhanced.bmp";
        const Result want = run(same);
        EXPECT_GE(want.files.size(), 7u);  // the work image and at least six last-run files
        EXPECT_EQ(got.params, want.params);
        for (const auto& [name, bytes] : want.files)
            EXPECT_TRUE(got.files.count(name) && got.files.at(name) == bytes) << name;
    }
    // The enhancement matters for these pictures, so the cases above tell the two apart.
    EXPECT_FALSE(run({"b.bmp", "enh", "save", "tmp.bmp", "proc"}) == run({"b.bmp", "proc"}));
}

}  // namespace
}  // namespace kelvo::test
