/*
 * Hosts a Squirrel-scripted plug-in editor. PluginGuiSquirrel opens an engine, binds the toolkit
 * classes and its own "gui" natives, and runs the editor script. It then forwards each window
 * event to the root-table function of the same name and turns the result into the type the host
 * expects. Every call passes through callFunction and callRoot, which put the engine stack back on
 * every exit, turn C++ exceptions into reported failures, and send error text to stdout, to the
 * engine's print function or to a caller's string. While calls are active, an engine replaced by
 * reinit and a requested destroy wait until the last call leaves. Notifications reach the script
 * directly only on the GUI thread with an engine; otherwise they are queued. Editor data is
 * mirrored in a locked cache so that saves from other threads never enter the engine.
 */
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"

#include "common/utils/DispatchMain.h"
#include "platform/GuiThread.h"
#include "script/SquirrelStdLib.h"
#include "script/sqrat/ArgumentError.h"
#include "script/sqrat/Class.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/Exception.h"
#include "script/sqrat/Function.h"
#include "script/sqrat/InstanceHolder.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootFunctionScript.h"
#include "script/sqrat/RootTable.h"
#include "script/sqrat/Var.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/drawing/BitmapCache.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/SVGCache.h"
#include "toolkit_multiwindow/scripthost/DrawingScriptApi.h"
#include "toolkit_multiwindow/scripthost/PainterScriptApi.h"
#include "toolkit_multiwindow/scripthost/ScriptBlob.h"
#include "toolkit_multiwindow/scripthost/ScriptBufferLoader.h"
#include "toolkit_multiwindow/scripthost/ScriptErrorGuard.h"
#include "toolkit_multiwindow/scripthost/ScriptJson.h"
#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"
#include "toolkit_multiwindow/scripthost/VirtualKeyNames.h"
#include "toolkit_multiwindow/view/OSInterface.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

namespace Toolkit {

namespace plugin_gui_squirrel {

// Passed to runRootWrappers in bindGuiObject as the text to show if the generated wrapper script
// cannot be run.
constexpr const char* kGuiWrapperFailure =
    "Method to root function script execution for class PluginGuiSquirrel failed!";

// One entry of kGuiMembers, the table that bindGuiObject walks to bind natives and generate
// wrappers.
struct Member {
    const char* name;
    SQFUNCTION function;
    // The argument count given to makeRootFunctionScript for this member's root wrapper, not
    // counting the instance.
    int arguments;
    // When set, the native is bound on the class only if the editor has a plug-in; its wrapper is
    // generated either way.
    bool needsPlugin;
};

// The members of "gui" in binding order, with the argument counts of their root wrappers.
constexpr Member kGuiMembers[] = {
    {"platformId", &PluginGuiSquirrel::scriptPlatformId, 0, false},
    {"platformBits", &PluginGuiSquirrel::scriptPlatformBits, 0, false},
    {"nodeToString", &PluginGuiSquirrel::scriptNodeToString, 2, false},
    {"stringToNode", &PluginGuiSquirrel::scriptStringToNode, 1, false},
    {"hexString2Int", &PluginGuiSquirrel::scriptHexString2Int, 1, false},
    {"getPostedNotifications", &PluginGuiSquirrel::scriptGetPostedNotifications, 0, true},
    {"reinit", &PluginGuiSquirrel::scriptReinit, 0, false},
};

// Sends an error or notice either to stdout through scriptPrintFunction (programPrint) or to the
// print function installed on the engine. If no print function is installed, the text is dropped.
void printThrough(HSQUIRRELVM v, bool programPrint, const std::string& text) {
    // Plain text: a "%" in a script's error must not be read as a format.
    if (programPrint) {
        PluginGuiSquirrel::scriptPrintFunction(v, "%s", text.c_str());
        return;
    }
    if (SQPRINTFUNCTION print = sq_getprintfunc(v))
        print(v, "%s", text.c_str());
}

// Returns the text of the engine's last error, or an empty string when that error is null.
std::string lastErrorText(HSQUIRRELVM v) {
    const SQInteger top = sq_gettop(v);
    // Pushes the error value, so the stack is put back to its old height before returning.
    sq_getlasterror(v);
    std::string text;
    if (sq_gettype(v, -1) != OT_NULL)
        text = Sqrat::Var<std::string>::text(v, -1);
    sq_settop(v, top);
    return text;
}

// The int reading of a result: integers as they are, floats truncated toward zero (clamped to the
// int range, NaN as 0), bools as 0 or 1; none for any other type.
std::optional<int> intOf(HSQUIRRELVM v, SQInteger idx) {
    switch (sq_gettype(v, idx)) {
    case OT_INTEGER: {
        SQInteger n = 0;
        sq_getinteger(v, idx, &n);
        return static_cast<int>(n);
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, idx, &f);
        if (std::isnan(f))
            return 0;
        // Every int fits exactly in a double, so these bounds compare without rounding. For
        // example, 3.9 gives 3, -3.9 gives -3 and 1e12 gives the int maximum.
        constexpr double kLowest = std::numeric_limits<int>::min();
        constexpr double kHighest = std::numeric_limits<int>::max();
        const double truncated = std::trunc(static_cast<double>(f));
        if (truncated <= kLowest)
            return std::numeric_limits<int>::min();
        if (truncated >= kHighest)
            return std::numeric_limits<int>::max();
        return static_cast<int>(truncated);
    }
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, idx, &b);
        return b != SQFalse ? 1 : 0;
    }
    default:
        return std::nullopt;
    }
}

// Applies the script's own truth rules to any value type, so scripts may answer with a number or
// an object as well as a bool.
bool truthOf(HSQUIRRELVM v, SQInteger idx) {
    SQBool b = SQFalse;
    sq_tobool(v, idx, &b);
    return b != SQFalse;
}

