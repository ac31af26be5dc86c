#include "script/SharedState.h"

#include "script/SizeLimitError.h"
#include "script/StringObject.h"
#include "script/TableObject.h"
#include "script/Vm.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace halvo::script {

namespace {
// What a unit of a pass's work stands for, measured on a heap of 800,000 old objects on a loaded
// machine: reading a reference (30 to 50 ns); a look at an object in list order that reads nothing
// else (whitening it, comparing its counts), which misses the cache as often as four; freeing an
// object (its blocks, its list links, the counts of what it held), as long as twelve.
constexpr size_t kVisitUnits = 4;
constexpr size_t kFreeUnits = 12;
constexpr const char* kMetaNames[] = {"_set",  "_get",    "_newslot", "_delslot",  "_add",      "_sub",
                                      "_mul",  "_div",    "_modulo",  "_unm",      "_typeof",   "_cmp",
                                      "_call", "_cloned", "_nexti",   "_tostring", "_inherited"};
static_assert(sizeof(kMetaNames) / sizeof(kMetaNames[0]) == static_cast<size_t>(MetaMethod::Count));
// Large blocks from this size up are worth keeping for a request of the same size.
constexpr size_t kCachedBlockMin = size_t(64) << 10;
constexpr size_t kMaxCachedBlocks = 32;
constexpr size_t kMaxCachedBytes = size_t(64) << 20;

// The objects a pass reads are spread over the heap: asking for one a few places ahead hides most
// of the wait for memory.
inline void prefetchAhead(const std::vector<GcObject*>& objects, size_t i) noexcept {
    constexpr size_t kAhead = 8;
    if (i + kAhead < objects.size())
        __builtin_prefetch(objects[i + kAhead]);
}

struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
};

double threadCpuMs() noexcept {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}
} // namespace

SharedState::SharedState(PoolRecord* pool) : pool_(pool) {
    cache_.reserve(kMaxCachedBlocks);
    buckets_.assign(256, nullptr);
    registry = Value::object(make<TableObject>());
    consts = Value::object(make<TableObject>());
    refs = make<TableObject>();
    refsValue = Value::object(refs);
    for (size_t i = 0; i < static_cast<size_t>(MetaMethod::Count); ++i)
        metaNames[i] = string(kMetaNames[i]);
    constructorName = string("constructor");
    memoryLimitError = string(kMemoryLimitText);
}

SharedState::~SharedState() {
    clearAll();
    for (Value& v : metaNames)
        v.reset();
    constructorName.reset();
    memoryLimitError.reset();
    releaseCachedBlocks();
}

void* SharedState::takeCachedBlock(size_t bytes) noexcept {
    for (size_t i = cache_.size(); i-- > 0;) {
        if (cache_[i].bytes == bytes) {
            void* p = cache_[i].p;
            cache_[i] = cache_.back();
            cache_.pop_back();
            cachedBytes_ -= bytes;
            largeBytes_ += bytes;
            countAllocation(bytes);
            return p;
        }
    }
    return nullptr;
}

bool SharedState::hasCachedBlock(size_t bytes) const noexcept {
    for (const CachedBlock& b : cache_)
        if (b.bytes == bytes)
            return true;
    return false;
}

void SharedState::makeRoom(size_t bytes) {
    if (heldBytes() + bytes <= memoryLimit_)
        return;
    releaseCachedBlocks();
    smallBlocks_.releaseFreeChunks();
    // Garbage in cycles is counted until a pass frees it: collect it all before refusing. Not from
    // inside the collector or a freeing, which are under way below this request.
    if (heldBytes() + bytes > memoryLimit_ && !collecting_ && !draining_) {
        const auto began = std::chrono::steady_clock::now();
        const double cpuBegan = threadCpuMs();
        const uint64_t freedBefore = stats_.objectsFreed;
        collectByCounts(true);
        releaseCachedBlocks();
        smallBlocks_.releaseFreeChunks();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        notePause(stats_.atLimit, ms, threadCpuMs() - cpuBegan, 0, stats_.objectsFreed - freedBefore);
    }
    if (heldBytes() + bytes > memoryLimit_)
        throw SizeLimitError(kMemoryLimitText);
}

