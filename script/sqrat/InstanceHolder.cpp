#include "script/sqrat/InstanceHolder.h"

#include "script/sqrat/ClassRegistry.h"
#include "script/sqrat/Exception.h"

namespace Sqrat {

SQInteger InstanceHolder::release(SQUserPointer p, SQInteger) {
    delete static_cast<InstanceHolder*>(p);
    return 1;
}

void InstanceHolder::attach(HSQUIRRELVM v, SQInteger idx, std::unique_ptr<InstanceHolder> holder) {
    SQUserPointer previous = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &previous, nullptr)))
        throw Exception("the object is not a class instance");
    sq_setinstanceup(v, idx, holder.release());
    sq_setreleasehook(v, idx, &InstanceHolder::release);
    // Only the layer's own classes reach here, so a previous pointer is one of its holders (a
    // constructor run twice on one instance).
    delete static_cast<InstanceHolder*>(previous);
}

void InstanceHolder::push(HSQUIRRELVM v, std::unique_ptr<InstanceHolder> holder) {
    if (!ClassRegistry::pushClass(v, holder->tag()))
        throw Exception("The class of this object is not bound in this engine");
    const SQRESULT created = sq_createinstance(v, -1);
    sq_remove(v, created == SQ_OK ? -2 : -1);
    if (SQ_FAILED(created))
        throw Exception("the class cannot be instantiated");
    attach(v, -1, std::move(holder));
}

InstanceHolder* InstanceHolder::find(HSQUIRRELVM v, SQInteger idx, const void* tag) {
    if (sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer up = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &up, const_cast<void*>(tag))))
        return nullptr;
    return static_cast<InstanceHolder*>(up);
}

void* InstanceHolder::objectAs(HSQUIRRELVM v, SQInteger idx, const void* tag) {
    InstanceHolder* holder = find(v, idx, tag);
    if (holder == nullptr || holder->object() == nullptr)
        return nullptr;
    if (holder->tag() == tag)
        return holder->object();
    return ClassRegistry::upcast(v, holder->tag(), holder->object(), tag);
}

} // namespace Sqrat
