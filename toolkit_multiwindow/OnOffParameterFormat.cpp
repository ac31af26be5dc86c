#include "toolkit_multiwindow/OnOffParameterFormat.h"

namespace Toolkit {

namespace {

// NaN compares false and so gives off.
float switchValue(float value) {
    return value >= 0.5f ? 1.0f : 0.0f;
}

} // namespace

PluginUtility::OnOffParameterFormat::~OnOffParameterFormat() = default;

float PluginUtility::OnOffParameterFormat::mapValue(float normalised) const {
    return switchValue(normalised);
}

float PluginUtility::OnOffParameterFormat::unmapValue(float plain) const {
    return switchValue(plain);
}

std::string PluginUtility::OnOffParameterFormat::toEditString(float normalised) const {
    return mapValue(normalised) > 0.5f ? "On" : "Off";
}

float PluginUtility::OnOffParameterFormat::fromEditString(std::string_view text) const {
    if (equalsIgnoringCase(text, "on"))
        return 1.0f;
    if (equalsIgnoringCase(text, "off"))
        return 0.0f;
    return kNotUnderstood;
}

std::string PluginUtility::OnOffParameterFormat::toDisplayString(float normalised) const {
    return toEditString(normalised);
}

} // namespace Toolkit