void* SharedState::allocate(size_t bytes) {
    if (bytes <= SmallBlockPool::kMaxBlock) {
        void* p = smallBlocks_.tryAllocate(bytes);
        if (p == nullptr) {
            makeRoom(SmallBlockPool::kChunkBytes);
            p = smallBlocks_.allocateWithNewChunk(bytes);
        }
        countAllocation(SmallBlockPool::classBytes(bytes));
        return p;
    }
    if (bytes >= kCachedBlockMin) {
        if (void* p = takeCachedBlock(bytes))
            return p;
    }
    makeRoom(bytes);
    void* p = std::malloc(bytes);
    if (p == nullptr)
        throw std::bad_alloc();
    largeBytes_ += bytes;
    countAllocation(bytes);
    return p;
}

void* SharedState::reallocate(void* p, size_t oldBytes, size_t newBytes, size_t usedBytes) {
    // Small blocks live in the pool's chunks, and a kept block of the new size has its pages
    // touched already: both move by copying. Only large blocks go to the system's realloc, which
    // remaps them in place of copying.
    if (p == nullptr || usedBytes == 0 || oldBytes <= SmallBlockPool::kMaxBlock ||
        newBytes <= SmallBlockPool::kMaxBlock || (newBytes >= kCachedBlockMin && hasCachedBlock(newBytes))) {
        void* moved = allocate(newBytes);
        if (p != nullptr && usedBytes != 0)
            std::memcpy(moved, p, std::min(usedBytes, newBytes));
        release(p, oldBytes);
        return moved;
    }
    if (newBytes > oldBytes)
        makeRoom(newBytes - oldBytes);
    void* moved = std::realloc(p, newBytes);
    if (moved == nullptr)
        throw std::bad_alloc();
    liveBytes_ -= oldBytes;
    largeBytes_ -= oldBytes;
    largeBytes_ += newBytes;
    countAllocation(newBytes);
    return moved;
}

void SharedState::release(void* p, size_t bytes) noexcept {
    if (p == nullptr)
        return;
    if (bytes <= SmallBlockPool::kMaxBlock) {
        liveBytes_ -= SmallBlockPool::classBytes(bytes);
        smallBlocks_.release(p);
        return;
    }
    liveBytes_ -= bytes;
    largeBytes_ -= bytes;
    if (bytes >= kCachedBlockMin && cache_.size() < kMaxCachedBlocks &&
        cachedBytes_ + bytes <= kMaxCachedBytes) {
        cache_.push_back(CachedBlock{p, bytes});
        cachedBytes_ += bytes;
        return;
    }
    std::free(p);
}

void SharedState::releaseCachedBlocks() noexcept {
    for (const CachedBlock& b : cache_)
        std::free(b.p);
    cache_.clear();
    cachedBytes_ = 0;
}

void SharedState::charge(size_t bytes) {
    makeRoom(bytes);
    chargedBytes_ += bytes;
}

void SharedState::destroy(GcObject* o) noexcept {
    const size_t bytes = o->allocBytes_;
    o->~GcObject();
    release(o, bytes);
}

Value SharedState::string(std::string_view s) {
    if (s.size() > SizeLimitError::kMaxStringBytes)
        throw SizeLimitError("string too long");
    const uint32_t len = static_cast<uint32_t>(s.size());
    const uint32_t hash = StringObject::hashOf(s.data(), len);
    const size_t b = hash & (buckets_.size() - 1);
    for (StringObject* p = buckets_[b]; p != nullptr; p = p->chainNext)
        if (p->hash() == hash && p->size() == len && std::memcmp(p->data(), s.data(), len) == 0)
            return Value::object(p);
    if (stringCount_ + 1 > buckets_.size()) {
        std::vector<StringObject*> old(buckets_.size() * 2, nullptr);
        old.swap(buckets_);
        for (StringObject* head : old) {
            while (head != nullptr) {
                StringObject* next = head->chainNext;
                const size_t nb = head->hash() & (buckets_.size() - 1);
                head->chainNext = buckets_[nb];
                buckets_[nb] = head;
                head = next;
            }
        }
    }
    StringObject* str = StringObject::create(*this, s.data(), len, hash);
    const size_t nb = hash & (buckets_.size() - 1);
    str->chainNext = buckets_[nb];
    buckets_[nb] = str;
    ++stringCount_;
    return Value::object(str);
}