// Cuts a text to at most `room` bytes without splitting a UTF-8 sequence.
std::size_t utf8CutLength(const std::string& text, std::size_t room) {
    // The index text[length] read below is in range because the text is longer than room.
    if (text.size() <= room)
        return text.size();
    // Example: "aé" is the three bytes 61 C3 A9. With room 2, text[2] is a continuation byte, so
    // the length steps back to 1 and only "a" is kept.
    std::size_t length = room;
    // Step back over continuation bytes to the start of the character that would be split.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

// Puts the engine's stack back, also when a script error leaves as an exception.
class StackLevel {
  public:
    StackLevel(HSQUIRRELVM engine, SQInteger level) noexcept : vm(engine), top(level) {}
    // Runs on return and during exception unwinding alike, so callRoot needs no cleanup on each
    // early return.
    ~StackLevel() { sq_settop(vm, top); }
    StackLevel(const StackLevel&) = delete;
    StackLevel& operator=(const StackLevel&) = delete;

  private:
    HSQUIRRELVM vm;
    SQInteger top;
};

// The text of the exception being handled, whatever its kind.
std::string currentExceptionText() {
    // Must be called from inside a catch handler. The bare rethrow would end the program
    // otherwise.
    try {
        throw;
    } catch (const Sqrat::Exception& error) {
        return error.Message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (const char* text) {
        return text != nullptr ? text : "unknown exception";
    } catch (...) {
        return "unknown exception";
    }
}

// Slot 1 of a native call is the instance the method was called on. A null result means the call
// had no editor instance, and the callers raise kNotStatic for it.
PluginGuiSquirrel* editorOfThis(HSQUIRRELVM v) {
    return static_cast<PluginGuiSquirrel*>(
        Sqrat::InstanceHolder::objectAs(v, 1, Sqrat::ClassType<PluginGuiSquirrel>::tag()));
}

// Reads the pointer that create and adoptEngine store on each engine. Root-table natives such as
// save and load use it because they have no instance.
PluginGuiSquirrel* editorOfEngine(HSQUIRRELVM v) {
    return static_cast<PluginGuiSquirrel*>(sq_getforeignptr(v));
}

// Every editor object alive, for callers that hold only an engine. Editors may be made and ended
// on other threads in tests, hence the lock.
std::mutex& liveEditorsMutex() {
    // Function-local statics are built on first use, so no static initialisation order applies
    // between files.
    static std::mutex mutex;
    return mutex;
}
std::vector<PluginGuiSquirrel*>& liveEditors() {
    static std::vector<PluginGuiSquirrel*> editors;
    return editors;
}

} // namespace plugin_gui_squirrel

// Each editor adds itself to the live list so that editorHolding can map an engine back to it. The
// destructor takes it off again.
PluginGuiSquirrel::PluginGuiSquirrel(const unsigned char* bytes, std::uint32_t size, bool owns)
    : scriptBytes(bytes), scriptSize(size), ownsScript(owns), fontCache(FontCache::getInstance()),
      bitmapCache(std::make_unique<BitmapCache>()), svgCache(std::make_unique<SVGCache>()),
      dispatcher(halvo::utils::DispatchMain::getInstance()) {
    std::lock_guard lock(plugin_gui_squirrel::liveEditorsMutex());
    plugin_gui_squirrel::liveEditors().push_back(this);
}

PluginGuiSquirrel::~PluginGuiSquirrel() {
    {
        std::lock_guard lock(plugin_gui_squirrel::liveEditorsMutex());
        auto& editors = plugin_gui_squirrel::liveEditors();
        // Removes every occurrence of this editor, so the list never holds a pointer to a deleted
        // object.
        editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
    }
    // Dropping the token first makes jobs dispatched by loadGuiData, which hold only a weak
    // reference to it, skip themselves.
    lifeToken.reset();
    svgCache.reset();
    bitmapCache.reset();
    fontCache.reset();
}

// ---------------------------------------------------------------------------------------------
// Calling the script

template <class PushArgs, class OnResult>
PluginGuiSquirrel::CallResult PluginGuiSquirrel::callFunction(const char* name, Route route, bool wantResult,
                                                              PushArgs&& pushArgs, OnResult&& onResult) {
    // Returns NoEngine without touching anything when no engine is open, for example before create
    // or after a failed rebuild.
    HSQUIRRELVM v = scriptVm;
    if (v == nullptr)
        return CallResult::NoEngine;
    assert(isGuiThread() && "the engine is entered on the GUI thread only");
    CallScope scope(*this);
    // The stack is restored inside the scope: once it ends, the engine and the editor may be gone.
    return callRoot(v, name, route, wantResult, pushArgs, onResult);
}

// Shared by callFunction and callFromOutside. It looks up `name` in the root table, pushes the
// root as `this` plus the arguments from pushArgs, calls the function, and gives the return value,
// if one was asked for, to onResult.
template <class PushArgs, class OnResult>
PluginGuiSquirrel::CallResult PluginGuiSquirrel::callRoot(HSQUIRRELVM v, const char* name, Route route,
                                                          bool wantResult, PushArgs&& pushArgs,
                                                          OnResult&& onResult, std::string* failure) {
    // Only Route::Engine prints through the engine's print function. Program and
    // ProgramQuietMissing print to stdout, and Silent prints nothing.
    const bool programPrint = route != Route::Engine;
    // The engine that was called gets its stack back on every way out: a rebuild during the call
    // retired it, it is still open.
    const plugin_gui_squirrel::StackLevel level(v, sq_gettop(v));
    // With Route::Silent the text goes to *failure if the caller gave one. Every other route
    // prints it.
    const auto report = [&](const std::string& text) {
        if (route == Route::Silent) {
            if (failure != nullptr)
                *failure = text;
        } else {
            plugin_gui_squirrel::printThrough(v, programPrint, text);
        }
    };
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    // A slot holding null counts as missing, the same as an absent slot.
    if (SQ_FAILED(sq_get(v, -2)) || sq_gettype(v, -1) == OT_NULL) {
        // ProgramQuietMissing and Silent treat a missing function as normal, so optional hooks
        // such as saveData and loadData stay quiet.
        if (route != Route::ProgramQuietMissing && route != Route::Silent)
            plugin_gui_squirrel::printThrough(
                v, programPrint, std::string("Script error: Function ") + name + "() not found!\n");
        return CallResult::Missing;
    }
    sq_push(v, -2); // the root table as `this`
    // Whatever the C++ side throws ends this call here: it never crosses into the caller's event.
    try {
        // pushArgs returns how many values it pushed. A negative count stops the call before the
        // function runs; deliverCachedLoad uses this when its data could not be converted.
        const SQInteger arguments = pushArgs(v);
        if (arguments < 0)
            return CallResult::Failed;
        // The parameter count includes `this`. For example, mouseMove pushes three values, so the
        // call receives four. The last argument asks the engine to raise errors so that its error
        // handler reports them.
        if (SQ_FAILED(sq_call(v, arguments + 1, wantResult ? SQTrue : SQFalse, SQTrue))) {
            report(plugin_gui_squirrel::lastErrorText(v));
            return CallResult::Failed;
        }
        // The return value sits at the top of the stack, slot -1, until StackLevel pops it on the
        // way out.
        if (wantResult)
            onResult(v);
    } catch (...) {
        // Prefixes the function name so that the report shows which event failed.
        report(std::string(name) + ": " + plugin_gui_squirrel::currentExceptionText() + "\n");
        return CallResult::Failed;
    }
    return CallResult::Ok;
}

// A linear search under the lock. It returns null for an engine that no live editor currently
// holds, such as one already retired.
PluginGuiSquirrel* PluginGuiSquirrel::editorHolding(HSQUIRRELVM engine) {
    if (engine == nullptr)
        return nullptr;
    std::lock_guard lock(plugin_gui_squirrel::liveEditorsMutex());
    for (PluginGuiSquirrel* editor : plugin_gui_squirrel::liveEditors())
        if (editor->scriptVm == engine)
            return editor;
    return nullptr;
}

// Lets callers that hold only an engine run a script function. Errors are always collected into
// `failure` rather than printed.
PluginGuiSquirrel::OutsideCall PluginGuiSquirrel::callFromOutside(HSQUIRRELVM engine, const char* name,
                                                                  const ArgumentPusher& pushArgs,
                                                                  std::string& failure) {
    if (engine == nullptr)
        return OutsideCall::NotCalled;
    CallResult result = CallResult::NoEngine;
    const auto ignoreResult = [](HSQUIRRELVM) {};
    // When an editor owns the engine, the call is counted like the editor's own calls, so a reinit
    // or destroy it triggers is deferred.
    if (PluginGuiSquirrel* editor = editorHolding(engine)) {
        // A closing editor shows nothing more.
        if (editor->destroyPending || editor->destroying)
            return OutsideCall::NotCalled;
        assert(isGuiThread() && "the engine is entered on the GUI thread only");
        CallScope scope(*editor);
        result = callRoot(engine, name, Route::Silent, false, pushArgs, ignoreResult, &failure);
    } else {
        // No editor owns this engine, so the call runs without a counted scope.
        result = callRoot(engine, name, Route::Silent, false, pushArgs, ignoreResult, &failure);
    }
    // Missing and NoEngine both map to NotCalled. Only a function that ran and then failed gives
    // Failed.
    switch (result) {
    case CallResult::Ok:
        return OutsideCall::Ok;
    case CallResult::Failed:
        return OutsideCall::Failed;
    default:
        return OutsideCall::NotCalled;
    }
}

// Whatever the script returns is ignored, and failures are only printed.
template <class PushArgs> void PluginGuiSquirrel::callEvent(const char* name, PushArgs&& pushArgs) {
    callFunction(name, Route::Engine, false, pushArgs, [](HSQUIRRELVM) {});
}

// Answers false when the engine or the function is missing, or when the call fails. Otherwise it
// applies the script's truth rules, so a null return counts as false.
template <class PushArgs> bool PluginGuiSquirrel::callBool(const char* name, PushArgs&& pushArgs) {
    bool answer = false;
    callFunction(name, Route::Engine, true, pushArgs,
                 [&](HSQUIRRELVM v) { answer = plugin_gui_squirrel::truthOf(v, -1); });
    return answer;
}

// Keeps `fallback` unless the call succeeds and returns an integer, float or bool. For example, a
// returned string "12" still gives the fallback.
template <class PushArgs>
int PluginGuiSquirrel::callInt(const char* name, int fallback, PushArgs&& pushArgs) {
    int answer = fallback;
    callFunction(name, Route::Engine, true, pushArgs, [&](HSQUIRRELVM v) {
        if (const auto n = plugin_gui_squirrel::intOf(v, -1))
            answer = *n;
    });
    return answer;
}

namespace plugin_gui_squirrel {

// Argument pushers: ints as script integers, floats as script floats, texts as script strings.
inline void pushArgument(HSQUIRRELVM v, int n) {
    sq_pushinteger(v, n);
}
inline void pushArgument(HSQUIRRELVM v, float f) {
    sq_pushfloat(v, f);
}
// A null text reaches the script as an empty string, so handlers never see a null where a string
// is expected.
inline void pushArgument(HSQUIRRELVM v, const char* text) {
    if (text == nullptr)
        sq_pushstring(v, "", 0);
    else
        sq_pushstring(v, text, -1);
}
// Passes the explicit size, so embedded NUL bytes reach the script intact.
inline void pushArgument(HSQUIRRELVM v, const std::string& text) {
    sq_pushstring(v, text.data(), static_cast<SQInteger>(text.size()));
}

// Captures the values by copy and returns a pusher that pushes them in order and reports their
// count. With no values the fold is empty, hence the unused-parameter attribute.
template <class... A> auto arguments(A... values) {
    return [=]([[maybe_unused]] HSQUIRRELVM v) -> SQInteger {
        (pushArgument(v, values), ...);
        return static_cast<SQInteger>(sizeof...(A));
    };
}

} // namespace plugin_gui_squirrel

// ---------------------------------------------------------------------------------------------
// Event functions

void* PluginGuiSquirrel::getPixels(int windowId) {
    // Stays null unless the script returns a user pointer. Any other return type gives null.
    void* pixels = nullptr;
    callFunction("getPixels", Route::Engine, true, plugin_gui_squirrel::arguments(windowId),
                 [&](HSQUIRRELVM v) {
                     // Only the raw address is read. The pixels stay owned by the script side.
                     if (sq_gettype(v, -1) == OT_USERPOINTER)
                         sq_getuserpointer(v, -1, &pixels);
                 });
    return pixels;
}

int PluginGuiSquirrel::getWidth(int windowId) {
    return callInt("getWidth", 0, plugin_gui_squirrel::arguments(windowId));
}
int PluginGuiSquirrel::getHeight(int windowId) {
    return callInt("getHeight", 0, plugin_gui_squirrel::arguments(windowId));
}
int PluginGuiSquirrel::getMinWidth(int windowId) {
    return callInt("getMinWidth", 0, plugin_gui_squirrel::arguments(windowId));
}
int PluginGuiSquirrel::getMinHeight(int windowId) {
    return callInt("getMinHeight", 0, plugin_gui_squirrel::arguments(windowId));
}
int PluginGuiSquirrel::getMaxWidth(int windowId) {
    return callInt("getMaxWidth", 0, plugin_gui_squirrel::arguments(windowId));
}
int PluginGuiSquirrel::getMaxHeight(int windowId) {
    return callInt("getMaxHeight", 0, plugin_gui_squirrel::arguments(windowId));
}
int PluginGuiSquirrel::getBytesPerRow(int windowId) {
    return callInt("getBytesPerRow", 0, plugin_gui_squirrel::arguments(windowId));
}
void PluginGuiSquirrel::paint(int windowId) {
    callEvent("paint", plugin_gui_squirrel::arguments(windowId));
}

bool PluginGuiSquirrel::mouseDown(int windowId, int x, int y, int button) {
    return callBool("mouseDown", plugin_gui_squirrel::arguments(windowId, x, y, button));
}
bool PluginGuiSquirrel::mouseUp(int windowId, int x, int y, int button) {
    return callBool("mouseUp", plugin_gui_squirrel::arguments(windowId, x, y, button));
}
bool PluginGuiSquirrel::mouseMove(int windowId, int x, int y) {
    return callBool("mouseMove", plugin_gui_squirrel::arguments(windowId, x, y));
}
bool PluginGuiSquirrel::mouseWheel(int windowId, int x, int y, float dx, float dy) {
    return callBool("mouseWheel", plugin_gui_squirrel::arguments(windowId, x, y, dx, dy));
}
void PluginGuiSquirrel::mouseLeave(int windowId) {
    callEvent("mouseLeave", plugin_gui_squirrel::arguments(windowId));
}

// Without an engine it answers false at once, before the key name is looked up.
bool PluginGuiSquirrel::keyDown(int windowId, int virtualKey) {
    if (scriptVm == nullptr)
        return false;
    return callBool("keyDown",
                    plugin_gui_squirrel::arguments(windowId, VirtualKeyNames::keyName(virtualKey)));
}
bool PluginGuiSquirrel::keyUp(int windowId, int virtualKey) {
    if (scriptVm == nullptr)
        return false;
    return callBool("keyUp", plugin_gui_squirrel::arguments(windowId, VirtualKeyNames::keyName(virtualKey)));
}
bool PluginGuiSquirrel::textInput(int windowId, const char* text) {
    return callBool("textInput", plugin_gui_squirrel::arguments(windowId, text));
}
void PluginGuiSquirrel::modifiersChanged(int windowId) {
    callEvent("modifiersChanged", plugin_gui_squirrel::arguments(windowId));
}

// Does nothing until an engine is open, so the refresh counter only runs while a script is loaded.
void PluginGuiSquirrel::tick() {
    if (scriptVm == nullptr)
        return;
    // One scope over both calls: a destroy asked for by the script waits until both are done.
    CallScope scope(*this);
    callEvent("tick", plugin_gui_squirrel::arguments());
    // Keeps the copy that saves off the GUI thread store close to what the script shows.
    if (pluginObject != nullptr && scriptVm != nullptr && ++ticksSinceRefresh >= kTicksPerDataRefresh) {
        ticksSinceRefresh = 0;
        refreshGuiData();
    }
}

// The fallback here is -1, unlike the other integer queries.
int PluginGuiSquirrel::getParameterIndexAt(int windowId, int x, int y) {
    // No engine answers "no parameter" too: 0 would name the first parameter.
    return callInt("getParameterIndexAt", -1, plugin_gui_squirrel::arguments(windowId, x, y));
}

void PluginGuiSquirrel::closeWindow(int windowId) {
    callEvent("closeWindow", plugin_gui_squirrel::arguments(windowId));
}
void PluginGuiSquirrel::setWindowGeometry(int windowId, int x, int y, int width, int height) {
    callEvent("setWindowGeometry", plugin_gui_squirrel::arguments(windowId, x, y, width, height));
}
void PluginGuiSquirrel::setWindowScale(int windowId, float scale) {
    callEvent("setWindowScale", plugin_gui_squirrel::arguments(windowId, scale));
}
void PluginGuiSquirrel::setScaleFactor(float scale) {
    callEvent("setScaleFactor", plugin_gui_squirrel::arguments(scale));
}
void PluginGuiSquirrel::windowDestroyed(int windowId) {
    callEvent("windowDestroyed", plugin_gui_squirrel::arguments(windowId));
}

// Writes at most kMaxWindowIds ids into `ids` and returns how many were written. It returns 0 when
// the result is not an array or `ids` is null.
int PluginGuiSquirrel::getWindowIds(int* ids) {
    int count = 0;
    callFunction("getWindowIds", Route::Engine, true, plugin_gui_squirrel::arguments(), [&](HSQUIRRELVM v) {
        if (sq_gettype(v, -1) != OT_ARRAY || ids == nullptr)
            return;
        // The array's absolute slot stays valid while sq_next pushes a key and value on each step.
        const SQInteger array = sq_gettop(v);
        // The null pushed here is the iterator that sq_next starts from and moves forward.
        sq_pushnull(v);
        while (count < kMaxWindowIds && SQ_SUCCEEDED(sq_next(v, array))) {
            // Items that are not numbers are skipped without being counted, so ids stay packed at
            // the front.
            if (const auto id = plugin_gui_squirrel::intOf(v, -1))
                ids[count++] = *id;
            // Pops the key and value, leaving the iterator for the next step.
            sq_pop(v, 2);
        }
    });
    return count;
}

// Example: window 0 with no getParentWindowId function gets the fallback 0, which equals its own
// id, so -1 is returned.
int PluginGuiSquirrel::getParentWindowId(int windowId) {
    const int parent = callInt("getParentWindowId", 0, plugin_gui_squirrel::arguments(windowId));
    // A window is never its own parent: the default 0 would make window 0 one.
    return parent == windowId ? -1 : parent;
}

int PluginGuiSquirrel::getWindowFlags(int windowId) {
    return callInt("getWindowFlags", 0, plugin_gui_squirrel::arguments(windowId));
}

// `title` must have room for kMaxTitleBytes bytes including the terminator.
void PluginGuiSquirrel::getWindowTitle(int windowId, char* title) {
    std::string text;
    const CallResult result =
        callFunction("getWindowTitle", Route::Engine, true, plugin_gui_squirrel::arguments(windowId),
                     [&](HSQUIRRELVM v) { text = Sqrat::Var<std::string>::text(v, -1); });
    // A missing function still writes an empty title. With no engine, or after a failed call, the
    // buffer is left as it was.
    if (title == nullptr || (result != CallResult::Ok && result != CallResult::Missing))
        return;
    // Cuts the text at its first embedded NUL, so the byte count matches what C string readers
    // will see.
    text.resize(std::strlen(text.c_str()));
    // Leaves one byte for the terminator and never splits a UTF-8 character, so the title can be
    // shorter than the room allows.
    const std::size_t length =
        plugin_gui_squirrel::utf8CutLength(text, static_cast<std::size_t>(kMaxTitleBytes - 1));
    std::memcpy(title, text.data(), length);
    title[length] = '\0';
}

// Accepts integer and float results as they are, without clamping. Any other return type, a
// missing function or a failure gives 0.
float PluginGuiSquirrel::getWindowAlpha(int windowId) {
    float alpha = 0.0f;
    callFunction("getWindowAlpha", Route::Engine, true, plugin_gui_squirrel::arguments(windowId),
                 [&](HSQUIRRELVM v) {
                     if (sq_gettype(v, -1) == OT_FLOAT) {
                         SQFloat f = 0;
                         sq_getfloat(v, -1, &f);
                         alpha = f;
                     } else if (sq_gettype(v, -1) == OT_INTEGER) {
                         SQInteger n = 0;
                         sq_getinteger(v, -1, &n);
                         alpha = static_cast<float>(n);
                     }
                 });
    return alpha;
}

int PluginGuiSquirrel::getWindowX(int windowId) {
    return callInt("getWindowX", 0, plugin_gui_squirrel::arguments(windowId));
}
int PluginGuiSquirrel::getWindowY(int windowId) {
    return callInt("getWindowY", 0, plugin_gui_squirrel::arguments(windowId));
}
bool PluginGuiSquirrel::isWindowVisible(int windowId) {
    return callBool("isWindowVisible", plugin_gui_squirrel::arguments(windowId));
}

bool PluginGuiSquirrel::dragEnter(int windowId, int x, int y, int kind, const char* text) {
    return callBool("dragEnter", plugin_gui_squirrel::arguments(windowId, x, y, kind, text));
}
bool PluginGuiSquirrel::dragMove(int windowId, int x, int y) {
    return callBool("dragMove", plugin_gui_squirrel::arguments(windowId, x, y));
}
bool PluginGuiSquirrel::dragLeave(int windowId) {
    return callBool("dragLeave", plugin_gui_squirrel::arguments(windowId));
}
bool PluginGuiSquirrel::dragDrop(int windowId, int x, int y, int kind, const char* text) {
    return callBool("dragDrop", plugin_gui_squirrel::arguments(windowId, x, y, kind, text));
}
bool PluginGuiSquirrel::getDragDropEnabled(int windowId) {
    return callBool("getDragDropEnabled", plugin_gui_squirrel::arguments(windowId));
}

// ---------------------------------------------------------------------------------------------
// Notifications

bool PluginGuiSquirrel::notify(int what, void* data) {
    // Returns true for the codes it handles, even when nothing is delivered, and false for any
    // other code.
    switch (what) {
    case ParameterEditChanged:
    case ParameterValueChanged:
    case ScriptNotification: {
        // No word means the notification carries nothing to deliver, so it is dropped but still
        // counted as handled.
        const auto word = NotificationRing::wordFor(what, data);
        if (!word)
            return true;
        // Other threads never enter the engine. The word waits in the ring, tagged with its
        // sender, until the script drains it with getPostedNotifications.
        if (!isGuiThread()) {
            notificationRing.push(*word, NotificationRing::Sender::OtherThread);
            return true;
        }
        // Words that arrive before create has opened an engine, or after a rebuild failed, also
        // wait in the ring.
        if (scriptVm == nullptr) {
            notificationRing.push(*word, NotificationRing::Sender::GuiThread);
            return true;
        }
        // Route::Program reports a missing sendNotification and any script error on stdout.
        callFunction("sendNotification", Route::Program, false,
                     plugin_gui_squirrel::arguments(static_cast<int>(*word)), [](HSQUIRRELVM) {});
        return true;
    }
    case SaveGuiData:
        return saveGuiData(static_cast<nlohmann::json*>(data));
    case GuiDataLoaded:
        return loadGuiData(static_cast<nlohmann::json*>(data));
    default:
        return false;
    }
}

// Only null or an empty object or array counts as empty. Values such as 0, false or "" are real
// data.
bool PluginGuiSquirrel::isEmptyData(const nlohmann::json& data) noexcept {
    return data.is_null() || ((data.is_object() || data.is_array()) && data.empty());
}

// A node that is not an object is replaced by a new object, so anything it held is discarded.
void PluginGuiSquirrel::storeGuiData(nlohmann::json& node, const nlohmann::json& data) {
    // A loaded state may carry anything here; only an object can hold the member.
    if (!node.is_object())
        node = nlohmann::json::object();
    node["gui"] = data;
}

// Hands out a shared pointer copied under the lock, so readers keep a consistent snapshot while
// the cache is replaced.
std::shared_ptr<const nlohmann::json> PluginGuiSquirrel::cachedGuiDataShared() const {
    std::lock_guard lock(cacheMutex);
    return cachedData;
}

nlohmann::json PluginGuiSquirrel::cachedGuiData() const {
    const auto data = cachedGuiDataShared();
    return data != nullptr ? *data : nlohmann::json();
}

// The new value is built before the lock is taken. After the swap, the old value is released when
// `stored` goes out of scope, after the lock has been released.
void PluginGuiSquirrel::cacheGuiData(nlohmann::json data) {
    auto stored = std::make_shared<const nlohmann::json>(std::move(data));
    std::lock_guard lock(cacheMutex);
    cachedData.swap(stored);
}

// Asks the script's saveData for its state and converts it to JSON. Only a converted value updates
// the cache and dataRefreshes. It returns nothing when the function is missing, fails, or returns
// something that cannot be converted.
std::optional<nlohmann::json> PluginGuiSquirrel::refreshGuiData() {
    std::optional<nlohmann::json> data;
    callFunction("saveData", Route::ProgramQuietMissing, true, plugin_gui_squirrel::arguments(),
                 [&](HSQUIRRELVM v) {
                     // A conversion error is printed and leaves the cache as it was.
                     try {
                         data = ScriptJson::squirrelToJson(v, -1);
                     } catch (const Sqrat::Exception& error) {
                         plugin_gui_squirrel::printThrough(v, true, error.Message());
                         return;
                     }
                     ++dataRefreshes;
                     cacheGuiData(*data);
                 });
    return data;
}

// Always returns true. The node is remembered so that finishDestroy and reinit can save into it
// later.
bool PluginGuiSquirrel::saveGuiData(nlohmann::json* node) {
    if (node != nullptr)
        metaNode.store(node);
    // From another thread the last cached value is written instead of asking the script.
    if (!isGuiThread()) {
        // Never enter the engine here: store what the script last said.
        const nlohmann::json data = cachedGuiData();
        // Empty data is not written, so an existing "gui" member in the node keeps its content.
        if (node != nullptr && !isEmptyData(data))
            storeGuiData(*node, data);
        return true;
    }
    // Without an engine there is nothing fresher than what the node already holds, so the node is
    // left unchanged.
    if (scriptVm == nullptr)
        return true;
    const auto data = refreshGuiData();
    if (node != nullptr && data && !isEmptyData(*data))
        storeGuiData(*node, *data);
    return true;
}

// Always returns true. It takes the node's "gui" member into the cache and hands it to the
// script's loadData now on the GUI thread, or later through the dispatcher from other threads.
bool PluginGuiSquirrel::loadGuiData(nlohmann::json* node) {
    if (node != nullptr)
        metaNode.store(node);
    // A missing node, a node that is not an object, or a node without a "gui" member leaves both
    // the cache and the script unchanged.
    if (node == nullptr || !node->is_object())
        return true;
    const auto member = node->find("gui");
    if (member == node->end())
        return true;
    // The cache is filled first so that a save before delivery, and the delivery itself, both see
    // the loaded value.
    cacheGuiData(*member);
    if (!isGuiThread()) {
        // The script hears of it on the GUI thread; the job is skipped once the editor is gone.
        dispatcher->dispatchOnMain([this] { deliverCachedLoad(); }, true,
                                   std::weak_ptr<void>(std::static_pointer_cast<void>(lifeToken)));
        return true;
    }
    deliverCachedLoad();
    return true;
}

// Reads the cache at delivery time, so several loads queued in a row each deliver the latest
// value.
void PluginGuiSquirrel::deliverCachedLoad() {
    if (scriptVm == nullptr)
        return;
    const auto cached = cachedGuiDataShared();
    if (cached == nullptr)
        return;
    const nlohmann::json& data = *cached;
    // loadData is optional. A missing function is silent, and the cached value is still what
    // off-thread saves will write.
    callFunction(
        "loadData", Route::ProgramQuietMissing, false,
        [&](HSQUIRRELVM v) -> SQInteger {
            // A state may carry more than the engine holds: the script gets the rest, and the
            // user learns what was left out.
            std::vector<std::string> dropped;
            SQInteger arguments = 1;
            try {
                ScriptJson::pushJsonToScript(v, data, dropped);
            } catch (const Sqrat::Exception& error) {
                // Nothing of it arrived: the editor keeps what it shows.
                dropped.assign(1, error.Message());
                // A negative count makes callRoot return Failed without calling loadData.
                arguments = -1;
            }
            for (const std::string& line : dropped)
                plugin_gui_squirrel::printThrough(v, true, "Editor data dropped: " + line + "\n");
            return arguments;
        },
        [](HSQUIRRELVM) {});
}

// ---------------------------------------------------------------------------------------------
// Life cycle

namespace plugin_gui_squirrel {

constexpr SQUnsignedInteger kInitialStackSize = 1024;
constexpr SQInteger kMemoryPoolSize = 1 << 20;
constexpr SQUnsignedInteger kThirdEngineSize = 1 << 20;
constexpr int kGuiCreateSize = 8;
constexpr int kObserverCodesBeforeParameters[] = {ParameterEditChanged, ParameterValueChanged,
                                                  ScriptNotification};
constexpr int kObserverCodesAfterParameters[] = {SaveGuiData, GuiDataLoaded};

constexpr const char* kScriptExecutionError = "Script execution error!\n";
constexpr const char* kParameterScriptError = "Parameter script execution error!\n";
constexpr const char* kInitMissing = "Script error: Function init() not found!\n";

// Drawing classes registered after "OSRect", in order.
using ClassRegistration = void (*)(HSQUIRRELVM);
// bindPainter comes last because the Painter class needs Rect, Bitmap, SVG, Shader, Region and
// FontMetrics bound first.
constexpr std::array<ClassRegistration, 10> kFurtherClassRegistrations{
    &DrawingScriptApi::bindRect,     &DrawingScriptApi::bindBitmap,    &DrawingScriptApi::bindSVG,
    &DrawingScriptApi::bindShader,   &DrawingScriptApi::bindFontCache, &DrawingScriptApi::bindBitmapCache,
    &DrawingScriptApi::bindSVGCache, &DrawingScriptApi::bindRegion,    &DrawingScriptApi::bindFontMetrics,
    &PainterScriptApi::bindPainter};

// Loads `bytes` and calls the closure with the root table; the stack is left as it was.
bool runBuffer(HSQUIRRELVM v, const void* bytes, std::int32_t size) {
    // Runs one compiled or source buffer. It returns false if loading fails or the top-level code
    // raises an error; either way the stack is put back.
    const SQInteger top = sq_gettop(v);
    bool ran = false;
    if (ScriptBufferLoader::loadScriptBuffer(v, bytes, size, true) >= 0) {
        sq_pushroottable(v);
        ran = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    }
    sq_settop(v, top);
    return ran;
}

// Builds a script that maps each parameter id to a Parameter object by index. For example, ids
// "gain" and "mix" give entries params["gain"] := Parameter(0) and params["mix"] := Parameter(1).
// A null id becomes "".
std::string parameterScript(PluginInterface& plugin) {
    std::string text = "params := {};\n\n";
    const int count = plugin.getParameterCount();
    for (int i = 0; i < count; ++i) {
        const char* id = plugin.getParameterId(i);
        // Inserted as it is: the ids are the plug-in's own, written for this script.
        text += "params[\"";
        text += id != nullptr ? id : "";
        text += "\"] := Parameter(";
        text += std::to_string(i);
        text += ");\n";
    }
    return text;
}

// Closes an engine that a failing creation opened, unless it was handed over.
class EngineClaim {
  public:
    // Holds the engine create has just opened, so every early return closes it.
    explicit EngineClaim(HSQUIRRELVM engine) noexcept : vm(engine) {}
    ~EngineClaim() {
        if (vm != nullptr)
            sq_close(vm);
    }
    EngineClaim(const EngineClaim&) = delete;
    EngineClaim& operator=(const EngineClaim&) = delete;
    // Called once the engine has been adopted. From then on the editor closes it.
    void release() noexcept { vm = nullptr; }

  private:
    HSQUIRRELVM vm;
};

} // namespace plugin_gui_squirrel

// Sets the script only once. It refuses when a script is already set or `bytes` is null, and then
// returns false without taking ownership of `bytes`.
bool PluginGuiSquirrel::setScript(const unsigned char* bytes, std::uint32_t size, bool owns) noexcept {
    if (scriptBytes != nullptr || bytes == nullptr)
        return false;
    scriptBytes = bytes;
    scriptSize = size;
    ownsScript = owns;
    return true;
}

// Opens a fresh engine, binds everything, runs the script, then wires up the plug-in and calls the
// script's setScaleFactor and init. Returns false if the engine cannot be opened or the script
// fails to run. In both cases any previous engine has already been retired and no engine is left
// on the editor.
bool PluginGuiSquirrel::create(PluginInterface* plugin, OSInterface* os) {
    namespace pgs = plugin_gui_squirrel;
    pluginObject = plugin;
    windowLayer = os;
    AudioPluginBase* pluginBase = dynamic_cast<AudioPluginBase*>(plugin);

    if (scriptVm != nullptr) {
        // The engine is named, as destroy names it: the plug-in may serve several editors.
        if (plugin != nullptr)
            plugin->queryProperty("guiDestroy", scriptVm, kEngineHandleSize);
        // Inside a script call (reinit) the old engine stays open until that call has returned.
        retireEngine(scriptVm);
        // Cleared before the new engine exists, so a failure below leaves the editor with no
        // engine rather than a closed one.
        scriptVm = nullptr;
    }

    HSQUIRRELVM v = sq_open(pgs::kInitialStackSize, pgs::kMemoryPoolSize, pgs::kThirdEngineSize);
    if (v == nullptr)
        return false;
    pgs::EngineClaim claim(v);
    // Set before the libraries and the script load, so their errors are printed too.
    sq_setprintfunc(v, &PluginGuiSquirrel::scriptPrintFunction);
    const SQInteger base = sq_gettop(v);
    // The standard libraries below register into the table on top of the stack, which is the root
    // table pushed here.
    sq_pushroottable(v);
    sqstd_register_bloblib(v);
    sqstd_register_iolib(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sqstd_seterrorhandlers(v);
    // Stored before any binding runs, so natives such as save and load can find the editor from
    // the start.
    sq_setforeignptr(v, this);

    // pluginObject was already set above, so the members that need a plug-in are bound only when
    // there is one.
    bindGuiObject(v);
    windowLink.connect(os);
    ToolkitScriptApi::bindOSInterface(v, os != nullptr ? &windowLink : nullptr);
    // The notifier, state and plug-in classes, and the save and load natives, exist only for
    // plug-ins built on AudioPluginBase.
    if (pluginBase != nullptr) {
        ToolkitScriptApi::bindParameterFormat(v);
        ToolkitScriptApi::bindNotifier(v, pluginBase);
        ToolkitScriptApi::bindSpeakerTable(v);
        ToolkitScriptApi::bindAudioPluginBase(v, pluginBase);
        bindStateNatives(v);
    }
    bindUserDataNatives(v);
    ToolkitScriptApi::bindPresets(v);
    ToolkitScriptApi::bindOSRect(v);
    for (const pgs::ClassRegistration registration : pgs::kFurtherClassRegistrations)
        registration(v);

    // The size is clamped to the loader's 32-bit signed range. If the script fails, `claim` closes
    // the engine on return.
    if (scriptBytes != nullptr &&
        !pgs::runBuffer(v, scriptBytes,
                        static_cast<std::int32_t>(
                            std::min<std::uint32_t>(scriptSize, std::numeric_limits<std::int32_t>::max())))) {
        scriptPrintFunction(v, "%s", pgs::kScriptExecutionError);
        return false;
    }

    // From here on, a failure no longer closes the engine: it has become the editor's engine.
    claim.release();
    // Sets the foreign pointer again and adopts the engine; a still-different current engine is
    // retired.
    adoptEngine(v, plugin, os);
    sq_settop(v, base);

    bool created = true;
    {
        // Script calls below may rebuild the editor (reinit): the engine then stays open until the
        // scope ends, and the stack is restored before that.
        CallScope scope(*this);
        pgs::StackLevel level(v, base);
        sq_pushroottable(v);

        if (plugin != nullptr) {
            // These observers are added before the parameter script runs, and the data observers
            // after it.
            for (const int code : pgs::kObserverCodesBeforeParameters)
                plugin->addObserver(this, code);
            plugin->queryProperty("registerSquirrel", v, 0);
            const SQPRINTFUNCTION print = sq_getprintfunc(v);
            // Runs after registerSquirrel and before any data is loaded. A failure here is only
            // reported, and creation goes on.
            const std::string parameters = pgs::parameterScript(*plugin);
            if (!pgs::runBuffer(v, parameters.data(), static_cast<std::int32_t>(parameters.size())) &&
                print != nullptr)
                print(v, "%s", pgs::kParameterScriptError);
            for (const int code : pgs::kObserverCodesAfterParameters)
                plugin->addObserver(this, code);
            // On the GUI thread this calls the script's loadData at once, before init runs.
            notify(GuiDataLoaded, pluginBase != nullptr ? &pluginBase->metaNode() : metaNode.load());
        }

        // Each step checks the engine again, because loadData, setScaleFactor or init may call
        // reinit and replace or lose it.
        if (scriptVm == v) {
            const float scale = os != nullptr ? os->getSystemScale() : 1.0f;
            Sqrat::Function(Sqrat::RootTable(v), "setScaleFactor").Execute(scale);
        }
        if (scriptVm == v) {
            Sqrat::Function init(Sqrat::RootTable(v), "init");
            if (init.IsNull()) {
                if (const SQPRINTFUNCTION print = sq_getprintfunc(v))
                    print(v, "%s", pgs::kInitMissing);
            } else {
                init.Execute();
            }
        }
        // Only the engine still in place announces itself to the plug-in as guiCreate.
        if (scriptVm == v) {
            if (plugin != nullptr)
                plugin->queryProperty("guiCreate", v, pgs::kGuiCreateSize);
        } else {
            // Rebuilt meanwhile: that creation made its own announcement.
            created = scriptVm != nullptr;
        }
    }
    // Leaving the scope may have ended the editor: nothing of it is touched from here on.
    return created;
}

// Makes `newEngine` the editor's engine and retires a different previous one. The ring's parameter
// count is set only when no call is active.
void PluginGuiSquirrel::adoptEngine(HSQUIRRELVM newEngine, PluginInterface* plugin, OSInterface* os) {
    pluginObject = plugin;
    windowLayer = os;
    windowLink.connect(os);
    if (scriptVm != nullptr && scriptVm != newEngine)
        retireEngine(scriptVm);
    scriptVm = newEngine;
    if (newEngine != nullptr)
        sq_setforeignptr(newEngine, this);
    // A negative parameter count is treated as 0.
    if (plugin != nullptr && activeCalls == 0)
        notificationRing.setParameterCount(
            static_cast<std::uint32_t>(std::max(plugin->getParameterCount(), 0)));
}

// During a call the engine is kept open until the last call leaves. Otherwise it is collected and
// closed at once.
void PluginGuiSquirrel::retireEngine(HSQUIRRELVM old) {
    if (activeCalls > 0) {
        retiredEngines.push_back(old);
        return;
    }
    sq_collectgarbage(old);
    sq_close(old);
}

void PluginGuiSquirrel::closeRetiredEngines() {
    // Closes engines in reverse order of retirement.
    while (!retiredEngines.empty()) {
        HSQUIRRELVM old = retiredEngines.back();
        retiredEngines.pop_back();
        sq_collectgarbage(old);
        sq_close(old);
    }
}

// Only the last call to leave does the deferred work: it closes retired engines first, then
// finishes a pending destroy, which deletes the editor.
void PluginGuiSquirrel::leaveCall() {
    if (--activeCalls > 0)
        return;
    closeRetiredEngines();
    if (destroyPending)
        finishDestroy();
}

// A second call while a destroy is running does nothing. During a call it only marks the destroy
// and cuts the window link, and leaveCall finishes the destroy later.
void PluginGuiSquirrel::destroy() {
    if (destroying)
        return;
    if (activeCalls > 0) {
        // The window layer may be gone once this returns, while the running call goes on.
        windowLink.cut();
        windowLayer = nullptr;
        destroyPending = true;
        return;
    }
    finishDestroy();
}

// Saves the GUI data into the remembered node and stops observing before announcing guiDestroy and
// closing the engine. It then frees an owned script and deletes the editor.
void PluginGuiSquirrel::finishDestroy() {
    // Set first so that destroy and callFromOutside ignore this editor from now on.
    destroying = true;
    destroyPending = false;
    if (pluginObject != nullptr) {
        if (nlohmann::json* meta = metaNode.load())
            notify(SaveGuiData, meta);
        pluginObject->removeObserver(this, -1);
    }
    if (scriptVm != nullptr) {
        if (pluginObject != nullptr)
            pluginObject->queryProperty("guiDestroy", scriptVm, kEngineHandleSize);
        sq_close(scriptVm);
        scriptVm = nullptr;
    }
    closeRetiredEngines();
    if (ownsScript && scriptBytes != nullptr) {
        delete[] scriptBytes;
        scriptBytes = nullptr;
        scriptSize = 0;
    }
    // The editor must have been created with new. Nothing may touch it after this line.
    delete this;
}

// Saves the current data and stops observing the plug-in before rebuilding. Returns whatever the
// rebuildEditor hook returns, or otherwise what create returns with the same plug-in and window
// layer.
bool PluginGuiSquirrel::reinit() {
    if (pluginObject != nullptr) {
        if (nlohmann::json* meta = metaNode.load())
            notify(SaveGuiData, meta);
        pluginObject->removeObserver(this, -1);
    }
    if (rebuildEditor)
        return rebuildEditor(*this);
    return create(pluginObject, windowLayer);
}

void PluginGuiSquirrel::scriptPrintFunction(HSQUIRRELVM, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Flushes after each print so that script output appears at once.
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// Script bindings

void PluginGuiSquirrel::bindGuiObject(HSQUIRRELVM v) {
    // NoConstructor: scripts can only use the `gui` instance bound below and cannot create their
    // own.
    Sqrat::Class<PluginGuiSquirrel, Sqrat::NoConstructor<PluginGuiSquirrel>> guiClass(v, "PluginGuiSquirrel");
    std::string wrappers;
    for (const plugin_gui_squirrel::Member& member : plugin_gui_squirrel::kGuiMembers) {
        if (!member.needsPlugin || pluginObject != nullptr)
            guiClass.SquirrelFunc(member.name, member.function);
        // The wrapper exists either way; without the member it raises the engine's error.
        wrappers += Sqrat::makeRootFunctionScript("gui", member.name, member.arguments);
    }
    Sqrat::RootTable root(v);
    root.Bind("PluginGuiSquirrel", guiClass);
    // `gui` refers to this editor. Natives that use editorOfThis find it through this instance.
    root.SetInstance("gui", this);
    ToolkitScriptApi::runRootWrappers(v, wrappers, plugin_gui_squirrel::kGuiWrapperFailure);
}

void PluginGuiSquirrel::bindStateNatives(HSQUIRRELVM v) {
    Sqrat::RootTable root(v);
    root.SquirrelFunc("save", &PluginGuiSquirrel::scriptSave);
    root.SquirrelFunc("load", &PluginGuiSquirrel::scriptLoad);
}

void PluginGuiSquirrel::bindUserDataNatives(HSQUIRRELVM v) {
    Sqrat::RootTable root(v);
    root.SquirrelFunc("userDataSize", &PluginGuiSquirrel::scriptUserDataSize);
    root.SquirrelFunc("userDataPointer", &PluginGuiSquirrel::scriptUserDataPointer);
}

// Always answers "mac", whatever the build.
SQInteger PluginGuiSquirrel::scriptPlatformId(HSQUIRRELVM v) {
    sq_pushstring(v, "mac", -1);
    return 1;
}

SQInteger PluginGuiSquirrel::scriptPlatformBits(HSQUIRRELVM v) {
    sq_pushinteger(v, 64);
    return 1;
}

// Slot 2 holds the value and an optional slot 3 the pretty flag. Pretty output is indented by 4;
// otherwise it is compact. Non-ASCII characters are kept as UTF-8.
SQInteger PluginGuiSquirrel::scriptNodeToString(HSQUIRRELVM v) {
    return ScriptErrorGuard::run(v, [v]() -> SQInteger {
        if (sq_gettop(v) < 2)
            return ScriptErrorGuard::raise(v, "nodeToString expects a value");
        bool pretty = false;
        if (sq_gettop(v) >= 3)
            pretty = plugin_gui_squirrel::truthOf(v, 3);
        const nlohmann::json node = ScriptJson::squirrelToJson(v, 2);
        // Invalid UTF-8 makes the dump throw, which the guard turns into a script error.
        const std::string text =
            node.dump(pretty ? 4 : -1, ' ', false, nlohmann::json::error_handler_t::strict);
        sq_pushstring(v, text.data(), static_cast<SQInteger>(text.size()));
        return 1;
    });
}

// Text that is not valid JSON gives null instead of a script error. Other errors, such as a
// missing argument, still raise one.
SQInteger PluginGuiSquirrel::scriptStringToNode(HSQUIRRELVM v) {
    return ScriptErrorGuard::run(v, [v]() -> SQInteger {
        if (sq_gettop(v) < 2)
            return ScriptErrorGuard::raise(v, "stringToNode expects a text");
        const std::string text = Sqrat::Var<std::string>::text(v, 2);
        nlohmann::json node;
        try {
            // The flags allow exceptions and do not accept comments, so JSON with comments is
            // treated as malformed.
            node = nlohmann::json::parse(text, nullptr, true, false);
        } catch (const nlohmann::json::parse_error&) {
            sq_pushnull(v);
            return 1;
        }
        ScriptJson::pushJsonToScript(v, node);
        return 1;
    });
}

// Reads hex digits up to the first character that is not one, after optional leading space and an
// optional "0x". Examples: "ff" gives 255, "FFFFFFFF" gives -1, and "zz" gives 0.
std::int32_t PluginGuiSquirrel::parseHex(const std::string& text) noexcept {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(begin, &end, 16);
    // Text without digits, or a value beyond unsigned long, gives 0.
    if (end == begin || errno == ERANGE)
        return 0;
    // Where unsigned long is wider than 32 bits, only the low 32 bits are kept.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

SQInteger PluginGuiSquirrel::scriptHexString2Int(HSQUIRRELVM v) {
    return ScriptErrorGuard::run(v, [v]() -> SQInteger {
        if (sq_gettop(v) < 2)
            return ScriptErrorGuard::raise(v, "hexString2Int expects a text");
        sq_pushinteger(v, parseHex(Sqrat::Var<std::string>::text(v, 2)));
        return 1;
    });
}

SQInteger PluginGuiSquirrel::scriptGetPostedNotifications(HSQUIRRELVM v) {
    return ScriptErrorGuard::run(v, [v]() -> SQInteger {
        PluginGuiSquirrel* editor = plugin_gui_squirrel::editorOfThis(v);
        if (editor == nullptr)
            return ScriptErrorGuard::raise(v, Sqrat::ArgumentError::kNotStatic);
        // Takes every queued word out of the ring, so each word is returned only once. An empty
        // ring gives an empty array.
        const auto words = editor->notificationRing.drain();
        sq_newarray(v, 0);
        for (const std::int32_t word : words) {
            sq_pushinteger(v, word);
            sq_arrayappend(v, -2);
        }
        return 1;
    });
}

// Returns whether the rebuild succeeded. It is refused outside a counted call, because the engine
// running this native must stay open until the native returns.
SQInteger PluginGuiSquirrel::scriptReinit(HSQUIRRELVM v) {
    return ScriptErrorGuard::run(v, [v]() -> SQInteger {
        PluginGuiSquirrel* editor = plugin_gui_squirrel::editorOfThis(v);
        if (editor == nullptr)
            return ScriptErrorGuard::raise(v, Sqrat::ArgumentError::kNotStatic);
        // Rebuilding closes this engine; only a call the editor counts can keep it open until the
        // script has returned.
        if (!editor->insideEngineCall())
            return ScriptErrorGuard::raise(v, "reinit is only possible inside a call of the editor");
        const bool rebuilt = editor->reinit();
        sq_pushbool(v, rebuilt ? SQTrue : SQFalse);
        return 1;
    });
}

// Returns the plug-in's state as a blob, which is empty when the plug-in reports no state or a
// length of 0 or less.
SQInteger PluginGuiSquirrel::scriptSave(HSQUIRRELVM v) {
    return ScriptErrorGuard::run(v, [v]() -> SQInteger {
        PluginGuiSquirrel* editor = plugin_gui_squirrel::editorOfEngine(v);
        if (editor == nullptr || editor->pluginObject == nullptr)
            return ScriptErrorGuard::raise(v, "save needs a plug-in");
        PluginInterface* plugin = editor->pluginObject;
        char* state = nullptr;
        const int length = plugin->getState(&state);
        // The text is copied before its buffer goes back.
        struct Release {
            // Hands the buffer back to the plug-in on every exit, including a raised error or an
            // exception.
            PluginInterface* plugin;
            char* state;
            ~Release() {
                if (state != nullptr)
                    plugin->freeState(state);
            }
        } release{plugin, state};
        const std::size_t size = state != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
        if (!ScriptBlob::push(v, state, size))
            return ScriptErrorGuard::raise(v, "the state is too large for a blob");
        return 1;
    });
}

// Gives slot 2 as a blob to the plug-in's setState and returns its answer as a bool.
SQInteger PluginGuiSquirrel::scriptLoad(HSQUIRRELVM v) {
    return ScriptErrorGuard::run(v, [v]() -> SQInteger {
        PluginGuiSquirrel* editor = plugin_gui_squirrel::editorOfEngine(v);
        if (editor == nullptr || editor->pluginObject == nullptr)
            return ScriptErrorGuard::raise(v, "load needs a plug-in");
        const auto blob = sq_gettop(v) >= 2 ? ScriptBlob::read(v, 2) : std::nullopt;
        if (!blob)
            return ScriptErrorGuard::raise(v, "load expects a state blob");
        const bool loaded = editor->pluginObject->setState(reinterpret_cast<const char*>(blob->data()),
                                                           static_cast<int>(blob->size()));
        sq_pushbool(v, loaded ? SQTrue : SQFalse);
        return 1;
    });
}

// Raises its error directly, without ScriptErrorGuard, since nothing here is expected to throw. It
// answers with the userdata's size in bytes.
SQInteger PluginGuiSquirrel::scriptUserDataSize(HSQUIRRELVM v) {
    if (sq_gettop(v) < 2 || sq_gettype(v, 2) != OT_USERDATA)
        return ScriptErrorGuard::raise(v, "userDataSize expects a userdata");
    sq_pushinteger(v, sq_getsize(v, 2));
    return 1;
}

// Returns the address of the userdata's memory as a user pointer.
SQInteger PluginGuiSquirrel::scriptUserDataPointer(HSQUIRRELVM v) {
    SQUserPointer data = nullptr;
    if (sq_gettop(v) < 2 || SQ_FAILED(sq_getuserdata(v, 2, &data, nullptr)))
        return ScriptErrorGuard::raise(v, "userDataPointer expects a userdata");
    sq_pushuserpointer(v, data);
    return 1;
}

} // namespace Toolkit
