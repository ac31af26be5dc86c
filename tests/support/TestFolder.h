#pragma once
// A fresh folder for one test, below the build tree's test home (never the real home), removed
// again at the end. FolderRootOverride also points the standard folders at it.

#include <string>

namespace halvo::test {

class TestFolder {
  public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return folder; }

  private:
    std::string folder;
};

// Sets HALVO_FOLDER_ROOT to a fresh TestFolder for the lifetime of the object and restores the
// previous value afterwards.
class FolderRootOverride {
  public:
    FolderRootOverride();
    ~FolderRootOverride();
    FolderRootOverride(const FolderRootOverride&) = delete;
    FolderRootOverride& operator=(const FolderRootOverride&) = delete;

    const std::string& root() const { return folder.path(); }

  private:
    TestFolder folder;
    std::string previous;
    bool hadPrevious = false;
};

} // namespace halvo::test