void SharedState::forgetString(StringObject* s) noexcept {
    StringObject** link = &buckets_[s->hash() & (buckets_.size() - 1)];
    while (*link != nullptr) {
        if (*link == s) {
            *link = s->chainNext;
            --stringCount_;
            return;
        }
        link = &(*link)->chainNext;
    }
}

void SharedState::List::push(GcObject* o) noexcept {
    o->gcNext = head.gcNext;
    o->gcPrev = &head;
    head.gcNext->gcPrev = o;
    head.gcNext = o;
}

void SharedState::List::take(List& other) noexcept {
    if (other.empty())
        return;
    GcLink* first = other.head.gcNext;
    GcLink* last = other.head.gcPrev;
    last->gcNext = head.gcNext;
    head.gcNext->gcPrev = last;
    head.gcNext = first;
    first->gcPrev = &head;
    other.head.gcNext = other.head.gcPrev = &other.head;
}

template <typename F> void SharedState::forEachTracked(F f) const {
    for (const List* list : {&young_, &old_, &toCount_, &counted_, &checked_, &gray_, &black_})
        list->forEach(f);
}

void SharedState::track(GcObject* o) noexcept {
    young_.push(o);
    o->young_ = true;
    ++youngCount_;
    ++madeSinceStep_;
    ++trackedCount_;
    if (o->typeWord() == OT_THREAD) {
        try {
            threads_.push_back(o);
            ranThreads_.reserve(threads_.capacity());
        } catch (...) {
            threadsComplete_ = false; // no automatic collection can be sure of the frames any more
        }
    }
    collectIfDue();
}

void SharedState::untrack(GcObject* o) noexcept {
    unlink(o);
    if (o->gcState_ >= kChecked)
        ++stats_.objectsFreed; // found dead by the pass (freed by it, or by a count it dropped)
    else if (o->gcState_ == kBlack && phase_ == PassPhase::Mark)
        --passLive_; // only this pass's marks are black while it marks
    if (o == partial_)
        partial_ = nullptr;
    if (o->young_)
        --youngCount_;
    --trackedCount_;
    if (o->typeWord() == OT_THREAD) {
        for (size_t i = 0; i < threads_.size(); ++i) {
            if (threads_[i] == o) {
                threads_[i] = threads_.back();
                threads_.pop_back();
                break;
            }
        }
    }
}

void SharedState::noteThreadRan(Vm* thread) noexcept {
    if (ranThreads_.size() < ranThreads_.capacity())
        ranThreads_.push_back(thread);
    else
        threadsComplete_ = false; // its room was not reserved: no automatic collection can be sure
}

void SharedState::forgetThreadRan(Vm* thread) noexcept {
    for (size_t i = 0; i < ranThreads_.size(); ++i) {
        if (ranThreads_[i] == thread) {
            ranThreads_[i] = ranThreads_.back();
            ranThreads_.pop_back();
            return;
        }
    }
}

void SharedState::unlink(GcObject* o) noexcept {
    o->gcPrev->gcNext = o->gcNext;
    o->gcNext->gcPrev = o->gcPrev;
    o->gcPrev = o->gcNext = o;
}

void SharedState::linkOld(GcObject* o) noexcept {
    unlink(o);
    old_.push(o);
    o->passParity_ = passParity_; // outside a pass under way, inside the next
    if (o->young_)
        --youngCount_;
    o->young_ = false;
}

void SharedState::countAllocation(size_t bytes) noexcept {
    liveBytes_ += bytes;
    if (liveBytes_ > peakBytes_)
        peakBytes_ = liveBytes_;
}

void SharedState::dispose(GcObject* o) noexcept {
    // Found dead by the pass: freed in its turn, so that what dead objects alone hold (a tree
    // hung on a dead cycle) is freed over several steps, not all in the one that frees its holder.
    if (phase_ == PassPhase::Sweep && o->gcState_ == kChecked)
        return;
    pending_.push_back(o);
    if (!draining_)
        drainPending();
}

