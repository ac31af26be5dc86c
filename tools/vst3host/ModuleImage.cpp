#include "tools/vst3host/ModuleImage.h"

#include "tools/vst3host/HostFailure.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace halvo::vst3host {

namespace {

constexpr unsigned kUniqueBinding = 10; // STB_GNU_UNIQUE

class Bytes {
  public:
    explicit Bytes(std::vector<char> data) : bytes(std::move(data)) {}

    // A T at offset, checked in 64 bits against the file's size.
    template <typename T> T at(std::uint64_t offset) const {
        if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
            throw HostFailure("the module's ELF tables point outside the file");
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    // The NUL-terminated text at offset inside the string table [table, table + size).
    std::string text(std::uint64_t table, std::uint64_t size, std::uint64_t offset) const {
        if (table > bytes.size() || size > bytes.size() - table || offset >= size)
            throw HostFailure("the module's ELF names point outside their table");
        const char* begin = bytes.data() + table + offset;
        const char* end = std::find(begin, bytes.data() + table + size, '\0');
        return std::string(begin, end);
    }

    std::size_t size() const { return bytes.size(); }

  private:
    std::vector<char> bytes;
};

} // namespace

ModuleImage ModuleImage::read(const std::filesystem::path& binary) {
    std::ifstream in(binary, std::ios::binary);
    if (!in)
        throw HostFailure("cannot read " + binary.string());
    const Bytes file(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    const auto header = file.at<Elf64_Ehdr>(0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr))
        throw HostFailure(binary.filename().string() + " is not a 64-bit little-endian ELF file");

    ModuleImage image;
    const auto section = [&](unsigned index) {
        return file.at<Elf64_Shdr>(header.e_shoff + std::uint64_t{index} * sizeof(Elf64_Shdr));
    };
    for (unsigned index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr table = section(index);
        if (table.sh_type != SHT_DYNSYM && table.sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr strings = section(table.sh_link);
        if (table.sh_type == SHT_DYNSYM) {
            for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
                const auto symbol = file.at<Elf64_Sym>(table.sh_offset + at);
                const unsigned binding = ELF64_ST_BIND(symbol.st_info);
                if (binding != STB_GLOBAL && binding != STB_WEAK && binding != kUniqueBinding)
                    continue;
                const std::string name = file.text(strings.sh_offset, strings.sh_size, symbol.st_name);
                if (symbol.st_shndx == SHN_UNDEF) {
                    if (!name.empty())
                        image.imported.push_back(name);
                    continue;
                }
                image.exported.push_back(name);
                if (binding == kUniqueBinding)
                    image.unique.push_back(name);
            }
        } else {
            for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= table.sh_size; at += sizeof(Elf64_Dyn)) {
                const auto entry = file.at<Elf64_Dyn>(table.sh_offset + at);
                if (entry.d_tag == DT_NULL)
                    break;
                if (entry.d_tag == DT_NEEDED)
                    image.needed.push_back(file.text(strings.sh_offset, strings.sh_size, entry.d_un.d_val));
                else if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NODELETE) != 0)
                    image.noDeleteFlag = true;
            }
        }
    }
    std::sort(image.exported.begin(), image.exported.end());
    std::sort(image.unique.begin(), image.unique.end());
    std::sort(image.imported.begin(), image.imported.end());
    return image;
}

} // namespace halvo::vst3host
