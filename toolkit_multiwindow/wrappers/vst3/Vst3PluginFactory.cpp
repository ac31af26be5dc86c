#include "toolkit_multiwindow/wrappers/vst3/Vst3PluginFactory.h"

#include "toolkit_multiwindow/BoundedText.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <cstring>
#include <mutex>
#include <new>

namespace halvo::vst3 {

using namespace Steinberg;

namespace {

std::mutex factoryMutex;
Vst3PluginFactory* sharedFactory = nullptr;

void fillClassHead(PClassInfo& info) {
    std::memset(&info, 0, sizeof(info));
    std::memcpy(info.cid, VST3WrapperEffect::kClassId.data(), sizeof(TUID));
    info.cardinality = PClassInfo::kManyInstances;
    Toolkit::BoundedText::copy(Vst3PluginFactory::kCategory, info.category, sizeof(info.category));
    Toolkit::BoundedText::copy(Vst3PluginFactory::kName, info.name, sizeof(info.name));
}

} // namespace

IPluginFactory* Vst3PluginFactory::acquire() {
    std::lock_guard lock(factoryMutex);
    if (sharedFactory != nullptr) {
        sharedFactory->addRef();
        return sharedFactory;
    }
    sharedFactory = new (std::nothrow) Vst3PluginFactory();
    return sharedFactory;
}

tresult Vst3PluginFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    const Uid& id = *reinterpret_cast<const Uid*>(iid);
    if (id == FUnknown::iid || id == IPluginFactory::iid || id == IPluginFactory2::iid ||
        id == IPluginFactory3::iid) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 Vst3PluginFactory::addRef() {
    return referenceCount.fetch_add(1) + 1;
}

uint32 Vst3PluginFactory::release() {
    std::lock_guard lock(factoryMutex); // a concurrent acquire must not revive a dying factory
    const uint32 left = referenceCount.fetch_sub(1) - 1;
    if (left == 0) {
        if (sharedFactory == this)
            sharedFactory = nullptr;
        delete this;
    }
    return left;
}

tresult Vst3PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr)
        return kInvalidArgument;
    std::memset(info, 0, sizeof(*info));
    Toolkit::BoundedText::copy(kVendor, info->vendor, sizeof(info->vendor));
    Toolkit::BoundedText::copy(kUrl, info->url, sizeof(info->url));
    Toolkit::BoundedText::copy(kEmail, info->email, sizeof(info->email));
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 Vst3PluginFactory::countClasses() {
    return 1;
}

tresult Vst3PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (info == nullptr || index != 0)
        return kInvalidArgument;
    fillClassHead(*info);
    return kResultOk;
}

tresult Vst3PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (info == nullptr || index != 0)
        return kInvalidArgument;
    PClassInfo head;
    fillClassHead(head);
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info, &head, sizeof(head));
    info->classFlags = kSimpleModeSupported;
    Toolkit::BoundedText::copy(kSubCategories, info->subCategories, sizeof(info->subCategories));
    Toolkit::BoundedText::copy(kVersion, info->version, sizeof(info->version));
    Toolkit::BoundedText::copy(kSdkVersion, info->sdkVersion, sizeof(info->sdkVersion));
    return kResultOk;
}

tresult Vst3PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (info == nullptr || index != 0)
        return kInvalidArgument;
    PClassInfo head;
    fillClassHead(head);
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, head.cid, sizeof(TUID));
    info->cardinality = head.cardinality;
    Toolkit::BoundedText::copy(kCategory, info->category, sizeof(info->category));
    Vst3Text::toUtf16(kName, info->name, PClassInfo::kNameSize);
    info->classFlags = kSimpleModeSupported;
    Toolkit::BoundedText::copy(kSubCategories, info->subCategories, sizeof(info->subCategories));
    Vst3Text::toUtf16(kVersion, info->version, PClassInfo2::kVersionSize);
    Vst3Text::toUtf16(kSdkVersion, info->sdkVersion, PClassInfo2::kVersionSize);
    return kResultOk;
}

tresult Vst3PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr || !VST3WrapperEffect::kClassId.matches(cid))
        return kNoInterface;
    FUnknown* instance = nullptr;
    try {
        instance = VST3WrapperEffect::createInstance(nullptr);
    } catch (...) {
        return kOutOfMemory;
    }
    const tresult result = instance->queryInterface(iid, obj);
    instance->release();
    return result;
}

tresult Vst3PluginFactory::setHostContext(FUnknown*) {
    return kNotImplemented;
}

} // namespace halvo::vst3