void SharedState::drainPending() noexcept {
    draining_ = true;
    while (!pending_.empty()) {
        GcObject* p = pending_.back();
        pending_.pop_back();
        // Untracked objects (strings, weak references) hold nothing to free with them, and a
        // string waiting with a count of 0 could still be found by interning. Objects a pass's
        // sweep took were paid for by its step.
        if (p->tracked() && p->gcState_ != kFreeing) {
            if (freeBudget_ == 0) {
                deferred_.push_back(p);
                continue;
            }
            if (freeBudget_ != SIZE_MAX)
                --freeBudget_;
        }
        ++freed_;
        destroy(p);
    }
    draining_ = false;
}

size_t SharedState::freeWaiting(size_t most) noexcept {
    if (deferred_.empty() || draining_)
        return 0;
    const size_t outer = freeBudget_;
    const uint64_t before = freed_;
    freeBudget_ = most;
    pending_.swap(deferred_); // the queue is empty outside a drain
    drainPending();
    const size_t freed = static_cast<size_t>(freed_ - before);
    freeBudget_ = outer == SIZE_MAX ? outer : outer - std::min(outer, freed);
    return freed;
}

void SharedState::freeDeferred() noexcept {
    freeWaiting(SIZE_MAX);
}

template <typename Counted>
void SharedState::takeReferences(const std::vector<GcObject*>& children, std::vector<GcObject*>& edges,
                                 Counted counted) {
    for (GcObject* c : children) {
        if (counted(c)) {
            edges.push_back(c);
            --c->refCount_;
        }
    }
}

void SharedState::giveBack(const std::vector<GcObject*>& edges) noexcept {
    for (GcObject* c : edges)
        ++c->refCount_;
}

int32_t SharedState::collect(const std::vector<Vm*>& roots) {
    if (collecting_)
        return 0;
    collecting_ = true;
    const ClearOnExit done{collecting_};
    freeDeferred();
    abandonPass();
    std::vector<GcObject*> work;
    // What C++ code holds while it runs (a native's working copy or arguments while it calls back
    // into a script, a value being built) is reached from no root, yet counted: an object counted
    // more often than the objects refer to it is held from outside, and is a root.
    {
        std::vector<GcObject*> all, edges, children;
        try {
            all.reserve(trackedCount_);
            work.reserve(trackedCount_);
            forEachTracked([&all](GcObject* o) {
                // A count of 0: being built or freed, never read, and held.
                o->marked_ = o->refCount_ == 0;
                all.push_back(o);
            });
            for (GcObject* o : all) {
                if (o->marked_)
                    continue;
                children.clear();
                if (o->typeWord() == OT_THREAD)
                    static_cast<Vm*>(o)->markCounted(children);
                else
                    o->markChildren(children);
                takeReferences(children, edges, [](const GcObject* c) { return c->tracked(); });
            }
        } catch (...) {
            giveBack(edges);
            throw;
        }
        for (GcObject* o : all) {
            if (o->refCount_ > 0 || o->marked_)
                work.push_back(o);
            o->marked_ = false;
        }
        giveBack(edges);
    }
    auto push = [&work](const Value& v) {
        if (v.isRefCounted())
            work.push_back(v.gc());
    };
    push(registry);
    push(consts);
    push(refsValue);
    for (const Value* d :
         {&tableDelegate, &arrayDelegate, &stringDelegate, &numberDelegate, &boolDelegate, &closureDelegate,
          &generatorDelegate, &threadDelegate, &classDelegate, &instanceDelegate, &weakrefDelegate})
        push(*d);
    for (Vm* vm : roots)
        vm->markRoots(work);
    while (!work.empty()) {
        GcObject* o = work.back();
        work.pop_back();
        if (!o->tracked() || o->marked_)
            continue;
        o->marked_ = true;
        if (o->refCount_ > 0)
            o->markChildren(work);
    }
    // Hold every unreachable object, break its references, then let the counts free them. The
    // young survivors become old first: freeing may run hooks that make new young objects.
    std::vector<GcObject*> dead;
    old_.forEach([&dead](GcObject* o) {
        if (!o->marked_)
            dead.push_back(o);
    });
    young_.forEach([this, &dead](GcObject* o) {
        if (!o->marked_)
            dead.push_back(o);
        else
            linkOld(o);
    });
    freeAll(dead);
    oldAfterFullPass_ = oldObjects();
    return static_cast<int32_t>(dead.size());
}

