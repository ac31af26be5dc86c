#pragma once
// Pictures for the editor, decoded off the main thread. A request names an id of the script's
// choosing; the picture is decoded on the shared pool and handed back to the main thread, where
// every request waiting for that id is answered in request order with the same bitmap. Finished
// bitmaps are remembered by id while somebody still holds them. Each plug-in has its own loader,
// so one editor's ids never answer another's; the pool is shared by the process.
//
// Threads: every public member on the main thread; decodes on the pool ("ThreadPool", priority
// class 3, one worker per hardware thread, made by the first decode). A decode holds its own
// reference to the dispatcher and only a weak token of its loader: a loader that is gone when the
// picture is done is not touched, and the picture is dropped. A hand-back that the main thread's
// full job ring refuses is offered again every millisecond until taken or the loader is gone.

#include "toolkit_multiwindow/drawing/SharedPtr.h"
#include "toolkit_multiwindow/drawing/WeakPtr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Toolkit {
class Bitmap;
}

namespace halvo::utils {
class DispatchMain;
}

namespace halvo::tarrow {

class BitMapLoader {
  public:
    using Callback = std::function<void(std::uint64_t id, Toolkit::SharedPtr<Toolkit::Bitmap> bitmap)>;
    // Fault injection for tests: asked before every hand-back offer; true refuses the offer as a
    // full job ring would. Any pool thread; must be thread-safe.
    using RefusalSeam = bool (*)();

    explicit BitMapLoader(std::shared_ptr<utils::DispatchMain> dispatcher);
    // Forgets the waiting requests and the cache; hand-backs still under way find no loader and
    // drop their pictures.
    ~BitMapLoader();
    BitMapLoader(const BitMapLoader&) = delete;
    BitMapLoader& operator=(const BitMapLoader&) = delete;

    // Answers at once with a living cached bitmap of id, then waits for a decode of id: the one
    // under way, or one started now from path. An empty path answers with an empty bitmap
    // without opening anything.
    void loadBitMapAsync(const std::string& path, std::uint64_t id, Callback callback, float scale);

    // The hand-back: remembers the bitmap for id and answers every request waiting for it.
    void finishBitmapLoad(std::uint64_t id, Toolkit::SharedPtr<Toolkit::Bitmap> bitmap);

    bool isLoading(std::uint64_t id) const { return pendingBitmapCallbacks.count(id) != 0; }
    std::size_t loadingCount() const { return pendingBitmapCallbacks.size(); }
    // The living bitmap last finished for id, or null.
    Toolkit::SharedPtr<Toolkit::Bitmap> cachedBitmap(std::uint64_t id) const;

    // A picture name from the editor's data: relative and without a ".." component (names come
    // with a host's state, so they must not reach outside the pictures folder).
    static bool isSafePictureName(std::string_view name);

    static void setRefusalSeam(RefusalSeam seam) noexcept;

  private:
    struct PendingLoad {
        std::string path;
        std::vector<Callback> callbacks;
    };

    // On a pool worker: decodes and offers the result until the main thread takes it.
    static void decodeTask(const std::string& path, std::uint64_t id, BitMapLoader* loader,
                           const std::weak_ptr<void>& loaderToken,
                           const std::shared_ptr<utils::DispatchMain>& dispatcher, float scale);
    void startDecode(const std::string& path, std::uint64_t id, float scale);
    // The main-thread side of a hand-back.
    void takeDecoded(std::uint64_t id, Toolkit::SharedPtr<Toolkit::Bitmap> bitmap, bool decoded);

    std::shared_ptr<utils::DispatchMain> dispatcher;
    std::map<std::uint64_t, Toolkit::WeakPtr<Toolkit::Bitmap>> bitmapCacheMap;
    std::map<std::uint64_t, PendingLoad> pendingBitmapCallbacks;
    // The token the decodes hold weakly; it owns nothing.
    std::shared_ptr<BitMapLoader> lifeToken;
    // Never locked, so that an answer that ends this loader is seen at once (a running hand-back
    // holds lifeToken).
    std::shared_ptr<int> presence = std::make_shared<int>(0);
};

} // namespace halvo::tarrow
