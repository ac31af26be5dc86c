#pragma once
// The editor object: carries the editor script and bridges every window-layer event to the
// root-table script function of the same name, converting arguments and results. It is also the
// plug-in's observer for parameter, script and editor-data notifications.
//
// Threads: every event function, create, destroy and the script natives run on the GUI thread.
// notify may come from any thread; off the GUI thread it never enters the engine and never waits
// (parameter words go to the ring, editor data to and from a cached copy).
//
// Re-entry: a native may rebuild the engine ("reinit") or end the editor while the engine is still
// running the script that called it. The editor counts its calls into the engine; an engine
// replaced during a call is closed, and a destroy asked for during a call is carried out, once the
// outermost call has returned.

#include "script/SquirrelApi.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/scripthost/NotificationRing.h"
#include "toolkit_multiwindow/scripthost/WindowLayerLink.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvo::utils {
class DispatchMain;
}

namespace Toolkit {

class BitmapCache;
class FontCache;
class SVGCache;

class PluginGuiSquirrel : public PluginGuiInterface, public PluginObserver {
  public:
    // Editor data is refreshed into the cache from tick at most this often (60 ticks a second).
    static constexpr int kTicksPerDataRefresh = 60;
    // Size handed with the "guiDestroy" query.
    static constexpr int kEngineHandleSize = 8;

    // ownsScript: destroy frees the bytes (array delete).
    PluginGuiSquirrel(const unsigned char* scriptBytes, std::uint32_t scriptSize, bool ownsScript);
    ~PluginGuiSquirrel() override;
    PluginGuiSquirrel(const PluginGuiSquirrel&) = delete;
    PluginGuiSquirrel& operator=(const PluginGuiSquirrel&) = delete;

    // Hands the editor its compiled script when it has none (false otherwise, and the bytes stay
    // the caller's). ownsScript as for the constructor.
    bool setScript(const unsigned char* bytes, std::uint32_t size, bool ownsScript) noexcept;

    void destroy() override;
    // Opens a new engine, binds the script API, runs the editor script and connects to the plug-in.
    // False when the editor script fails (the editor then holds no engine). Throws the wrapper
    // failure texts (as const char*) and Sqrat::Exception for a missing "setScaleFactor" or a
    // failing "setScaleFactor" or "init".
    bool create(PluginInterface* plugin, OSInterface* os) override;

    void* getPixels(int windowId) override;
    int getWidth(int windowId) override;
    int getHeight(int windowId) override;
    int getMinWidth(int windowId) override;
    int getMinHeight(int windowId) override;
    int getMaxWidth(int windowId) override;
    int getMaxHeight(int windowId) override;
    int getBytesPerRow(int windowId) override;
    void paint(int windowId) override;
    bool mouseDown(int windowId, int x, int y, int button) override;
    bool mouseUp(int windowId, int x, int y, int button) override;
    bool mouseMove(int windowId, int x, int y) override;
    bool mouseWheel(int windowId, int x, int y, float dx, float dy) override;
    void mouseLeave(int windowId) override;
    bool keyDown(int windowId, int virtualKey) override;
    bool keyUp(int windowId, int virtualKey) override;
    bool textInput(int windowId, const char* text) override;
    void modifiersChanged(int windowId) override;
    void tick() override;
    // -1 when no script answers (also before the engine exists): no parameter is under the point.
    int getParameterIndexAt(int windowId, int x, int y) override;
    void closeWindow(int windowId) override;
    void setWindowGeometry(int windowId, int x, int y, int width, int height) override;
    void setWindowScale(int windowId, float scale) override;
    void setScaleFactor(float scale) override;
    void windowDestroyed(int windowId) override;
    // The first kMaxWindowIds numbers or bools of the script's array; other items are skipped.
    int getWindowIds(int* ids) override;
    // -1 for "no parent", also when the script names the window itself.
    int getParentWindowId(int windowId) override;
    int getWindowFlags(int windowId) override;
    // Cut to kMaxTitleBytes - 1 bytes at a UTF-8 character boundary.
    void getWindowTitle(int windowId, char* title) override;
    float getWindowAlpha(int windowId) override;
    int getWindowX(int windowId) override;
    int getWindowY(int windowId) override;
    bool isWindowVisible(int windowId) override;
    bool dragEnter(int windowId, int x, int y, int kind, const char* text) override;
    bool dragMove(int windowId, int x, int y) override;
    bool dragLeave(int windowId) override;
    bool dragDrop(int windowId, int x, int y, int kind, const char* text) override;
    bool getDragDropEnabled(int windowId) override;

