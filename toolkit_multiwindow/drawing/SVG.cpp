#include "toolkit_multiwindow/drawing/SVG.h"

#include "toolkit_multiwindow/svg/SvgParser.h"

#include <cstring>
#include <string_view>

namespace Toolkit {

namespace {

constexpr float kDpi = 96.0f;
constexpr std::string_view kUnits = "px";

} // namespace

SVG::SVG(const SVG& other) : Shared(other), document(other.document) {}

SVG& SVG::operator=(const SVG& other) {
    Shared::operator=(other);
    document = other.document;
    return *this;
}

SVG::~SVG() = default;

bool SVG::take(std::unique_ptr<svg::NSVGimage> parsed) {
    document = std::move(parsed);
    return document != nullptr;
}

bool SVG::initFromFile(const char* path, float) {
    return take(svg::SvgParser::parseFile(path, kUnits, kDpi));
}

bool SVG::initFromData(const void* data, int size, float) {
    if (data == nullptr || size <= 0) {
        document.reset();
        return false;
    }
    const std::string_view bytes(static_cast<const char*>(data), static_cast<std::size_t>(size));
    return take(svg::SvgParser::parse(bytes, kUnits, kDpi));
}

bool SVG::initFromString(const char* text, float) {
    if (text == nullptr) {
        document.reset();
        return false;
    }
    return take(svg::SvgParser::parse(std::string_view(text, std::strlen(text)), kUnits, kDpi));
}

float SVG::width() const {
    return document ? document->width : -1.0f;
}

float SVG::height() const {
    return document ? document->height : -1.0f;
}

} // namespace Toolkit
