#include "script/ValueStack.h"

#include <new>
#include <sys/mman.h>

namespace halvo::script {

ValueStack::ValueStack(size_t capacity) : capacity_(capacity) {
    mappedBytes_ = capacity * sizeof(Value);
    void* p = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    cells_ = static_cast<Value*>(p);
}

ValueStack::~ValueStack() {
    for (size_t i = 0; i < size_; ++i)
        cells_[i].~Value();
    munmap(cells_, mappedBytes_);
}

bool ValueStack::grow(size_t n) noexcept {
    if (n > capacity_)
        return false;
    for (; size_ < n; ++size_)
        new (&cells_[size_]) Value();
    return true;
}

} // namespace halvo::script
