#include "tools/vst3host/ModuleImage.h"

#include "tools/vst3host/HostFailure.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace halvo::vst3host {

namespace {

constexpr unsigned kUniqueBinding = 10; // STB_GNU_UNIQUE

// The file, read where the tables are: a module that carries its data is far larger than they are.
class ElfFile {
  public:
    explicit ElfFile(const std::filesystem::path& binary) : in(binary, std::ios::binary | std::ios::ate) {
        if (!in)
            throw HostFailure("cannot read " + binary.string());
        size = static_cast<std::uint64_t>(in.tellg());
    }

    // A T at offset, checked in 64 bits against the file's size.
    template <typename T> T at(std::uint64_t offset) {
        T value;
        readInto(offset, sizeof(T), reinterpret_cast<char*>(&value));
        return value;
    }

    // The bytes [offset, offset + length), checked against the file's size.
    std::vector<char> range(std::uint64_t offset, std::uint64_t length) {
        if (offset > size || length > size - offset)
            throw HostFailure("the module's ELF tables point outside the file");
        std::vector<char> bytes(length);
        readInto(offset, length, bytes.data());
        return bytes;
    }

  private:
    void readInto(std::uint64_t offset, std::uint64_t length, char* to) {
        if (offset > size || size - offset < length)
            throw HostFailure("the module's ELF tables point outside the file");
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(to, static_cast<std::streamsize>(length)))
            throw HostFailure("the module's file could not be read");
    }

    std::ifstream in;
    std::uint64_t size = 0;
};

// The NUL-terminated text at offset inside a string table.
std::string text(const std::vector<char>& table, std::uint64_t offset) {
    if (offset >= table.size())
        throw HostFailure("the module's ELF names point outside their table");
    const char* begin = table.data() + offset;
    return std::string(begin, std::find(begin, table.data() + table.size(), '\0'));
}

} // namespace

ModuleImage ModuleImage::read(const std::filesystem::path& binary) {
    ElfFile file(binary);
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
        const Elf64_Shdr stringSection = section(table.sh_link);
        const std::vector<char> strings = file.range(stringSection.sh_offset, stringSection.sh_size);
        const std::vector<char> entries = file.range(table.sh_offset, table.sh_size);
        if (table.sh_type == SHT_DYNSYM) {
            for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, entries.data() + at, sizeof symbol);
                const unsigned binding = ELF64_ST_BIND(symbol.st_info);
                if (binding != STB_GLOBAL && binding != STB_WEAK && binding != kUniqueBinding)
                    continue;
                const std::string name = text(strings, symbol.st_name);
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
                Elf64_Dyn entry;
                std::memcpy(&entry, entries.data() + at, sizeof entry);
                if (entry.d_tag == DT_NULL)
                    break;
                if (entry.d_tag == DT_NEEDED)
                    image.needed.push_back(text(strings, entry.d_un.d_val));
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
