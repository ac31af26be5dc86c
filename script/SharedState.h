#pragma once

// What every thread of one engine shares: interned strings, the object list for the cycle
// collector, the registry and const tables, default delegates, metamethod names, the print and
// compiler-error functions, and the allocation counters.

#include "script/GcObject.h"
#include "script/SmallBlockPool.h"
#include "script/SquirrelApi.h"
#include "script/Value.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace halvo::script {

class StringObject;
class TableObject;
class Vm;

// The pool record that sq_open reserves: kept untouched and never used for allocations.
struct PoolRecord {
    void* allocatorHandle = nullptr;
    std::vector<void*> blocks;
    uint32_t thirdSize = 0;
};

enum class MetaMethod : uint8_t {
    Set,
    Get,
    NewSlot,
    DelSlot,
    Add,
    Sub,
    Mul,
    Div,
    Modulo,
    Unm,
    TypeOf,
    Cmp,
    Call,
    Cloned,
    NextI,
    ToString,
    Inherited,
    Count
};

class SharedState {
    // First, so that it is made before and destroyed after every member that may hold an object.
    SmallBlockPool smallBlocks_;

  public:
    explicit SharedState(PoolRecord* pool);
    ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    PoolRecord* pool() const noexcept { return pool_; }

    // Interned strings.
    Value string(std::string_view s);
    Value string(const char* s) { return string(std::string_view(s)); }
    void forgetString(StringObject* s) noexcept;

    // Object lists and freeing. Making a tracked object may run a young collection first (below).
    void track(GcObject* o) noexcept;
    void untrack(GcObject* o) noexcept;
    void dispose(GcObject* o) noexcept;
    // Full cycle collection from the roots; returns the number of objects freed.
    int32_t collect(const std::vector<Vm*>& roots);

