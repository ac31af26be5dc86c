#pragma once
// The process's bitmaps by name, registered by the editor script when it starts.
//
// An instance is a handle holding no data: the map is process-wide and the handles are counted;
// when the last handle goes the map is emptied, so registrations last as long as some editor (or
// script handle) exists. Entries are held by SharedPtr, so a script that took an entry keeps it
// alive after it is replaced or removed. GUI thread only; nothing here is locked.

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"

namespace Toolkit {

class BitmapCache {
  public:
    BitmapCache();
    BitmapCache(const BitmapCache&) = delete;
    BitmapCache& operator=(const BitmapCache&) = delete;
    virtual ~BitmapCache();

    // Stores a new copy (sharing the pixels and scale) under the name, replacing an entry of the
    // same name. The copy is made first, so adding the stored bitmap under its own name works.
    static void add(const char* name, const Bitmap& bitmap);
    static bool remove(const char* name);
    static bool contains(const char* name);
    // The stored bitmap (owned by the cache; valid while its entry is), or null.
    static Bitmap* get(const char* name);
    // The entry itself, for holders that must outlive a replacement.
    static SharedPtr<Bitmap> getShared(const char* name);

    static int handleCount();
    static int entryCount();
};

} // namespace Toolkit
