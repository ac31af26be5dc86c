#pragma once
// Stand-in for the SDK's string object: UTF-8 text the host and the plug-in hand each other.

#include <cstdint>
#include <string>

class AAX_CString {
  public:
    AAX_CString() = default;
    AAX_CString(const char* text) : text(text != nullptr ? text : "") {}
    AAX_CString(std::string value) : text(std::move(value)) {}

    const char* Get() const { return text.c_str(); }
    void Set(const char* value) { text = value != nullptr ? value : ""; }
    std::uint32_t Length() const { return static_cast<std::uint32_t>(text.size()); }
    void Clear() { text.clear(); }
    bool Empty() const { return text.empty(); }
    const std::string& StdString() const { return text; }
    bool operator==(const AAX_CString& other) const = default;

  private:
    std::string text;
};