    // Automatic collection. Counts already tell which objects something outside a set holds: an
    // object whose count exceeds the references from inside the set is held from outside (a
    // stack, a C++ value, an older object) and lives, with all it reaches. So a collection needs
    // no roots and can look at the young objects alone; cycles among them, the usual garbage of a
    // script, cost only as much as the young objects. Every `kYoungLimit` new tracked objects the
    // young ones are collected and the survivors become old. When the old objects number more than
    // `kOldFloor` and number twice what the last pass over them found alive, a pass over the old
    // objects begins; it works the same way but in steps, one after each young collection. A step
    // does `kPassWorkPerObject` units of work (a reference read; a look at an object is four,
    // freeing one twelve) for each tracked object made since the step before, never more time:
    // a pass that needs W units ends within W / (kPassWorkPerObject * kYoungLimit) steps however
    // busy the program, and at most W / kPassWorkPerObject objects grow old meanwhile. An old
    // object of a few references costs a pass under half that many units, alive or dead, so the
    // old garbage stays bounded.
    //   count    each old object turns white when the pass first meets it, and each white
    //            object's references to other white ones are counted;
    //   roots    objects held from outside (count above the references counted), threads, and
    //            what the threads' frames run, turn gray;
    //   mark     gray objects turn black, and what they hold gray;
    //   sweep    the white ones left are freed.
    // Between steps the program runs. Any count change or move of a reference to a white object
    // turns it gray (GcObject::touch): a white object left at the end has kept its count and its
    // holders since it turned white, so its counted references are its only ones. Objects made
    // during the pass are young and outside it, and stay outside when they grow old.
    // Objects with a count of 0 are being built (or freed) by C++ code: they and what they hold
    // live, and are never read. Threads are never read either.
    // Small enough that a young collection and the step after it stay under 1 ms on a quiet core
    // (a step's CPU time grows several times over when other cores load the memory).
    static constexpr size_t kYoungLimit = 256;
    static constexpr size_t kOldFloor = 20000;
    static constexpr size_t kPassWorkPerObject = 48;
    static constexpr double kPauseTargetCpuMs = 4.0; // counted, never enforced: pacing is by work
    // Work goes in chunks; the sweep frees a chunk's objects together.
    static constexpr size_t kPassChunk = 256;
    // A young collection reads at most this many references; the young objects it reaches after
    // that are held aside (kept, not read) and grow old, so a fresh array of very many references
    // is read by passes over the old objects, in parts.
    static constexpr size_t kYoungReadLimit = 8 * kYoungLimit;
    // Objects one automatic pause frees besides what its pass step's work pays for. Freeing an
    // object may free all that only it held; what is left over waits, count 0, for the next pause.
    static constexpr size_t kFreeLimit = 2 * kYoungLimit;
    struct Pauses {
        uint64_t count = 0;
        double longestMs = 0.0;    // wall clock: what a frame loses
        double longestCpuMs = 0.0; // this thread's CPU time: the collector's own work
        double totalMs = 0.0;
        uint64_t longestWork = 0; // units of the largest: objects and references read, objects freed
        uint64_t overTarget = 0;  // pauses of more than `kPauseTargetCpuMs` of CPU time
        uint64_t mostFreed = 0;   // objects freed in the largest
    };
    struct CollectionStats {
        Pauses young;                  // young collections
        Pauses all;                    // steps of passes over the old objects
        Pauses automatic;              // each automatic pause whole: a young collection and the step after it
        Pauses atLimit;                // full collections a request past the memory limit started
        uint64_t passes = 0;           // passes over the old objects finished
        uint64_t longestPassSteps = 0; // automatic steps of the longest pass that ended
        uint64_t objectsFreed = 0;
        uint64_t stackCellsRead = 0; // cells of thread stacks read: by full collections from the roots only
    };
    const CollectionStats& collectionStats() const noexcept { return stats_; }
    void resetCollectionStats() noexcept { stats_ = CollectionStats{}; }
    void noteStackCellsRead(size_t cells) noexcept { stats_.stackCellsRead += cells; }
    // Lists a thread that pushed a frame or entered the dispatch loop since the last young
    // collection (Vm::noteRan), and takes it off the list again.
    void noteThreadRan(Vm* thread) noexcept;
    void forgetThreadRan(Vm* thread) noexcept;
    size_t youngObjects() const noexcept { return youngCount_; }
    size_t oldObjects() const noexcept { return trackedCount_ - youngCount_; }
    // One automatic collection now, of the young objects or, all at once, of every object;
    // returns the number freed. A pass over the old objects under way is given up first.
    int32_t collectByCounts(bool all);
    // The pass over the old objects: begin one (if none is under way), and run one step of at
    // most `work` units. Returns true while the pass is still under way.
    // A change of phase costs a unit, so a step of one unit stops at each.
    enum class PassPhase : uint8_t { Idle, Count, Roots, Mark, Sweep };
    PassPhase passPhase() const noexcept { return phase_; }
    bool passInProgress() const noexcept { return phase_ != PassPhase::Idle; }
    void beginPass() noexcept;
    bool passStep(size_t work);
    // The barrier's slow path (GcObject::touch).
    void touchedInPass(GcObject* o) noexcept;
    // An object of the pass found dead and waiting to be freed: weak references read null.
    bool doomed(const GcObject* o) const noexcept {
        return phase_ == PassPhase::Sweep && o->gcState_ >= kChecked;
    }
    // Objects freed but left for a later pause (kFreeLimit).
    size_t waitingToBeFreed() const noexcept { return deferred_.size(); }
    // Clears every object (at close).
    void clearAll() noexcept;

    // The engine's memory. Every block the engine's objects own comes from here and is counted, and
    // memory held outside such blocks (thread stacks, compiled patterns) is charged: what the engine
    // holds, kept blocks included, never exceeds its limit. A request past it first gives the kept
    // blocks back, then runs a full collection, and then throws SizeLimitError (`kMemoryLimitText`),
    // which scripts see as an error they can catch. A failure leaves every block as it was.
    // The editor's engine peaks near 22 MB. 160 MiB keeps a script's process under 512 MB even under
    // AddressSanitizer, whose quarantine holds up to 256 MB of freed large blocks besides.
    static constexpr size_t kMemoryLimit = size_t(160) << 20;
    static constexpr const char* kMemoryLimitText = "script memory limit reached";
    // A tighter bound for one engine (tests reach the limit with it in a few megabytes).
    void setMemoryLimit(size_t bytes) noexcept { memoryLimit_ = bytes; }
    size_t memoryLimit() const noexcept { return memoryLimit_; }

