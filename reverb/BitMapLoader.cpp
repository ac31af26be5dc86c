#include "reverb/BitMapLoader.h"

#include "common/utils/DispatchMain.h"
#include "common/utils/ModuleObject.h"
#include "common/utils/ThreadPool.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

namespace halvo::tarrow {

namespace {

using Toolkit::Bitmap;
using Toolkit::SharedPtr;

constexpr auto kOfferInterval = std::chrono::milliseconds(1);

constinit std::atomic<BitMapLoader::RefusalSeam> refusalSeam{nullptr};
// Set as the pool's destruction begins, so that a worker still offering a picture gives up
// instead of holding up the process's exit.
constinit std::atomic<bool> loadPoolClosing{false};

struct LoadPool {
    LoadPool() { loadPoolClosing.store(false, std::memory_order_release); }
    ~LoadPool() { loadPoolClosing.store(true, std::memory_order_release); }
    ThreadPool<void> pool{3, 0, "ThreadPool"};
};

utils::ModuleObject<LoadPool>& loadPoolHolder() {
    static utils::ModuleObject<LoadPool> holder;
    return holder;
}

// Made by the first decode and ended by the module's exit (or the process's); a failed
// construction is tried again by the next decode.
ThreadPool<void>& bitmapLoadPool() {
    return loadPoolHolder().get([]() noexcept { loadPoolHolder().end(); }).pool;
}

bool offerRefused() {
    const BitMapLoader::RefusalSeam seam = refusalSeam.load(std::memory_order_acquire);
    return seam != nullptr && seam();
}

void logError(const char* what, std::uint64_t id, const char* detail) {
    if (auto* logger = spdlog::default_logger_raw())
        logger->error("{} (picture {}): {}", what, static_cast<std::int64_t>(id), detail);
}

} // namespace

BitMapLoader::BitMapLoader(std::shared_ptr<utils::DispatchMain> dispatcher)
    : dispatcher(std::move(dispatcher)), lifeToken(this, [](BitMapLoader*) {}) {}

BitMapLoader::~BitMapLoader() {
    // The token first: from here on no hand-back reaches this loader.
    lifeToken.reset();
    presence.reset();
    pendingBitmapCallbacks.clear();
    bitmapCacheMap.clear();
}

void BitMapLoader::setRefusalSeam(RefusalSeam seam) noexcept {
    refusalSeam.store(seam, std::memory_order_release);
}

bool BitMapLoader::isSafePictureName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

SharedPtr<Bitmap> BitMapLoader::cachedBitmap(std::uint64_t id) const {
    const auto found = bitmapCacheMap.find(id);
    return found != bitmapCacheMap.end() ? found->second.lock() : SharedPtr<Bitmap>();
}

void BitMapLoader::loadBitMapAsync(const std::string& path, std::uint64_t id, Callback callback,
                                   float scale) {
    if (!callback)
        callback = [](std::uint64_t, SharedPtr<Bitmap>) {};
    if (SharedPtr<Bitmap> cached = cachedBitmap(id)) {
        const std::weak_ptr<int> alive = presence;
        callback(id, std::move(cached));
        // The script may have closed the plug-in from inside its answer.
        if (alive.expired())
            return;
    }
    if (const auto found = pendingBitmapCallbacks.find(id); found != pendingBitmapCallbacks.end()) {
        // The decode under way answers this request too, with its own picture.
        found->second.callbacks.push_back(std::move(callback));
        return;
    }
    PendingLoad& load = pendingBitmapCallbacks[id];
    load.path = path;
    load.callbacks.push_back(std::move(callback));
    startDecode(path, id, scale);
}

void BitMapLoader::startDecode(const std::string& path, std::uint64_t id, float scale) {
    bool started = false;
    try {
        // The future is not kept: dropping it neither waits for the task nor cancels it.
        started = bitmapLoadPool()
                      .enqueue([path, id, loader = this, token = std::weak_ptr<void>(lifeToken),
                                main = dispatcher, scale](const ThreadPool<void>::CancelFlag&) {
                          decodeTask(path, id, loader, token, main, scale);
                      })
                      .valid();
        if (!started)
            logError("Could not start a picture decode", id, "the picture pool is stopping");
    } catch (const std::exception& error) {
        logError("Could not start a picture decode", id, error.what());
    }
    // Nobody would ever answer the waiting requests otherwise.
    if (!started)
        finishBitmapLoad(id, Toolkit::makeShared<Bitmap>());
}

void BitMapLoader::decodeTask(const std::string& path, std::uint64_t id, BitMapLoader* loader,
                              const std::weak_ptr<void>& loaderToken,
                              const std::shared_ptr<utils::DispatchMain>& dispatcher, float scale) {
    SharedPtr<Bitmap> bitmap;
    bool decoded = false;
    try {
        bitmap = Toolkit::makeShared<Bitmap>();
        // An empty path is a refused name: nothing is opened.
        if (!path.empty())
            decoded = bitmap->initFromFile(path.c_str(), scale);
    } catch (const std::exception&) {
        // Out of memory: the requests are still answered, with no picture at all.
        bitmap.reset();
    }

    // Kept here until the main thread takes it: the main thread moves the picture out, so that once
    // its requests are answered no copy lingers on this thread to keep the cache entry alive (a
    // later request would then be answered at once or not, by the timing of this thread's exit).
    struct Decoded {
        SharedPtr<Bitmap> bitmap;
        bool decoded;
    };
    const auto slot = std::make_shared<Decoded>(Decoded{std::move(bitmap), decoded});
    const auto handBack = [loader, id, slot] {
        loader->takeDecoded(id, std::move(slot->bitmap), slot->decoded);
    };
    const utils::MainJob::Guard guard(loaderToken);
    while (!loaderToken.expired() && !loadPoolClosing.load(std::memory_order_acquire)) {
        if (!offerRefused() && dispatcher->tryDispatchOnMain(handBack, false, guard))
            return;
        std::this_thread::sleep_for(kOfferInterval);
    }
}

void BitMapLoader::takeDecoded(std::uint64_t id, SharedPtr<Bitmap> bitmap, bool decoded) {
    if (!decoded) {
        const auto found = pendingBitmapCallbacks.find(id);
        const std::string path = found != pendingBitmapCallbacks.end() ? found->second.path : std::string();
        logError("Picture not loaded", id, path.empty() ? "refused name" : path.c_str());
    }
    finishBitmapLoad(id, std::move(bitmap));
}

void BitMapLoader::finishBitmapLoad(std::uint64_t id, SharedPtr<Bitmap> bitmap) {
    Toolkit::WeakPtr<Bitmap>& cached = bitmapCacheMap[id];
    if (cached.lock() != bitmap)
        cached = bitmap ? Toolkit::WeakPtr<Bitmap>(bitmap) : Toolkit::WeakPtr<Bitmap>();

    // Taken out before the answers: a request made from inside one starts a decode of its own
    // rather than joining a list that is about to go.
    std::vector<Callback> callbacks;
    if (const auto found = pendingBitmapCallbacks.find(id); found != pendingBitmapCallbacks.end()) {
        callbacks = std::move(found->second.callbacks);
        pendingBitmapCallbacks.erase(found);
    }
    const std::weak_ptr<int> alive = presence;
    for (Callback& callback : callbacks) {
        try {
            callback(id, bitmap);
        } catch (const std::exception& error) {
            logError("A picture answer failed", id, error.what());
        } catch (...) {
            logError("A picture answer failed", id, "unknown error");
        }
        if (alive.expired())
            return;
    }
}

} // namespace halvo::tarrow
