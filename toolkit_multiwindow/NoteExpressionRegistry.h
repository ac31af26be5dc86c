#pragma once
// Note-expression types that the VST 3 adapter publishes. Filled during init, read afterwards
// without a lock.

#include "toolkit_multiwindow/ParameterFormat.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit {

class NoteExpressionRegistry {
  public:
    struct Type {
        std::string title;
        std::string shortTitle;
        std::string units;
        float defaultValue = 0.0f;
        std::uint32_t flags = 0;
        std::shared_ptr<PluginUtility::ParameterFormat> format; // never null
    };

    // Stores the type under typeId (replacing an earlier one) and appends typeId to the list. A null
    // format becomes the default one of the type: volume (0), pan (1), tuning (2), else plain.
    void add(std::uint32_t typeId, const char* title, const char* shortTitle, const char* units,
             std::uint32_t flags, std::shared_ptr<PluginUtility::ParameterFormat> format, float defaultValue);

    int count() const { return static_cast<int>(ids.size()); }
    // By position; out of range: type id -1, null texts, 0.
    int typeIdAt(int index) const;
    const char* titleAt(int index) const;
    const char* shortTitleAt(int index) const;
    const char* unitsAt(int index) const;
    float defaultAt(int index) const;
    std::uint32_t flagsAt(int index) const;

    // By type id: the type's edit text of value, bounded by size; an empty text for an unknown id.
    void writeString(std::uint32_t typeId, float value, char* out, std::size_t size) const;
    // The value the type's format reads from text; -1 for an unknown id or a null text.
    float valueFromString(std::uint32_t typeId, const char* text) const;

  private:
    const Type* typeAt(int index) const;

    std::map<std::uint32_t, Type> types;
    std::vector<std::int32_t> ids;
};

} // namespace Toolkit
