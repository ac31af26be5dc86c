#include "toolkit_multiwindow/NoteExpressionRegistry.h"

#include "toolkit_multiwindow/BoundedText.h"

#include "toolkit_multiwindow/LinearParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PanParameterFormat.h"

namespace Toolkit {

namespace {

enum : std::uint32_t { kVolumeType = 0, kPanType = 1, kTuningType = 2 };

std::shared_ptr<PluginUtility::ParameterFormat> defaultFormat(std::uint32_t typeId) {
    switch (typeId) {
    case kVolumeType: {
        // One per process, as before the factories made a new instance per call.
        static const std::shared_ptr<PluginUtility::ParameterFormat> volume =
            PluginUtility::makeLogarithmicVolumeFormat(0.0f, 4.0f);
        return volume;
    }
    case kPanType:
        return std::make_shared<PluginUtility::PanParameterFormat>();
    case kTuningType:
        return std::make_shared<PluginUtility::LinearParameterFormat>(-120.0f, 120.0f, 2, true, false, " st");
    default:
        return std::make_shared<PluginUtility::ParameterFormat>();
    }
}

std::string textOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

void NoteExpressionRegistry::add(std::uint32_t typeId, const char* title, const char* shortTitle,
                                 const char* units, std::uint32_t flags,
                                 std::shared_ptr<PluginUtility::ParameterFormat> format, float defaultValue) {
    Type type;
    type.title = textOrEmpty(title);
    type.shortTitle = textOrEmpty(shortTitle);
    type.units = textOrEmpty(units);
    type.defaultValue = defaultValue;
    type.flags = flags;
    type.format = format ? std::move(format) : defaultFormat(typeId);
    types[typeId] = std::move(type);
    ids.push_back(static_cast<std::int32_t>(typeId));
}

const NoteExpressionRegistry::Type* NoteExpressionRegistry::typeAt(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    const auto found = types.find(static_cast<std::uint32_t>(ids[static_cast<std::size_t>(index)]));
    return found == types.end() ? nullptr : &found->second;
}

int NoteExpressionRegistry::typeIdAt(int index) const {
    return index < 0 || index >= count() ? -1 : ids[static_cast<std::size_t>(index)];
}

const char* NoteExpressionRegistry::titleAt(int index) const {
    const Type* type = typeAt(index);
    return type != nullptr ? type->title.c_str() : nullptr;
}

const char* NoteExpressionRegistry::shortTitleAt(int index) const {
    const Type* type = typeAt(index);
    return type != nullptr ? type->shortTitle.c_str() : nullptr;
}

const char* NoteExpressionRegistry::unitsAt(int index) const {
    const Type* type = typeAt(index);
    return type != nullptr ? type->units.c_str() : nullptr;
}

float NoteExpressionRegistry::defaultAt(int index) const {
    const Type* type = typeAt(index);
    return type != nullptr ? type->defaultValue : 0.0f;
}

std::uint32_t NoteExpressionRegistry::flagsAt(int index) const {
    const Type* type = typeAt(index);
    return type != nullptr ? type->flags : 0;
}

void NoteExpressionRegistry::writeString(std::uint32_t typeId, float value, char* out,
                                         std::size_t size) const {
    const auto found = types.find(typeId);
    if (found == types.end()) {
        BoundedText::copy({}, out, size);
        return;
    }
    found->second.format->writeEditString(value, out, size);
}

float NoteExpressionRegistry::valueFromString(std::uint32_t typeId, const char* text) const {
    const auto found = types.find(typeId);
    if (found == types.end() || text == nullptr)
        return -1.0f;
    return found->second.format->fromEditString(text);
}

} // namespace Toolkit