void SharedState::freeAll(const std::vector<GcObject*>& dead) noexcept {
    for (GcObject* o : dead)
        o->addRef();
    for (GcObject* o : dead)
        o->clearChildren();
    for (GcObject* o : dead)
        o->release();
}

void SharedState::collectIfDue() noexcept {
    if (youngCount_ < kYoungLimit || collecting_ || draining_ || !threadsComplete_)
        return;
    const auto began = std::chrono::steady_clock::now();
    const double cpuBegan = threadCpuMs();
    const uint64_t freedBefore = freed_;
    freeBudget_ = kFreeLimit;
    try {
        freeWaiting(kFreeLimit);
        collectByCounts(false);
        if (phase_ == PassPhase::Idle && oldObjects() > kOldFloor && oldObjects() > 2 * oldAfterFullPass_)
            beginPass();
        if (phase_ != PassPhase::Idle) {
            ++passSteps_;
            passStep(kPassWorkPerObject * madeSinceStep_);
        }
        madeSinceStep_ = 0;
    } catch (...) {
        // Out of memory for the collector's own lists: the objects stay for a later pass.
    }
    freeBudget_ = SIZE_MAX;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    notePause(stats_.automatic, ms, threadCpuMs() - cpuBegan, 0, freed_ - freedBefore);
}

void SharedState::notePause(Pauses& p, double ms, double cpuMs, size_t work, size_t freed) noexcept {
    ++p.count;
    p.mostFreed = std::max<uint64_t>(p.mostFreed, freed);
    p.longestWork = std::max<uint64_t>(p.longestWork, work);
    p.longestMs = std::max(p.longestMs, ms);
    p.longestCpuMs = std::max(p.longestCpuMs, cpuMs);
    if (cpuMs > kPauseTargetCpuMs)
        ++p.overTarget;
    p.totalMs += ms;
}

