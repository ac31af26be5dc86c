#include "script/SharedState.h"

#include "script/StringObject.h"
#include "script/TableObject.h"
#include "script/Vm.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace halvo::script {

namespace {
constexpr const char* kMetaNames[] = {"_set",  "_get",    "_newslot", "_delslot",  "_add",      "_sub",
                                      "_mul",  "_div",    "_modulo",  "_unm",      "_typeof",   "_cmp",
                                      "_call", "_cloned", "_nexti",   "_tostring", "_inherited"};
static_assert(sizeof(kMetaNames) / sizeof(kMetaNames[0]) == static_cast<size_t>(MetaMethod::Count));
// Blocks from this size up are worth keeping: below it the system heap reuses memory by itself.
constexpr size_t kCachedBlockMin = size_t(64) << 10;
constexpr size_t kMaxCachedBlocks = 32;
constexpr size_t kMaxCachedBytes = size_t(64) << 20;
} // namespace

SharedState::SharedState(PoolRecord* pool) : pool_(pool) {
    cache_.reserve(kMaxCachedBlocks);
    buckets_.assign(256, nullptr);
    registry = Value::object(new TableObject(*this));
    consts = Value::object(new TableObject(*this));
    refs = new TableObject(*this);
    refsValue = Value::object(refs);
    for (size_t i = 0; i < static_cast<size_t>(MetaMethod::Count); ++i)
        metaNames[i] = string(kMetaNames[i]);
    constructorName = string("constructor");
}

SharedState::~SharedState() {
    clearAll();
    for (Value& v : metaNames)
        v.reset();
    constructorName.reset();
    releaseCachedBlocks();
}

void* SharedState::takeCachedBlock(size_t bytes) noexcept {
    for (size_t i = cache_.size(); i-- > 0;) {
        if (cache_[i].bytes == bytes) {
            void* p = cache_[i].p;
            cache_[i] = cache_.back();
            cache_.pop_back();
            cachedBytes_ -= bytes;
            countAllocation(bytes);
            return p;
        }
    }
    return nullptr;
}

void* SharedState::allocate(size_t bytes) {
    if (bytes >= kCachedBlockMin) {
        if (void* p = takeCachedBlock(bytes))
            return p;
    }
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr)
        throw std::bad_alloc();
    countAllocation(bytes);
    return p;
}

void* SharedState::reallocate(void* p, size_t oldBytes, size_t newBytes, size_t usedBytes) {
    if (p == nullptr || usedBytes == 0) {
        void* fresh = allocate(newBytes);
        release(p, oldBytes);
        return fresh;
    }
    if (newBytes >= kCachedBlockMin) {
        // A kept block of the new size has its pages touched already: copying into it beats
        // first-touching new ones.
        if (void* kept = takeCachedBlock(newBytes)) {
            std::memcpy(kept, p, usedBytes);
            release(p, oldBytes);
            return kept;
        }
    }
    // The system's realloc remaps a large block in place of copying it.
    void* moved = std::realloc(p, newBytes == 0 ? 1 : newBytes);
    if (moved == nullptr)
        throw std::bad_alloc();
    countRelease(oldBytes);
    countAllocation(newBytes);
    return moved;
}

void SharedState::release(void* p, size_t bytes) noexcept {
    if (p == nullptr)
        return;
    countRelease(bytes);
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

Value SharedState::string(std::string_view s) {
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

void SharedState::track(GcObject* o) noexcept {
    o->gcNext = objects_;
    o->gcPrev = nullptr;
    if (objects_ != nullptr)
        objects_->gcPrev = o;
    objects_ = o;
}

void SharedState::untrack(GcObject* o) noexcept {
    if (o->gcPrev != nullptr)
        o->gcPrev->gcNext = o->gcNext;
    else
        objects_ = o->gcNext;
    if (o->gcNext != nullptr)
        o->gcNext->gcPrev = o->gcPrev;
}

void SharedState::countAllocation(size_t bytes) noexcept {
    liveBytes_ += bytes;
    if (liveBytes_ > peakBytes_)
        peakBytes_ = liveBytes_;
}

void SharedState::dispose(GcObject* o) noexcept {
    pending_.push_back(o);
    if (draining_)
        return;
    draining_ = true;
    while (!pending_.empty()) {
        GcObject* p = pending_.back();
        pending_.pop_back();
        delete p;
    }
    draining_ = false;
}

int32_t SharedState::collect(const std::vector<Vm*>& roots) {
    for (GcObject* o = objects_; o != nullptr; o = o->gcNext)
        o->marked = false;
    std::vector<GcObject*> work;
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
        if (!o->tracked() || o->marked)
            continue;
        o->marked = true;
        o->markChildren(work);
    }
    // Hold every unreachable object, break its references, then let the counts free them.
    std::vector<GcObject*> dead;
    for (GcObject* o = objects_; o != nullptr; o = o->gcNext)
        if (!o->marked)
            dead.push_back(o);
    for (GcObject* o : dead)
        o->addRef();
    for (GcObject* o : dead)
        o->clearChildren();
    for (GcObject* o : dead)
        o->release();
    return static_cast<int32_t>(dead.size());
}

void SharedState::clearAll() noexcept {
    std::vector<GcObject*> all;
    for (GcObject* o = objects_; o != nullptr; o = o->gcNext)
        all.push_back(o);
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
