#pragma once
// What a module binary promises the dynamic loader, read from its ELF file: the symbols it exports,
// whether any of them is a unique symbol (the loader then never unloads the module), whether it
// asks never to be unloaded, the symbols it takes from other libraries, and the libraries it needs.
// 64-bit little-endian ELF only.
//
// Any thread. A file that is not such an ELF, or whose tables point outside it, is a HostFailure.

#include <filesystem>
#include <string>
#include <vector>

namespace halvo::vst3host {

class ModuleImage {
  public:
    static ModuleImage read(const std::filesystem::path& binary);

    // Defined global, weak and unique symbols of the dynamic symbol table, sorted.
    const std::vector<std::string>& exports() const { return exported; }
    // The unique symbols among them.
    const std::vector<std::string>& uniqueSymbols() const { return unique; }
    bool noDelete() const { return noDeleteFlag; }
    // Undefined symbols of the dynamic symbol table, sorted.
    const std::vector<std::string>& imports() const { return imported; }
    const std::vector<std::string>& neededLibraries() const { return needed; }

  private:
    std::vector<std::string> exported;
    std::vector<std::string> unique;
    std::vector<std::string> imported;
    bool noDeleteFlag = false;
    std::vector<std::string> needed;
};

} // namespace halvo::vst3host
