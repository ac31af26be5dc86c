#pragma once

// One thread of the engine: its value stack, call frames, traps, root table and last error.
// Script-to-script calls push frames in the same dispatch loop (no native recursion); only a
// native function or a metamethod calling back into scripts re-enters, and that depth is bounded.

#include "script/FrameArray.h"
#include "script/GcObject.h"
#include "script/Opcodes.h"
#include "script/SharedState.h"
#include "script/TypeNames.h"
#include "script/Value.h"
#include "script/ValueStack.h"

#include <string>
#include <vector>

namespace halvo::script {

class ClosureObject;
class NativeClosureObject;
class ClassObject;
class InstanceObject;
class GeneratorObject;
class FunctionProto;

// Thrown through a thread's frames when it suspends; the frames stay for the wakeup.
struct SuspendSignal {};

// Unwinds to the nearest trap; the error value is the thread's last error.
struct ScriptError {};

class Vm final : public GcObject {
  public:
    Vm(SharedState& shared, bool tracked);
    ~Vm() override;

    static constexpr int32_t kMaxStack = 1 << 22;
    static constexpr size_t kMaxFrames = 250000;
    // Threads made by scripts reserve less address space than the root thread.
    static constexpr int32_t kMaxThreadStack = 1 << 19;
    static constexpr size_t kMaxThreadFrames = 30000;
    // Native re-entries of the dispatch loop, counted per engine (SharedState::nativeDepth): every
    // thread of an engine runs on the one C stack of its caller.
    static constexpr int32_t kMaxNativeDepth = 150;

    bool init(uint32_t stackSize, Vm* friendVm);

    // API stack: indices from 1 at the current native frame's base, negatives from the top.
    // Inline: natives read their arguments through it on every call.
    int32_t absIndex(SQInteger idx) const noexcept { return idx >= 0 ? stackBase_ + idx - 1 : top_ + idx; }
    bool validIndex(SQInteger idx) const noexcept;
    Value& at(SQInteger idx) noexcept { return stack_[static_cast<size_t>(absIndex(idx))]; }
    Value& slot(int32_t abs) noexcept { return stack_[static_cast<size_t>(abs)]; }
    void push(const Value& v);
    void push(Value&& v);
    void pop(int32_t n) noexcept;
    int32_t top() const noexcept { return top_; }
    int32_t base() const noexcept { return stackBase_; }
    void setTop(int32_t abs);

    // Calls the value at absolute index `fn` with `nargs` arguments from `argsBase` (this first).
    bool call(int32_t fn, int32_t argsBase, int32_t nargs, Value& result, bool raiseError);
    // Calls from native code with arguments given as values (this first).
    Value callWith(const Value& fn, const std::vector<Value>& args);

    // Object protocol, raising ScriptError on failure.
    bool get(const Value& obj, const Value& key, Value& out, bool rootFallback, bool raw);
    bool getSlot(const Value& obj, const Value& key, Value& out, bool rootFallback, bool raw);
    void getOrRaise(const Value& obj, const Value& key, Value& out, bool rootFallback);
    void set(const Value& obj, const Value& key, const Value& val, bool raw);
    void newSlot(const Value& obj, const Value& key, const Value& val, bool isStatic);
    Value deleteSlot(const Value& obj, const Value& key, bool raw);
    Value toString(const Value& v);
    // The text of one operand of a string join: strings as they are, numbers formatted into `number`,
    // anything else converted (and held in `keep`).
    std::string_view joinText(const Value& v, char (&number)[64], Value& keep);
    Value typeOf(const Value& v);
    bool equal(const Value& a, const Value& b) noexcept;
    int32_t compare(const Value& a, const Value& b);
    Value arith(Op op, const Value& a, const Value& b);
    // The integer operators BITAND to USHR.
    SQInteger bitwise(Op op, const Value& a, const Value& b);
    Value clone(const Value& v);
    bool instanceOf(const Value& obj, const Value& cls) noexcept;
    bool metaMethod(const Value& obj, MetaMethod mm, Value& out);