    // Blocks of up to SmallBlockPool::kMaxBlock bytes come from the pool, which keeps its chunks for
    // the next requests (so small blocks never reach the system heap's or the sanitizer's free
    // lists). Large released blocks are kept for the next request of the same size (a table or
    // array growing again), up to a bound. Kept memory goes back to the system when the limit needs
    // its room and when the engine closes; the large blocks also at each full collection asked for.
    void* allocate(size_t bytes);
    // A block moved to a new size, keeping its first `usedBytes`; on failure it throws and the old
    // block stays as it was.
    void* reallocate(void* p, size_t oldBytes, size_t newBytes, size_t usedBytes);
    void release(void* p, size_t bytes) noexcept;
    // Gives the kept large blocks back.
    void releaseCachedBlocks() noexcept;
    const SmallBlockPool& smallBlocks() const noexcept { return smallBlocks_; }
    // Memory the engine holds outside its blocks: charged before it is taken, refunded when given up.
    // It counts towards the limit, not in the heap figures below.
    void charge(size_t bytes);
    void refund(size_t bytes) noexcept { chargedBytes_ -= bytes; }

    // Objects are made here, in blocks of the engine's memory, and freed by destroy (which runs the
    // destructor and releases the block). The object is constructed with this shared state first.
    template <typename T, typename... Args> T* make(Args&&... args) {
        return makeSized<T>(sizeof(T), std::forward<Args>(args)...);
    }
    // The same for an object followed by data of its own in its block (`bytes` in all).
    template <typename T, typename... Args> T* makeSized(size_t bytes, Args&&... args) {
        void* p = allocate(bytes);
        T* o;
        try {
            o = ::new (p) T(*this, std::forward<Args>(args)...);
        } catch (...) {
            release(p, bytes);
            throw;
        }
        static_cast<GcObject*>(o)->allocBytes_ = bytes;
        return o;
    }
    void destroy(GcObject* o) noexcept;

    size_t liveBytes() const noexcept { return liveBytes_; }
    size_t peakBytes() const noexcept { return peakBytes_; }
    // What the engine holds: its small blocks' chunks, its large blocks, kept or live, and the
    // memory charged.
    size_t heldBytes() const noexcept {
        return smallBlocks_.heldBytes() + largeBytes_ + cachedBytes_ + chargedBytes_;
    }
    void resetPeak() noexcept { peakBytes_ = liveBytes_; }

    Value registry;
    Value consts;
    Value metaNames[static_cast<size_t>(MetaMethod::Count)];
    Value constructorName;
    Value memoryLimitError; // kMemoryLimitText
    // Default delegates, by raw type.
    Value tableDelegate, arrayDelegate, stringDelegate, numberDelegate, boolDelegate, closureDelegate,
        generatorDelegate, threadDelegate, classDelegate, instanceDelegate, weakrefDelegate;
    // Handles the host holds through sq_addref.
    TableObject* refs = nullptr;
    Value refsValue;

    SQPRINTFUNCTION printFunction = nullptr;
    SQCOMPILERERROR compilerErrorHandler = nullptr;
    bool debugInfo = false;
    bool notifyAllExceptions = false;
    Vm* rootVm = nullptr;
    // Native re-entries of the dispatch loop under way (Vm::kMaxNativeDepth). One count for all the
    // engine's threads: a thread called or woken from a script runs nested on the caller's C stack.
    int32_t nativeDepth = 0;
    std::vector<char> scratch;

