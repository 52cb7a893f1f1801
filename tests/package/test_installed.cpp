// A program folder installed by the package manager: the user's folders that stand in for
// it, the defaults of the tools, and the window's update, which the package manager does.
#include "AppContext.h"
#include "InstalledProgram.h"
#include "MainForm.h"
#include "../window/WindowProbe.h"
#include "OutputFolders.h"
#include "TempDir.h"
#include "TBtnEnh.h"

#include "ui_MainForm.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Builds a small system tree under a temporary root: an installed program folder, and the places
// where the user's config and data folders will appear.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        program = root / "usr/lib/kelvoexplorer";
        // The marker is what makes this an installed folder; removing it turns the same files into
        // an ordinary program folder.
        writeFile(program / kPackageMarkerName, "marker\n");
        writeFile(program / "KelvoExplorer.ini", "[SizeCalib]\n100um=258\n");
        writeFile(program / "update.ini", "[Server]\n");
        writeFile(program / "RefPatterns/Pattern01.tif", "picture");
        writeFile(program / "csvcnv", "program");
        fs::create_directories(program / "OutFiles/_Raw");
        // Both variables point into the temporary root, so the tests do not touch the folders of
        // whoever runs them. The final 1 replaces a value that is already set.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    fs::path config() const { return root / "config/kelvoexplorer"; }
    fs::path data() const { return root / "data/kelvoexplorer"; }

    TempDir tmp;
    // Initialised from tmp, so it has to stay declared after it.
    const fs::path root = tmp.path();
    fs::path program;
};

TEST_F(Installed, OnlyTheMarkedFolderIsAnInstalledOne) {
    EXPECT_TRUE(isPackageInstall(q(program)));
    fs::remove(program / kPackageMarkerName);
    EXPECT_FALSE(isPackageInstall(q(program)));
    // Without the marker, the settings and the output both stay in the program folder.
    const ToolDefaults self = toolDefaults(q(program));
    EXPECT_EQ(self.settingsFile, q(program / "KelvoExplorer.ini"));
    EXPECT_EQ(self.outFolder, q(program));
}

TEST_F(Installed, TheUsersFoldersStandInForTheProgramFolder) {
    // Before the window's first start a tool takes the installed settings.
    EXPECT_EQ(toolDefaults(q(program)).settingsFile, q(program / "KelvoExplorer.ini"));
    const UserFolders user = prepareUserFolders(q(program));
    EXPECT_EQ(user.config, q(config()));
    EXPECT_EQ(user.data, q(data()));
    EXPECT_EQ(readFile(config() / "KelvoExplorer.ini"), "[SizeCalib]\n100um=258\n");
    for (const char* folder : kOutputFolders) EXPECT_TRUE(fs::is_directory(data() / folder)) << folder;
    // OutFiles must be a real folder, as results are written there; RefPatterns is only read, and
    // a link to the installed copy serves.
    EXPECT_FALSE(fs::is_symlink(data() / "OutFiles"));
    EXPECT_EQ(fs::read_symlink(data() / "RefPatterns"), program / "RefPatterns");
    EXPECT_EQ(readFile(data() / "RefPatterns/Pattern01.tif"), "picture");
    for (const char* own : {"KelvoExplorer.ini", "update.ini", kPackageMarkerName})
        EXPECT_FALSE(fs::exists(fs::symlink_status(data() / own))) << own;
    const ToolDefaults defaults = toolDefaults(q(program));
    EXPECT_EQ(defaults.settingsFile, q(config() / "KelvoExplorer.ini"));
    EXPECT_EQ(defaults.outFolder, q(data()));
}

TEST_F(Installed, ANewStartKeepsTheUsersFilesAndFollowsAnUpgrade) {
    prepareUserFolders(q(program));
    writeFile(config() / "KelvoExplorer.ini", "[SizeCalib]\n100um=129\n");  // the user's change
    writeFile(data() / "OutFiles/Summary.csv", "results\n");
    // Removed first because writing to a link would go through it and change the installed
    // program's file.
    fs::remove(data() / "csvcnv");
    writeFile(data() / "csvcnv", "the user's own");
    // After the upgrade this link and the one to RefPatterns both dangle, yet only the latter may
    // go. Being dangling is therefore not reason enough to delete a link.
    fs::create_symlink(root / "elsewhere", data() / "mine");  // a link of the user's, dangling
    // The upgrade: one folder gone, one program new.
    fs::remove_all(program / "RefPatterns");
    writeFile(program / "kelvo-plot", "new program");

    prepareUserFolders(q(program));
    EXPECT_EQ(readFile(config() / "KelvoExplorer.ini"), "[SizeCalib]\n100um=129\n");
    EXPECT_EQ(readFile(data() / "OutFiles/Summary.csv"), "results\n");
    EXPECT_EQ(readFile(data() / "csvcnv"), "the user's own");
    EXPECT_TRUE(fs::is_symlink(data() / "mine"));
    // Plain fs::exists would be false for a stale link as well and so could not tell whether it
    // was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "RefPatterns")));
    EXPECT_EQ(readFile(data() / "kelvo-plot"), "new program");
}

TEST_F(Installed, AnUnusableFolderIsNamed) {
    // A plain file at this path makes it impossible to create the data folder below it.
    writeFile(root / "data", "a file where the folder would be");
    try {
        prepareUserFolders(q(program));
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((root / "data").string()), std::string::npos) << e.what();
    }
}

TEST_F(Installed, TheWindowLeavesTheUpdateToThePackageManager) {
    const UserFolders user = prepareUserFolders(q(program));
    // The data folder takes the program folder's place, while the settings file is named
    // separately because it lies in the config folder.
    AppContext app = AppContext::inFolder(user.data, QDir(user.config).filePath("KelvoExplorer.ini"));
    app.startFolder = user.config;
    app.packaged = true;
    EXPECT_EQ(app.settingsFolder(), user.config);
    // Output paths such as "OutFiles/Reports" can be relative, so the working folder is set before
    // the window is built.
    QDir::setCurrent(user.data);
    TFormMain w(app);
    w.BtnEnh0_UpdateClick();
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(),
              "Installed as a system package: the package manager updates KelvoExplorer");
    EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Try update");
    // The click may change the label, but it must not leave an update folder among the user's
    // data.
    EXPECT_FALSE(fs::exists(data() / "KelvoUpdate"));
}

}  // namespace