int32_t SharedState::collectByCounts(bool all) {
    if (collecting_ || !threadsComplete_)
        return 0;
    collecting_ = true;
    const ClearOnExit done{collecting_};
    if (all) {
        freeDeferred();
        abandonPass();
    }
    const auto began = std::chrono::steady_clock::now();
    const double cpuBegan = threadCpuMs();
    auto inSet = [all](const GcObject* o) { return o->tracked() && (all || o->young_); };
    std::vector<GcObject*>& set = scratchSet_;
    std::vector<GcObject*>& edges = scratchEdges_;
    std::vector<GcObject*>& work = scratchWork_;
    set.clear();
    edges.clear();
    work.clear();
    std::vector<GcObject*> dead;
    size_t read = 0; // references read
    try {
        const std::size_t examined = all ? trackedCount_ : youngCount_;
        set.reserve(examined);
        // Room for every root and every dead object now: nothing below may fail half way. The dead
        // list is sized by this collection, not by the largest set ever examined, which a young
        // collection after a pass over all objects would otherwise allocate each time.
        work.reserve(set.capacity());
        dead.reserve(examined);
        for (const List* list : {&young_, all ? &old_ : nullptr}) {
            if (list == nullptr)
                continue;
            list->forEach([&set](GcObject* o) {
                o->marked_ = false;
                // A thread inside a call is held aside: native code on the C stack works with what
                // its stack holds. One that waits or is done is read like any object (what it
                // counts; its frames' plain pointers are read only if it lives), so that a thread
                // held by a cycle through its own data is freed with the cycle.
                o->heldAside_ =
                    o->refCount_ == 0 || (o->typeWord() == OT_THREAD && static_cast<const Vm*>(o)->inCall());
                set.push_back(o);
            });
        }
        // Take away every reference from inside the set; each one taken is noted before it is
        // taken, so that all can be given back whatever happens.
        for (GcObject* o : set) {
            if (o->heldAside_)
                continue;
            work.clear();
            const size_t budget = kYoungReadLimit - std::min(read, kYoungReadLimit);
            if (o->typeWord() == OT_THREAD) {
                static_cast<Vm*>(o)->markCountedBelowTop(work);
                if (!all && work.size() > budget) {
                    o->heldAside_ = true;
                    continue;
                }
            } else if (all) {
                o->markChildren(work);
            } else if (o->markChildrenFrom(0, budget, work) != 0) {
                // Past what one young collection reads: held aside, its references stay counted,
                // so it and all it holds live.
                o->heldAside_ = true;
                continue;
            }
            read += work.size();
            takeReferences(work, edges, inSet);
        }
    } catch (...) {
        giveBack(edges);
        throw;
    }
    // What is still counted is held from outside; so is everything held aside.
    work.clear();
    for (GcObject* o : set)
        if (o->refCount_ > 0 || o->heldAside_)
            work.push_back(o);
    giveBack(edges);
    // Running functions are held by their threads' frames. A thread outside the set lives, and
    // what it counts is held from outside already: only its frames are read. A thread in the set
    // has its frames read when it is found alive.
    const size_t held = work.size();
    if (rootVm != nullptr)
        rootVm->markFrames(work);
    if (all) {
        for (GcObject* t : threads_)
            if (t->refCount_ > 0 && !inSet(t))
                static_cast<Vm*>(t)->markFrames(work);
    } else {
        for (Vm* t : ranThreads_)
            if (t->refCount_ > 0 && !inSet(t))
                t->markFrames(work);
    }
    read += work.size() - held;
    while (!work.empty()) {
        GcObject* o = work.back();
        work.pop_back();
        if (!inSet(o) || o->marked_)
            continue;
        o->marked_ = true;
        const size_t had = work.size();
        if (o->typeWord() == OT_THREAD) {
            // Held aside, what it counts was never taken away (and lives); read, its cells below
            // the top are all that was.
            if (!o->heldAside_)
                static_cast<Vm*>(o)->markCountedBelowTop(work);
            if (o->refCount_ > 0)
                static_cast<Vm*>(o)->markFrames(work);
        } else if (!o->heldAside_) {
            o->markChildren(work);
        }
        read += work.size() - had;
    }
    // No young object is left once the young survivors grow old below: only threads that run on
    // can hold a young one in their frames.
    size_t stillRunning = 0;
    for (Vm* t : ranThreads_) {
        if (t->running())
            ranThreads_[stillRunning++] = t;
        else
            t->unlistRan();
    }
    ranThreads_.resize(stillRunning);
    if (all) {
        for (GcObject* o : set)
            if (!o->marked_)
                dead.push_back(o);
    }
    for (GcObject* o : set) {
        if (!o->young_)
            continue;
        if (o->marked_)
            linkOld(o);
        else if (!all)
            dead.push_back(o);
    }
    freeAll(dead);
    if (all) {
        oldAfterFullPass_ = oldObjects();
        ++stats_.passes;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    stats_.objectsFreed += dead.size();
    notePause(all ? stats_.all : stats_.young, ms, threadCpuMs() - cpuBegan, set.size() + read + dead.size());
    return static_cast<int32_t>(dead.size());
}

void SharedState::beginPass() noexcept {
    if (phase_ != PassPhase::Idle)
        return;
    // Every old object joins the pass, but turns white only when the pass first meets it (as a
    // child, or in its turn): nothing can have been counted for it before, so no change to it
    // before then matters. Objects that grow old while the pass runs carry the new parity and stay
    // outside it.
    toCount_.take(old_);
    passParity_ = !passParity_;
    phase_ = PassPhase::Count;
    passSteps_ = 0;
    passLive_ = 0;
}

void SharedState::whitenIfNew(GcObject* o) noexcept {
    if (o->passParity_ == passParity_ || o->young_ || !o->tracked())
        return;
    o->passParity_ = passParity_;
    o->gcState_ = kWhite;
    o->gcRefs_ = 0;
}

void SharedState::grayIfWhite(GcObject* o) noexcept {
    if (o->gcState_ < kWhite)
        return;
    unlink(o);
    gray_.push(o);
    o->gcState_ = kGray;
}

void SharedState::touchedInPass(GcObject* o) noexcept {
    // Objects found dead are read only by their own freeing.
    if (phase_ == PassPhase::Sweep)
        return;
    grayIfWhite(o);
}

size_t SharedState::grayThreadRoots() noexcept {
    std::vector<GcObject*>& work = scratchWork_;
    work.clear();
    if (rootVm != nullptr)
        rootVm->markFrames(work);
    for (GcObject* t : threads_)
        if (t->refCount_ > 0)
            static_cast<Vm*>(t)->markFrames(work);
    for (GcObject* o : work)
        grayIfWhite(o);
    const size_t read = work.size();
    work.clear();
    return read;
}

bool SharedState::passStep(size_t work) {
    if (phase_ == PassPhase::Idle || collecting_)
        return phase_ != PassPhase::Idle;
    collecting_ = true;
    const ClearOnExit stepDone{collecting_};
    const auto began = std::chrono::steady_clock::now();
    const double cpuBegan = threadCpuMs();
    const uint64_t freedBefore = freed_;
    std::vector<GcObject*>& children = scratchEdges_;
    size_t done = kFreeUnits * freeWaiting(work / kFreeUnits);
    size_t limit = 0;
    while (done < work && phase_ != PassPhase::Idle) {
        limit = std::min(work, done + kPassChunk);
        switch (phase_) {
        case PassPhase::Idle:
            break;
        case PassPhase::Count:
            if (toCount_.empty() && partial_ == nullptr) {
                phase_ = PassPhase::Roots;
                done += 1 + grayThreadRoots();
                break;
            }
            while (done < limit && (partial_ != nullptr || !toCount_.empty())) {
                GcObject* o = partial_;
                if (o == nullptr) {
                    o = toCount_.first();
                    __builtin_prefetch(o->gcNext); // lists run in no order of addresses
                    done += kVisitUnits;
                    whitenIfNew(o);
                    if (o->refCount_ == 0 || o->typeWord() == OT_THREAD) {
                        grayIfWhite(o); // held aside: lives, and is not read
                        continue;
                    }
                    unlink(o);
                    counted_.push(o);
                    o->gcState_ = kCounted;
                    partialPos_ = 0;
                }
                done += readChildren(o, limit > done ? limit - done : 0, children);
                for (size_t i = 0; i < children.size(); ++i) {
                    prefetchAhead(children, i);
                    GcObject* c = children[i];
                    whitenIfNew(c);
                    if (c->gcState_ >= kWhite && c->gcRefs_ != UINT16_MAX)
                        ++c->gcRefs_;
                }
            }
            break;
        case PassPhase::Roots:
            if (counted_.empty()) {
                phase_ = PassPhase::Mark;
                ++done;
                break;
            }
            for (; done < limit && !counted_.empty(); done += kVisitUnits) {
                GcObject* o = counted_.first();
                __builtin_prefetch(o->gcNext); // lists run in no order of addresses
                if (o->gcRefs_ == UINT16_MAX || o->refCount_ != o->gcRefs_) {
                    grayIfWhite(o);
                } else {
                    unlink(o);
                    checked_.push(o);
                    o->gcState_ = kChecked;
                }
            }
            break;
        case PassPhase::Mark:
            if (gray_.empty() && partial_ == nullptr) {
                // Frames may have started since the roots were taken: what they run lives.
                done += 1 + grayThreadRoots();
                if (gray_.empty()) {
                    old_.take(black_);
                    phase_ = PassPhase::Sweep;
                }
                break;
            }
            while (done < limit && (partial_ != nullptr || !gray_.empty())) {
                GcObject* o = partial_;
                if (o == nullptr) {
                    o = gray_.first();
                    __builtin_prefetch(o->gcNext); // lists run in no order of addresses
                    unlink(o);
                    black_.push(o);
                    o->gcState_ = kBlack;
                    ++passLive_;
                    ++done;
                    if (o->refCount_ == 0)
                        continue; // being built: not read
                    if (o->typeWord() == OT_THREAD) {
                        // Never counted, so what it counts turned gray as a root: only its frames.
                        children.clear();
                        static_cast<Vm*>(o)->markFrames(children);
                        done += children.size();
                        for (GcObject* c : children)
                            grayIfWhite(c);
                        continue;
                    }
                    partialPos_ = 0;
                }
                done += readChildren(o, limit > done ? limit - done : 0, children);
                for (size_t i = 0; i < children.size(); ++i) {
                    prefetchAhead(children, i);
                    grayIfWhite(children[i]);
                }
            }
            break;
        case PassPhase::Sweep: {
            if (checked_.empty()) {
                finishPass();
                ++done;
                break;
            }
            std::vector<GcObject*>& dead = scratchSet_;
            dead.clear();
            dead.reserve(std::min(limit, trackedCount_));
            while (done < limit && !checked_.empty() && dead.size() < dead.capacity()) {
                GcObject* o = checked_.first();
                __builtin_prefetch(o->gcNext); // lists run in no order of addresses
                unlink(o);
                o->gcState_ = kFreeing;
                dead.push_back(o);
                done += kFreeUnits;
            }
            // What only they hold is freed with them as far as the step's work goes; the rest
            // waits for the next step.
            const size_t outer = freeBudget_;
            const size_t room = (work > done ? work - done : 0) / kFreeUnits;
            freeBudget_ = room;
            freeAll(dead);
            done += kFreeUnits * (room - freeBudget_);
            freeBudget_ = outer;
            dead.clear();
            break;
        }
        }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    notePause(stats_.all, ms, threadCpuMs() - cpuBegan, done, freed_ - freedBefore);
    return phase_ != PassPhase::Idle;
}

// One part of an object's children into `children`; an object with more than `budget` is read
// over several steps (`partial_`). Returns the work done.
size_t SharedState::readChildren(GcObject* o, size_t budget, std::vector<GcObject*>& children) noexcept {
    children.clear();
    const size_t next = o->markChildrenFrom(partialPos_, std::max<size_t>(budget, 256), children);
    partial_ = next != 0 ? o : nullptr;
    partialPos_ = next;
    return children.size() + 1;
}

void SharedState::finishPass() noexcept {
    phase_ = PassPhase::Idle;
    stats_.longestPassSteps = std::max<uint64_t>(stats_.longestPassSteps, passSteps_);
    // The next pass is due when the old objects double what this one found alive. Counting the
    // objects that grew old while it ran would let each pass's garbage raise the next one's bar.
    oldAfterFullPass_ = passLive_;
    ++stats_.passes;
}

// Everything in the pass goes back to the old objects as it was (an explicit collection, or close).
void SharedState::abandonPass() noexcept {
    if (phase_ == PassPhase::Idle)
        return;
    // Objects found dead may wait with a count of 0 (dispose): the sweep ends first.
    while (phase_ == PassPhase::Sweep && !checked_.empty()) {
        GcObject* o = checked_.first();
        unlink(o);
        o->gcState_ = kFreeing;
        o->addRef();
        o->clearChildren();
        o->release();
    }
    for (List* list : {&toCount_, &counted_, &checked_, &gray_, &black_}) {
        list->forEach([this](GcObject* o) {
            o->gcState_ = kOutsidePass;
            o->gcRefs_ = 0;
            o->passParity_ = passParity_; // in the next pass
        });
        old_.take(*list);
    }
    // Objects that left the pass black may keep their mark: it asks nothing of the barrier.
    phase_ = PassPhase::Idle;
    partial_ = nullptr;
}

void SharedState::clearAll() noexcept {
    collecting_ = true; // nothing made while closing is worth a collection
    freeDeferred();
    abandonPass();
    std::vector<GcObject*> all;
    forEachTracked([&all](GcObject* o) { all.push_back(o); });
    for (GcObject* o : all)
        o->addRef();
    for (GcObject* o : all)
        o->clearChildren();
    registry.reset();
    consts.reset();
    refsValue.reset();
    refs = nullptr;
    for (Value* d :
         {&tableDelegate, &arrayDelegate, &stringDelegate, &numberDelegate, &boolDelegate, &closureDelegate,
          &generatorDelegate, &threadDelegate, &classDelegate, &instanceDelegate, &weakrefDelegate})
        d->reset();
    for (GcObject* o : all)
        o->release();
}

} // namespace halvo::script
