#include "toolkit_multiwindow/drawing/SVGCache.h"

#include "toolkit_multiwindow/drawing/SharedObjectMap.h"

namespace Toolkit {

namespace {
SharedObjectMap<SVG>& documents() {
    static SharedObjectMap<SVG> map;
    return map;
}
} // namespace

SVGCache::SVGCache() {
    documents().addHandle();
}

SVGCache::~SVGCache() {
    documents().dropHandle();
}

void SVGCache::add(const char* name, const SVG& document) {
    documents().add(name, document);
}

bool SVGCache::remove(const char* name) {
    return documents().remove(name);
}

bool SVGCache::contains(const char* name) {
    return documents().contains(name);
}

SVG* SVGCache::get(const char* name) {
    return documents().get(name);
}

SharedPtr<SVG> SVGCache::getShared(const char* name) {
    return documents().getShared(name);
}

int SVGCache::handleCount() {
    return documents().handleCount();
}

int SVGCache::entryCount() {
    return documents().size();
}

} // namespace Toolkit
