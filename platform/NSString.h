#pragma once
// A small stand-in for Foundation's NSString: immutable text held as UTF-16 code units, as
// Cocoa stores it. Only what the utility functions need.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class NSString {
  public:
    NSString() = default;
    explicit NSString(std::u16string units) : text(std::move(units)) {}

    // None when the bytes are not well-formed UTF-8 (Cocoa answers nil).
    static std::optional<NSString> stringWithUTF8String(std::string_view utf8);
    // Throws std::range_error for an element that is a surrogate or above U+10FFFF.
    static NSString stringWithWideString(std::wstring_view wide);

    const std::u16string& characters() const noexcept { return text; }
    std::size_t length() const noexcept { return text.size(); }
    // None when the text holds an unpaired surrogate.
    std::optional<std::string> UTF8String() const;
    // One code point per element; none when the text holds an unpaired surrogate.
    std::optional<std::wstring> UTF32String() const;

    bool operator==(const NSString&) const = default;

  private:
    std::u16string text;
};

} // namespace platform