  private:
    struct List {
        GcLink head;
        bool empty() const noexcept { return head.gcNext == &head; }
        GcObject* first() const noexcept { return static_cast<GcObject*>(head.gcNext); }
        void push(GcObject* o) noexcept;
        // Moves every object of `other` to the front of this list.
        void take(List& other) noexcept;
        template <typename F> void forEach(F f) const {
            for (GcLink *l = head.gcNext, *next; l != &head; l = next) {
                next = l->gcNext;
                f(static_cast<GcObject*>(l));
            }
        }
    };

    void* takeCachedBlock(size_t bytes) noexcept;
    bool hasCachedBlock(size_t bytes) const noexcept;
    // Makes room for `bytes` more within the limit, or throws.
    void makeRoom(size_t bytes);
    void countAllocation(size_t bytes) noexcept;
    void collectIfDue() noexcept;
    static void unlink(GcObject* o) noexcept;
    void linkOld(GcObject* o) noexcept;
    void freeAll(const std::vector<GcObject*>& dead) noexcept;
    void abandonPass() noexcept;
    static void notePause(Pauses& p, double ms, double cpuMs, size_t work = 0, size_t freed = 0) noexcept;
    // Frees the queue, within `freeBudget_`; what is left waits in `deferred_`.
    void drainPending() noexcept;
    void freeDeferred() noexcept;
    // Frees up to `most` of the objects waiting; returns the number freed (with what they held).
    size_t freeWaiting(size_t most) noexcept;
    void grayIfWhite(GcObject* o) noexcept;
    void whitenIfNew(GcObject* o) noexcept;
    // Returns the number of references read.
    size_t grayThreadRoots() noexcept;
    void finishPass() noexcept;
    size_t readChildren(GcObject* o, size_t budget, std::vector<GcObject*>& children) noexcept;
    template <typename F> void forEachTracked(F f) const;
    // Each child that `counted` accepts loses the reference its parent holds, noted in `edges` first
    // so that giveBack can return every one whatever happens.
    template <typename Counted>
    static void takeReferences(const std::vector<GcObject*>& children, std::vector<GcObject*>& edges,
                               Counted counted);
    static void giveBack(const std::vector<GcObject*>& edges) noexcept;

    PoolRecord* pool_;
    std::vector<StringObject*> buckets_;
    uint32_t stringCount_ = 0;
    List young_, old_;
    // Lists of the pass over the old objects, by state.
    List toCount_, counted_, checked_, gray_, black_;
    PassPhase phase_ = PassPhase::Idle;
    bool passParity_ = false;     // old objects with the other parity are in the pass and not yet met
    GcObject* partial_ = nullptr; // an object whose children are being read in parts
    size_t partialPos_ = 0;
    size_t youngCount_ = 0;
    size_t trackedCount_ = 0;
    size_t oldAfterFullPass_ = 0;
    size_t passSteps_ = 0;     // automatic steps taken by the pass under way
    size_t madeSinceStep_ = 0; // tracked objects made since the last automatic step
    size_t passLive_ = 0;      // objects the pass under way has marked alive
    bool collecting_ = false;
    // Threads hold plain pointers to running functions in their frames: a collection treats those
    // as held.
    std::vector<GcObject*> threads_;
    // Threads that ran since the last young collection; room for every thread is reserved with
    // `threads_`, so listing one never allocates.
    std::vector<Vm*> ranThreads_;
    bool threadsComplete_ = true;
    std::vector<GcObject*> scratchSet_, scratchEdges_, scratchWork_;
    CollectionStats stats_;
    std::vector<GcObject*> pending_;
    std::vector<GcObject*> deferred_;
    size_t freeBudget_ = SIZE_MAX; // objects the queue may still free (bounded in automatic pauses)
    uint64_t freed_ = 0;           // objects freed through the queue, ever
    bool draining_ = false;
    size_t liveBytes_ = 0;
    size_t peakBytes_ = 0;
    struct CachedBlock {
        void* p;
        size_t bytes;
    };
    std::vector<CachedBlock> cache_; // reserved up front: releasing never allocates
    size_t cachedBytes_ = 0;
    size_t largeBytes_ = 0; // large blocks handed out
    size_t chargedBytes_ = 0;
    size_t memoryLimit_ = kMemoryLimit;
};

} // namespace halvo::script
