#pragma once
// The process's parsed SVG documents by name, registered by the editor script when it starts.
//
// An instance is a handle holding no data: the map is process-wide and the handles are counted;
// when the last handle goes the map is emptied, so registrations last as long as some editor (or
// script handle) exists. Entries are held by SharedPtr, so a script that took an entry keeps it
// alive after it is replaced or removed. GUI thread only; nothing here is locked.

#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"

namespace Toolkit {

class SVGCache {
  public:
    SVGCache();
    SVGCache(const SVGCache&) = delete;
    SVGCache& operator=(const SVGCache&) = delete;
    virtual ~SVGCache();

    // Stores a new copy (sharing the parsed document) under the name, replacing an entry of the
    // same name. The copy is made first, so adding the stored document under its own name works.
    static void add(const char* name, const SVG& document);
    static bool remove(const char* name);
    static bool contains(const char* name);
    // The stored document (owned by the cache; valid while its entry is), or null.
    static SVG* get(const char* name);
    // The entry itself, for holders that must outlive a replacement.
    static SharedPtr<SVG> getShared(const char* name);

    static int handleCount();
    static int entryCount();
};

} // namespace Toolkit
