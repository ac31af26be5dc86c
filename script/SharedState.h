#pragma once

// What every thread of one engine shares: interned strings, the object list for the cycle
// collector, the registry and const tables, default delegates, metamethod names, the print and
// compiler-error functions, and the allocation counters.

#include "script/GcObject.h"
#include "script/SquirrelApi.h"
#include "script/Value.h"

#include <cstddef>
#include <string_view>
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

    // Object list and freeing.
    void track(GcObject* o) noexcept;
    void untrack(GcObject* o) noexcept;
    void dispose(GcObject* o) noexcept;
    // Cycle collection; returns the number of objects freed.
    int32_t collect(const std::vector<Vm*>& roots);
    // Clears every object (at close).
    void clearAll() noexcept;

    // The engine's allocation functions: every block the engine's objects own comes from here and is
    // counted. Large released blocks are kept for the next request of the same size (a table or
    // array growing again), up to a bound, and given back at each full collection.
    void* allocate(size_t bytes);
    // A block moved to a new size, keeping its first `usedBytes`; on failure it throws and the old
    // block stays as it was.
    void* reallocate(void* p, size_t oldBytes, size_t newBytes, size_t usedBytes);
    void release(void* p, size_t bytes) noexcept;
    void releaseCachedBlocks() noexcept;

    void countAllocation(size_t bytes) noexcept;
    void countRelease(size_t bytes) noexcept { liveBytes_ -= bytes; }
    size_t liveBytes() const noexcept { return liveBytes_; }
    size_t peakBytes() const noexcept { return peakBytes_; }
    void resetPeak() noexcept { peakBytes_ = liveBytes_; }

    Value registry;
    Value consts;
    Value metaNames[static_cast<size_t>(MetaMethod::Count)];
    Value constructorName;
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
    std::vector<char> scratch;

  private:
    void* takeCachedBlock(size_t bytes) noexcept;

    PoolRecord* pool_;
    std::vector<StringObject*> buckets_;
    uint32_t stringCount_ = 0;
    GcObject* objects_ = nullptr;
    std::vector<GcObject*> pending_;
    bool draining_ = false;
    size_t liveBytes_ = 0;
    size_t peakBytes_ = 0;
    struct CachedBlock {
        void* p;
        size_t bytes;
    };
    std::vector<CachedBlock> cache_; // reserved up front: releasing never allocates
    size_t cachedBytes_ = 0;
};

} // namespace halvo::script
