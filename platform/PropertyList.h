#pragma once
// Property-list objects (numbers, booleans, dictionaries) in the shape the program uses of
// CoreFoundation's property lists and NSNumber, over libplist.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

class PropertyList {
  public:
    PropertyList() = default; // no object

    static PropertyList boolean(bool value);
    static PropertyList real(double value);
    static PropertyList integer(std::int64_t value);
    static PropertyList dictionary();

    // Parses a binary or XML property list; no object when the bytes are not one.
    static PropertyList fromBytes(std::span<const char> bytes);

    explicit operator bool() const { return node != nullptr; }
    bool isDictionary() const;
    bool isNumber() const; // booleans, integers and reals

    // Dictionary access. The value returned is an independent copy; no object when absent or
    // when this is not a dictionary. Setting on something other than a dictionary does nothing.
    PropertyList valueForKey(const std::string& key) const;
    void setValueForKey(const std::string& key, const PropertyList& value);
    std::size_t count() const;

    // Number conversions in the manner of NSNumber: any number reads as any of the three
    // (a real reads as an integer truncated toward zero, a non-zero number as true).
    std::optional<bool> boolValue() const;
    std::optional<std::int32_t> intValue() const;
    std::optional<double> doubleValue() const;

    // Binary property list, format 1.0; none when it cannot be made.
    std::optional<std::vector<char>> binaryData() const;

  private:
    explicit PropertyList(void* ownedNode);
    std::shared_ptr<void> node;
};

} // namespace platform