    // Any thread. True for the codes the editor handles (1, 2, 256, 257, 258).
    bool notify(int what, void* data) override;

    // The engine's print function of the editor: printf to standard output, then a flush.
    static void scriptPrintFunction(HSQUIRRELVM v, const SQChar* format, ...);

    // Binds the class "PluginGuiSquirrel", places this object as "gui" and adds the root wrappers
    // of its members; "getPostedNotifications" only when a plug-in is attached. Throws the
    // wrapper script's failure text.
    void bindGuiObject(HSQUIRRELVM v);
    // The root natives "save" and "load"; they find the editor through the engine's foreign pointer.
    static void bindStateNatives(HSQUIRRELVM v);
    // The root natives "userDataSize" and "userDataPointer".
    static void bindUserDataNatives(HSQUIRRELVM v);

    // Takes an opened, set-up engine as the editor's own (the foreign pointer is set to this
    // object); an engine it held before is closed, or retired until the running call returns.
    // The ring learns the plug-in's parameter count for its overflow resync.
    void adoptEngine(HSQUIRRELVM engine, PluginInterface* plugin, OSInterface* os);

    // What "reinit" runs after saving the editor data and leaving the observer lists; by default
    // create with the editor's own plug-in and window layer.
    using Rebuild = std::function<bool(PluginGuiSquirrel&)>;
    void setRebuild(Rebuild rebuild) { rebuildEditor = std::move(rebuild); }

    // The plug-in's "meta" node, which destroy and "reinit" store the editor data into. Learned
    // from every SaveGuiData and GuiDataLoaded notification; create may hand it over at once.
    void setMetaNode(nlohmann::json* node) noexcept { metaNode.store(node); }

    HSQUIRRELVM engine() const noexcept { return scriptVm; }
    PluginInterface* plugin() const noexcept { return pluginObject; }
    OSInterface* osInterface() const noexcept { return windowLayer; }
    NotificationRing& notifications() noexcept { return notificationRing; }

    // Held by every caller into the engine (create's calls included). An engine replaced and a
    // destroy asked for meanwhile take effect when the outermost scope ends, which may delete the
    // editor: touch it no more after that.
    class CallScope {
      public:
        explicit CallScope(PluginGuiSquirrel& owner) noexcept : editor(owner) { ++editor.activeCalls; }
        ~CallScope() { editor.leaveCall(); }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

      private:
        PluginGuiSquirrel& editor;
    };
    bool insideEngineCall() const noexcept { return activeCalls > 0; }

    // How a call from outside the editor's own events ended.
    enum class OutsideCall { NotCalled, Failed, Ok };
    // Pushes the arguments and answers their count, or -1 to give the call up.
    using ArgumentPusher = std::function<SQInteger(HSQUIRRELVM)>;
    // Calls root function `name` of `engine` for C++ code that is not one of the editor's events
    // (the plug-in handing over a picture). The engine of a live editor is entered through that
    // editor's call scope, so a destroy asked for during the call waits until it has returned; an
    // engine no editor holds (a test's own) is called as it is. A missing function, a closing
    // editor or no engine answer NotCalled; a failing call answers Failed with the engine's error
    // text in `failure`. Nothing is printed. The editor and the engine may both be gone when this
    // returns: the caller touches neither afterwards. GUI thread.
    static OutsideCall callFromOutside(HSQUIRRELVM engine, const char* name, const ArgumentPusher& pushArgs,
                                       std::string& failure);

    // The editor data stored for saves off the GUI thread (null when none). Any thread.
    nlohmann::json cachedGuiData() const;
    // How often the editor asked the script's "saveData" for its data. GUI thread.
    int dataRefreshCount() const noexcept { return dataRefreshes; }

    // Script natives of "gui" (GUI thread, inside script calls).
    static SQInteger scriptPlatformId(HSQUIRRELVM v);
    static SQInteger scriptPlatformBits(HSQUIRRELVM v);
    static SQInteger scriptNodeToString(HSQUIRRELVM v);
    static SQInteger scriptStringToNode(HSQUIRRELVM v);
    static SQInteger scriptHexString2Int(HSQUIRRELVM v);
    static SQInteger scriptGetPostedNotifications(HSQUIRRELVM v);
    static SQInteger scriptReinit(HSQUIRRELVM v);
    static SQInteger scriptSave(HSQUIRRELVM v);
    static SQInteger scriptLoad(HSQUIRRELVM v);
    static SQInteger scriptUserDataSize(HSQUIRRELVM v);
    static SQInteger scriptUserDataPointer(HSQUIRRELVM v);