    // The last error as text, for a failure reported by return value. At the memory limit, where the
    // text may not fit, the limit's own text (made in advance).
    void setLastError(const char* text) noexcept;
    [[noreturn]] void raise(const Value& error);
    [[noreturn]] void raise(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string printable(const Value& v); // for error messages: "%d", "%.14g", strings bare

    static const char* typeName(SQObjectType t) noexcept { return typeNameOf(t); }
    Value newString(std::string_view s) { return shared().string(s); }

    void markRoots(std::vector<GcObject*>& work) noexcept;
    // Only the references this thread counts (not the plain pointers of its frames).
    void markCounted(std::vector<GcObject*>& work) noexcept;
    // The references it counts as markCounted, but of its stack only the cells below its top: what a
    // thread that is not running holds. A counting collection reads it to free a thread held only
    // by a cycle through its own data (a scheduler's table of threads); a cell above the top that
    // still holds a value stays counted, and keeps that value. The cost follows the thread's depth,
    // not its stack's size.
    void markCountedBelowTop(std::vector<GcObject*>& work) const noexcept;
    // Only the plain pointers of its frames: what a running function needs and no count shows. The
    // counting collections read threads for nothing else (what a thread counts shows in the counts),
    // so their cost follows the depth of the waiting threads, not the size of their stacks.
    void markFrames(std::vector<GcObject*>& work) const noexcept;
    // A thread that has not run since the last young collection holds in its frames only what that
    // collection kept, which is old now: young collections read the frames of the threads listed
    // as having run (SharedState::noteThreadRan) alone. A thread inside the dispatch loop may push
    // frames at any time, so it stays listed while it runs.
    void noteRan() noexcept {
        if (!listedAsRan_ && tracked()) {
            listedAsRan_ = true;
            shared().noteThreadRan(this);
        }
    }
    bool running() const noexcept { return running_ > 0; }
    // Inside a call that has not returned: running its function, or a native, on the C stack (a
    // call or wakeup, or the host's call through the API, which leaves the state idle). A thread
    // that waits in a suspend or is done is not.
    bool inCall() const noexcept {
        return state == SQ_VMSTATE_RUNNING || running_ > 0 ||
               (state != SQ_VMSTATE_SUSPENDED && !frames_.empty());
    }
    void unlistRan() noexcept { listedAsRan_ = false; }
    // The stack and the frames live in storage the engine's blocks do not count, reserved at the
    // largest size and touched a page at a time as a thread goes deeper. Each page is charged to
    // the engine's memory before it is first used, so the charge is what the thread holds: a page
    // of each for a thread waiting a few calls deep. They are never given back while it lives.
    static constexpr size_t kPageBytes = 4096;
    size_t stackCells() const noexcept { return stack_.size(); }
    size_t framesCharged() const noexcept { return framesCharged_; }
    size_t chargedBytes() const noexcept { return stack_.size() * sizeof(Value) + frameBytes_; }
    void markChildren(std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;
    void clearStack() noexcept;

    // The names point into the strings of the frame's function (its record or its native's name), or
    // at constant texts: they stay valid while that function lives, and nothing is made to report.
    struct StackInfo {
        const char* function;
        const char* source;
        int32_t line;
    };
    bool stackInfo(int32_t level, StackInfo& out);
    // The name and value of local `idx` of call level `level`.
    bool local(int32_t level, int32_t idx, std::string& name, Value& value);

    Value rootTable;
    Value lastError;
    Value errorHandler;
    Value debugHook;
    void* foreignPtr = nullptr;
    int32_t state = SQ_VMSTATE_IDLE;
    // Steps (script calls, backward jumps, and one per 256 bytes of string built) left before the run
    // fails with "step budget exhausted"; negative means no limit. Lets a host, or the fuzzer,
    // bound a script's run time.
    int64_t stepBudget = -1;

  private:
    struct Frame {
        ClosureObject* closure; // null for a native call
        NativeClosureObject* native;
        GeneratorObject* generator;
        int32_t base;
        int32_t pc;
        int32_t target; // register of the caller, or -1
        int32_t vargsBase;
        int32_t vargsCount;
        int32_t savedTop;
        bool nativeEntry;
        // A tail-called frame holds a reference to its closure: the register that held it is gone.
        bool ownsClosure = false;
    };
    struct Trap {
        size_t frameDepth;
        int32_t pc;
        int32_t target; // absolute stack index
    };

    // Whether a compare-and-jump of `kind` holds (the jump is taken when it does not).
    bool jumpCompare(uint8_t kind, const Value& a, const Value& b);
    void ensureStack(int32_t needed);
    static_assert(kPageBytes % sizeof(Value) == 0);
    // Constructs stack cells up to `cells`, rounded up to whole pages (within the capacity).
    void growStack(size_t cells);
    // Charges the next page of frames; "stack overflow" once the frames reach their capacity.
    void growFrames();
    // Called before a frame is pushed: room for it and the eight the native calls keep in reserve.
    void ensureFrame() {
        if (frames_.size() + 8 >= framesCharged_)
            growFrames();
    }
    // Once exhausted, every further step fails too, so a script cannot catch its way on.
    void spendStep(int64_t steps = 1) {
        if (stepBudget >= 0 && (stepBudget -= steps) < 0) {
            stepBudget = 0;
            raise("step budget exhausted");
        }
    }
    // Both run on every script call and return: inlined into the dispatch loop.
    [[gnu::always_inline]] inline void pushFrame(ClosureObject* closure, int32_t argsBase, int32_t nargs,
                                                 int32_t target, bool nativeEntry);
    // Runs the closure in register `fn` of the running frame in that frame's place, with `nargs`
    // arguments from register `args`; false (and nothing changed) where the replaced frame could be
    // told apart from a returned one.
    bool replaceFrame(int32_t fn, int32_t args, int32_t nargs);
    bool callNative(NativeClosureObject* nc, int32_t argsBase, int32_t nargs, Value& result);
    bool execute(size_t entryDepth, Value& result, bool raiseError);
    void run(size_t entryDepth, Value& result);
    [[gnu::always_inline]] inline void popFrame() noexcept;
    // The dispatch loop's own call for the common case, without leaving the loop: returns the callee's
    // frame, or null (nothing changed) where pushFrame must run.
    [[gnu::always_inline]] inline Frame* shortCall(Frame* f, const Frame* lastShortCall,
                                                   ClosureObject* callee, const FunctionProto* proto,
                                                   int32_t argsBase, int32_t nargs, int32_t target) noexcept;
    // Calls the debug hook with event 'c' (call), 'r' (return) or 'l' (line).
    void callDebugHook(SQInteger event, FunctionProto* proto, int32_t line);
    void callErrorHandler();
    Value createInstance(ClassObject* cls, int32_t argsBase, int32_t nargs, bool& pushedCtor, int32_t target);
    bool iterateNext(int32_t containerAbs, int32_t firstAbs);
    Value makeGenerator(ClosureObject* closure, int32_t argsBase, int32_t nargs);
    void yieldFrom(Frame* f, Value value);

  public:
    // Runs a generator to its next yield (true) or its end (false).
    bool resume(GeneratorObject* gen, Value& result);
    // Thread support: start or continue this thread's function.
    bool threadCall(const std::vector<Value>& args, Value& result);
    bool threadWakeup(const Value& value, Value& result);
    bool canSuspend() const noexcept;
    Value suspendValue;

  private:
    ValueStack stack_;
    int32_t top_ = 0;
    int32_t stackBase_ = 0;
    FrameArray<Frame> frames_; // never moves: the running frame's pointer survives nested calls
    int32_t running_ = 0;      // activations of the dispatch loop under way
    bool listedAsRan_ = false;
    size_t frameBytes_ = 0;    // frame storage charged, in whole pages
    size_t framesCharged_ = 0; // frames that storage holds (within the capacity)
    std::vector<Trap> traps_;
    std::vector<Value> vargs_;
    void markCountedCells(std::vector<GcObject*>& work, size_t cells) const noexcept;
    bool errorHandled_ = false;
    int32_t threadCallTop_ = 0;
    bool inDebugHook_ = false;
};

} // namespace halvo::script
