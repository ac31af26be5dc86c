// Every test executable starts here: the folders the program may use are pointed into the build
// tree first, so that no test can reach the real home or system folders.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv) {
    const std::string home = HALVO_TEST_HOME;
    const struct {
        const char* name;
        std::string value;
    } folders[] = {
        {"HOME", home + "/home"},
        {"XDG_DATA_HOME", home + "/home/.local/share"},
        {"XDG_CONFIG_HOME", home + "/home/.config"},
        {"XDG_DOCUMENTS_DIR", home + "/home/Documents"},
        {"XDG_DATA_DIRS", home + "/system/share"},
        {"XDG_CONFIG_DIRS", home + "/system/etc"},
        {"HALVO_FOLDER_ROOT", home + "/root"},
    };
    for (const auto& folder : folders)
        setenv(folder.name, folder.value.c_str(), 1);
    std::filesystem::create_directories(home + "/home");

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