    // The parse of "hexString2Int": the low 32 bits of an unsigned base-16 number, 0 on failure.
    static std::int32_t parseHex(const std::string& text) noexcept;

  private:
    enum class CallResult { NoEngine, Missing, Failed, Ok };
    // Where messages go: the engine's current print function, or the program's own.
    enum class Route { Engine, Program, ProgramQuietMissing, Silent };

    // Steps 2 to 6 of a call of root function `name`: pushArgs(v) pushes the arguments and
    // answers their count; on Ok, onResult(v) reads the result on top of the stack (when one was
    // asked for) before the stack is restored. What either throws ends the call as Failed, its text
    // reported as a script error's would be.
    template <class PushArgs, class OnResult>
    CallResult callFunction(const char* name, Route route, bool wantResult, PushArgs&& pushArgs,
                            OnResult&& onResult);
    // The same call without a scope, for an engine no editor holds. Silent leaves the error text
    // in `failure` (when given) instead of printing it. A negative argument count gives up.
    template <class PushArgs, class OnResult>
    static CallResult callRoot(HSQUIRRELVM v, const char* name, Route route, bool wantResult,
                               PushArgs&& pushArgs, OnResult&& onResult, std::string* failure = nullptr);
    // The live editor whose engine this is (its engine pointer is compared, never read), or null.
    static PluginGuiSquirrel* editorHolding(HSQUIRRELVM engine);
    // An event call without a result.
    template <class PushArgs> void callEvent(const char* name, PushArgs&& pushArgs);
    // Event calls converting the result; `fallback` for a missing or failing function.
    template <class PushArgs> bool callBool(const char* name, PushArgs&& pushArgs);
    template <class PushArgs> int callInt(const char* name, int fallback, PushArgs&& pushArgs);

    // Handling of the editor-data codes.
    bool saveGuiData(nlohmann::json* node);
    bool loadGuiData(nlohmann::json* node);
    // Calls "saveData" and refreshes the cache; the value, or none when there was no answer.
    std::optional<nlohmann::json> refreshGuiData();
    void deliverCachedLoad();
    void cacheGuiData(nlohmann::json data);
    std::shared_ptr<const nlohmann::json> cachedGuiDataShared() const;
    static void storeGuiData(nlohmann::json& node, const nlohmann::json& data);
    static bool isEmptyData(const nlohmann::json& data) noexcept;

    bool reinit();
    void retireEngine(HSQUIRRELVM engine);
    void closeRetiredEngines();
    void finishDestroy();
    void leaveCall();

    PluginInterface* pluginObject = nullptr;
    OSInterface* windowLayer = nullptr;
    // What the scripts hold as "os": cut when a destroy must wait for a running call.
    WindowLayerLink windowLink;
    HSQUIRRELVM scriptVm = nullptr;
    const unsigned char* scriptBytes = nullptr;
    std::uint32_t scriptSize = 0;
    bool ownsScript = false;
    NotificationRing notificationRing;
    std::shared_ptr<FontCache> fontCache;
    std::unique_ptr<BitmapCache> bitmapCache;
    std::unique_ptr<SVGCache> svgCache;

    std::atomic<nlohmann::json*> metaNode{nullptr};
    Rebuild rebuildEditor;

    // Calls into the engine now running, engines replaced during them, and a pending destroy.
    int activeCalls = 0;
    std::vector<HSQUIRRELVM> retiredEngines;
    bool destroyPending = false;

    // The editor data for saves and loads off the GUI thread.
    // Replaced whole, never changed in place: a reader keeps the value it took without a copy.
    mutable std::mutex cacheMutex;
    std::shared_ptr<const nlohmann::json> cachedData;
    int ticksSinceRefresh = 0;
    int dataRefreshes = 0;
    // Guards jobs posted to the main thread: they are skipped once the editor is gone.
    std::shared_ptr<int> lifeToken = std::make_shared<int>(0);
    // Held so that jobs posted to it are not dropped with a dispatcher nobody else holds.
    std::shared_ptr<halvo::utils::DispatchMain> dispatcher;
    bool destroying = false;
};

} // namespace Toolkit
