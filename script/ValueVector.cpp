#include "script/ValueVector.h"

#include "script/SharedState.h"
#include "script/SizeLimitError.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace halvo::script {

namespace {
constexpr size_t kFirstCapacity = 4;
constexpr size_t kMaxCells = SizeLimitError::kMaxArrayItems;
} // namespace

ValueVector::ValueVector(SharedState& shared, size_t n) : shared_(&shared) {
    assign(n, Value());
}

ValueVector::ValueVector(const ValueVector& other) : shared_(other.shared_) {
    assign(other.begin(), other.end());
}

ValueVector::ValueVector(ValueVector&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_), shared_(other.shared_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
}

ValueVector& ValueVector::operator=(const ValueVector& other) {
    if (this != &other) {
        // Built aside first: dropping the old cells may free the other store's owner.
        ValueVector copy(other);
        swap(copy);
    }
    return *this;
}

ValueVector& ValueVector::operator=(ValueVector&& other) noexcept {
    if (this != &other) {
        ValueVector old(std::move(*this));
        swap(other);
    }
    return *this;
}

ValueVector::~ValueVector() {
    destroyFrom(0);
    releaseBlock();
}

void ValueVector::pop_back() noexcept {
    Value last(std::move(data_[size_ - 1]));
    data_[size_ - 1].~Value();
    --size_;
}

void ValueVector::reserve(size_t n) {
    if (n > capacity_)
        reallocate(n);
}

void ValueVector::resize(size_t n, const Value& fill) {
    if (n <= size_) {
        destroyFrom(n);
        return;
    }
    const Value copy(fill);
    if (n > capacity_)
        reallocate(n > 2 * capacity_ ? n : grownCapacity(n));
    for (size_t i = size_; i < n; ++i)
        new (data_ + i) Value(copy);
    size_ = n;
}

void ValueVector::assign(size_t n, const Value& fill) {
    const Value copy(fill);
    clear();
    if (n > capacity_) {
        // Nothing to keep: a fresh block (a cached one when a block of this size was released).
        releaseBlock();
        reallocate(n);
    }
    for (size_t i = 0; i < n; ++i)
        new (data_ + i) Value(copy);
    size_ = n;
}

void ValueVector::assign(const Value* first, const Value* last) {
    const size_t n = static_cast<size_t>(last - first);
    if (first >= data_ && first < data_ + size_) {
        // A range of this store: copy it out first.
        ValueVector copy(*shared_);
        copy.assign(first, last);
        swap(copy);
        return;
    }
    clear();
    if (n > capacity_) {
        releaseBlock();
        reallocate(n);
    }
    for (size_t i = 0; i < n; ++i)
        new (data_ + i) Value(first[i]);
    size_ = n;
}

Value* ValueVector::insert(const Value* pos, const Value& v) {
    return insert(pos, &v, &v + 1);
}

Value* ValueVector::insert(const Value* pos, const Value* first, const Value* last) {
    const size_t at = static_cast<size_t>(pos - data_);
    const size_t n = static_cast<size_t>(last - first);
    if (n == 0)
        return data_ + at;
    // The inserted values are copied before any cell moves: they may be cells of this store.
    ValueVector incoming(*shared_);
    incoming.assign(first, last);
    if (size_ + n > capacity_)
        reallocate(grownCapacity(size_ + n));
    std::memmove(static_cast<void*>(data_ + at + n), static_cast<const void*>(data_ + at),
                 (size_ - at) * sizeof(Value));
    touchShifted(at + n, size_ + n);
    std::memcpy(static_cast<void*>(data_ + at), static_cast<const void*>(incoming.data_), n * sizeof(Value));
    // The copies now live here: the temporary store forgets them without releasing.
    incoming.size_ = 0;
    size_ += n;
    return data_ + at;
}

Value* ValueVector::erase(const Value* pos) {
    const size_t at = static_cast<size_t>(pos - data_);
    Value removed(std::move(data_[at]));
    data_[at].~Value();
    std::memmove(static_cast<void*>(data_ + at), static_cast<const void*>(data_ + at + 1),
                 (size_ - at - 1) * sizeof(Value));
    --size_;
    touchShifted(at, size_);
    return data_ + at;
}

void ValueVector::reverse() noexcept {
    std::reverse(data_, data_ + size_);
    touchShifted(0, size_);
}

// Cells moved to other positions are moves of their references: a pass over the old objects that
// reads this store in parts is told (GcObject::touch). Every operation here that moves cells
// calls it.
void ValueVector::touchShifted(size_t from, size_t to) noexcept {
    if (shared_ == nullptr || !shared_->passInProgress())
        return;
    for (size_t i = from; i < to; ++i)
        if (data_[i].isRefCounted())
            data_[i].gc()->touch();
}

void ValueVector::clear() noexcept {
    destroyFrom(0);
}

void ValueVector::swap(ValueVector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(shared_, other.shared_);
}

void ValueVector::appendGrowing(Value&& v) {
    reallocate(grownCapacity(size_ + 1));
    new (data_ + size_) Value(std::move(v));
    ++size_;
}

size_t ValueVector::grownCapacity(size_t needed) const {
    if (needed > kMaxCells)
        throw SizeLimitError("array too big");
    return std::max({needed, kFirstCapacity, std::min(capacity_ * 2, kMaxCells)});
}

void ValueVector::reallocate(size_t n) {
    if (n > kMaxCells)
        throw SizeLimitError("array too big");
    data_ = static_cast<Value*>(
        shared_->reallocate(data_, capacity_ * sizeof(Value), n * sizeof(Value), size_ * sizeof(Value)));
    capacity_ = n;
}

// Cells are cut off before their values are released: a release may run code that reads this store.
void ValueVector::destroyFrom(size_t from) noexcept {
    while (size_ > from) {
        Value last(std::move(data_[size_ - 1]));
        data_[size_ - 1].~Value();
        --size_;
    }
}

void ValueVector::releaseBlock() noexcept {
    shared_->release(data_, capacity_ * sizeof(Value));
    data_ = nullptr;
    capacity_ = 0;
}

} // namespace halvo::script
