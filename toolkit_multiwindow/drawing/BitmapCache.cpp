#include "toolkit_multiwindow/drawing/BitmapCache.h"

#include "toolkit_multiwindow/drawing/SharedObjectMap.h"

namespace Toolkit {

namespace {
SharedObjectMap<Bitmap>& bitmaps() {
    static SharedObjectMap<Bitmap> map;
    return map;
}
} // namespace

BitmapCache::BitmapCache() {
    bitmaps().addHandle();
}

BitmapCache::~BitmapCache() {
    bitmaps().dropHandle();
}

void BitmapCache::add(const char* name, const Bitmap& bitmap) {
    bitmaps().add(name, bitmap);
}

bool BitmapCache::remove(const char* name) {
    return bitmaps().remove(name);
}

bool BitmapCache::contains(const char* name) {
    return bitmaps().contains(name);
}

Bitmap* BitmapCache::get(const char* name) {
    return bitmaps().get(name);
}

SharedPtr<Bitmap> BitmapCache::getShared(const char* name) {
    return bitmaps().getShared(name);
}

int BitmapCache::handleCount() {
    return bitmaps().handleCount();
}

int BitmapCache::entryCount() {
    return bitmaps().size();
}

} // namespace Toolkit
