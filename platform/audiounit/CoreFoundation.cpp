#include "platform/audiounit/CoreFoundation.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

const CFArrayCallBacks kCFTypeArrayCallBacks{0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0};

// The object kinds live outside the anonymous namespace: __CFObject, declared in the header,
// holds one.
enum CFKind : CFTypeID {
    kCFStringKind = 7,
    kCFDataKind = 20,
    kCFNumberKind = 22,
    kCFArrayKind = 19,
    kCFDictionaryKind = 18,
    kCFUrlKind = 29,
    kCFBundleKind = 31
};

namespace {

std::atomic<long> liveObjects{0};

} // namespace

struct __CFObject {
    explicit __CFObject(CFKind kind) : kind(kind) { liveObjects.fetch_add(1, std::memory_order_relaxed); }
    ~__CFObject() { liveObjects.fetch_sub(1, std::memory_order_relaxed); }
    __CFObject(const __CFObject&) = delete;
    __CFObject& operator=(const __CFObject&) = delete;

    CFKind kind;
    std::atomic<long> references{1};
    bool immortal = false;
    // Strings and URLs keep text; data keeps bytes.
    std::string text;
    std::vector<std::uint8_t> bytes;
    // Numbers: integers are kept whole, floating types as doubles.
    CFNumberType numberType = kCFNumberSInt32Type;
    bool isFloat = false;
    std::int64_t integer = 0;
    double real = 0.0;
    // Arrays and dictionaries; retained members when retains is set.
    bool retains = true;
    std::vector<const void*> values;
    std::vector<const void*> keys;
};

namespace {

__CFObject* object(CFTypeRef ref) {
    return const_cast<__CFObject*>(static_cast<const __CFObject*>(ref));
}

void retainMember(bool retains, const void* value) {
    if (retains && value != nullptr)
        CFRetain(value);
}

void releaseMember(bool retains, const void* value) {
    if (retains && value != nullptr)
        CFRelease(value);
}

bool isFloatType(CFNumberType type) {
    return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type || type == kCFNumberFloatType ||
           type == kCFNumberDoubleType || type == kCFNumberCGFloatType;
}

// Width in bytes and signedness of the integer types; all are signed in CoreFoundation.
int integerWidth(CFNumberType type) {
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return 2;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return 4;
    default:
        return 8;
    }
}

bool validType(CFNumberType type) {
    return type >= kCFNumberSInt8Type && type <= kCFNumberMaxType;
}

template <typename T> bool storeInteger(double real, std::int64_t integer, bool fromFloat, void* out) {
    if (fromFloat) {
        const bool fits = std::isfinite(real) && real >= static_cast<double>(std::numeric_limits<T>::min()) &&
                          real <= static_cast<double>(std::numeric_limits<T>::max());
        const T value = fits ? static_cast<T>(real) : T{0};
        std::memcpy(out, &value, sizeof value);
        return fits && static_cast<double>(value) == real;
    }
    const T value = static_cast<T>(integer);
    std::memcpy(out, &value, sizeof value);
    return static_cast<std::int64_t>(value) == integer;
}

} // namespace

CFTypeRef CFRetain(CFTypeRef ref) {
    if (ref != nullptr && !object(ref)->immortal)
        object(ref)->references.fetch_add(1, std::memory_order_relaxed);
    return ref;
}

void CFRelease(CFTypeRef ref) {
    if (ref == nullptr)
        return;
    __CFObject* self = object(ref);
    if (self->immortal || self->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    for (const void* value : self->values)
        releaseMember(self->retains, value);
    for (const void* key : self->keys)
        releaseMember(self->retains, key);
    delete self;
}

CFIndex CFGetRetainCount(CFTypeRef ref) {
    return ref == nullptr ? 0 : object(ref)->references.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef ref) {
    return ref == nullptr ? CFTypeID{0} : static_cast<CFTypeID>(object(ref)->kind);
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || object(a)->kind != object(b)->kind)
        return false;
    const __CFObject* x = object(a);
    const __CFObject* y = object(b);
    switch (x->kind) {
    case kCFStringKind:
    case kCFUrlKind:
        return x->text == y->text;
    case kCFDataKind:
        return x->bytes == y->bytes;
    case kCFNumberKind:
        return x->isFloat || y->isFloat ? (x->isFloat ? x->real : static_cast<double>(x->integer)) ==
                                              (y->isFloat ? y->real : static_cast<double>(y->integer))
                                        : x->integer == y->integer;
    default:
        return false;
    }
}

CFTypeID CFStringGetTypeID() {
    return kCFStringKind;
}
CFTypeID CFDataGetTypeID() {
    return kCFDataKind;
}
CFTypeID CFNumberGetTypeID() {
    return kCFNumberKind;
}
CFTypeID CFArrayGetTypeID() {
    return kCFArrayKind;
}
CFTypeID CFDictionaryGetTypeID() {
    return kCFDictionaryKind;
}
CFTypeID CFURLGetTypeID() {
    return kCFUrlKind;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding) {
    if (text == nullptr)
        return nullptr;
    auto* string = new __CFObject(kCFStringKind);
    string->text = text;
    return string;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const std::uint8_t* bytes, CFIndex length,
                                    CFStringEncoding, Boolean) {
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    auto* string = new __CFObject(kCFStringKind);
    string->text.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return string;
}

CFIndex CFStringGetLength(CFStringRef string) {
    return string == nullptr ? 0 : static_cast<CFIndex>(object(string)->text.size());
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding) {
    return length * 3;
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding) {
    if (string == nullptr || buffer == nullptr || size <= 0 || object(string)->kind != kCFStringKind)
        return false;
    const std::string& text = object(string)->text;
    if (static_cast<CFIndex>(text.size()) >= size)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

CFStringRef __CFStringMakeConstantString(const char* text) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<__CFObject>> constants;
    const std::lock_guard lock(mutex);
    auto& slot = constants[text];
    if (!slot) {
        slot = std::make_unique<__CFObject>(kCFStringKind);
        slot->text = text;
        slot->immortal = true;
        // Constant strings are not leaks.
        liveObjects.fetch_sub(1, std::memory_order_relaxed);
    }
    return slot.get();
}

CFDataRef CFDataCreate(CFAllocatorRef, const std::uint8_t* bytes, CFIndex length) {
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    auto* data = new __CFObject(kCFDataKind);
    data->bytes.assign(bytes, bytes + length);
    return data;
}

CFIndex CFDataGetLength(CFDataRef data) {
    return data == nullptr ? 0 : static_cast<CFIndex>(object(data)->bytes.size());
}

const std::uint8_t* CFDataGetBytePtr(CFDataRef data) {
    return data == nullptr ? nullptr : object(data)->bytes.data();
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value) {
    if (value == nullptr || !validType(type))
        return nullptr;
    auto* number = new __CFObject(kCFNumberKind);
    number->numberType = type;
    if (type == kCFNumberFloat32Type || type == kCFNumberFloatType) {
        float real = 0.0f;
        std::memcpy(&real, value, sizeof real);
        number->isFloat = true;
        number->real = real;
    } else if (isFloatType(type)) {
        std::memcpy(&number->real, value, sizeof number->real);
        number->isFloat = true;
    } else {
        switch (integerWidth(type)) {
        case 1: {
            std::int8_t v = 0;
            std::memcpy(&v, value, sizeof v);
            number->integer = v;
            break;
        }
        case 2: {
            std::int16_t v = 0;
            std::memcpy(&v, value, sizeof v);
            number->integer = v;
            break;
        }
        case 4: {
            std::int32_t v = 0;
            std::memcpy(&v, value, sizeof v);
            number->integer = v;
            break;
        }
        default:
            std::memcpy(&number->integer, value, sizeof number->integer);
        }
    }
    return number;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
    return number == nullptr ? kCFNumberSInt32Type : object(number)->numberType;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value) {
    if (number == nullptr || value == nullptr || !validType(type) || object(number)->kind != kCFNumberKind)
        return false;
    const __CFObject* self = object(number);
    if (type == kCFNumberFloat32Type || type == kCFNumberFloatType) {
        const double source = self->isFloat ? self->real : static_cast<double>(self->integer);
        const auto real = static_cast<float>(source);
        std::memcpy(value, &real, sizeof real);
        return static_cast<double>(real) == source || std::isnan(source);
    }
    if (isFloatType(type)) {
        const double real = self->isFloat ? self->real : static_cast<double>(self->integer);
        std::memcpy(value, &real, sizeof real);
        return self->isFloat || static_cast<std::int64_t>(real) == self->integer;
    }
    switch (integerWidth(type)) {
    case 1:
        return storeInteger<std::int8_t>(self->real, self->integer, self->isFloat, value);
    case 2:
        return storeInteger<std::int16_t>(self->real, self->integer, self->isFloat, value);
    case 4:
        return storeInteger<std::int32_t>(self->real, self->integer, self->isFloat, value);
    default:
        return storeInteger<std::int64_t>(self->real, self->integer, self->isFloat, value);
    }
}

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks) {
    CFMutableArrayRef array = CFArrayCreateMutable(allocator, count, callBacks);
    for (CFIndex i = 0; values != nullptr && i < count; ++i)
        CFArrayAppendValue(array, values[i]);
    return array;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks) {
    auto* array = new __CFObject(kCFArrayKind);
    array->retains = callBacks != nullptr;
    return array;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
    if (array == nullptr)
        return;
    retainMember(array->retains, value);
    array->values.push_back(value);
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    return array == nullptr ? 0 : static_cast<CFIndex>(object(array)->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    if (array == nullptr || index < 0 || index >= CFArrayGetCount(array))
        return nullptr;
    return object(array)->values[static_cast<std::size_t>(index)];
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                 const CFDictionaryKeyCallBacks* keys,
                                                 const CFDictionaryValueCallBacks*) {
    auto* dictionary = new __CFObject(kCFDictionaryKind);
    dictionary->retains = keys != nullptr;
    return dictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                     CFDictionaryRef source) {
    if (source == nullptr || object(source)->kind != kCFDictionaryKind)
        return nullptr;
    const __CFObject* from = object(source);
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(
        allocator, capacity, from->retains ? &kCFTypeDictionaryKeyCallBacks : nullptr, nullptr);
    for (std::size_t i = 0; i < from->keys.size(); ++i)
        CFDictionarySetValue(copy, from->keys[i], from->values[i]);
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    return dictionary == nullptr ? 0 : static_cast<CFIndex>(object(dictionary)->keys.size());
}

namespace {

std::size_t findKey(const __CFObject* dictionary, const void* key) {
    for (std::size_t i = 0; i < dictionary->keys.size(); ++i)
        if (dictionary->keys[i] == key || (dictionary->retains && CFEqual(dictionary->keys[i], key)))
            return i;
    return dictionary->keys.size();
}

} // namespace

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
    if (dictionary == nullptr || object(dictionary)->kind != kCFDictionaryKind)
        return nullptr;
    const std::size_t at = findKey(object(dictionary), key);
    return at < object(dictionary)->keys.size() ? object(dictionary)->values[at] : nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value) {
    if (dictionary == nullptr || dictionary->kind != kCFDictionaryKind)
        return;
    retainMember(dictionary->retains, value);
    const std::size_t at = findKey(dictionary, key);
    if (at < dictionary->keys.size()) {
        releaseMember(dictionary->retains, dictionary->values[at]);
        dictionary->values[at] = value;
        return;
    }
    retainMember(dictionary->retains, key);
    dictionary->keys.push_back(key);
    dictionary->values.push_back(value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key) {
    if (dictionary == nullptr || dictionary->kind != kCFDictionaryKind)
        return;
    const std::size_t at = findKey(dictionary, key);
    if (at >= dictionary->keys.size())
        return;
    releaseMember(dictionary->retains, dictionary->keys[at]);
    releaseMember(dictionary->retains, dictionary->values[at]);
    dictionary->keys.erase(dictionary->keys.begin() + static_cast<std::ptrdiff_t>(at));
    dictionary->values.erase(dictionary->values.begin() + static_cast<std::ptrdiff_t>(at));
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values) {
    if (dictionary == nullptr)
        return;
    const __CFObject* self = object(dictionary);
    for (std::size_t i = 0; i < self->keys.size(); ++i) {
        if (keys != nullptr)
            keys[i] = self->keys[i];
        if (values != nullptr)
            values[i] = self->values[i];
    }
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle, Boolean) {
    if (path == nullptr)
        return nullptr;
    auto* url = new __CFObject(kCFUrlKind);
    url->text = object(path)->text;
    return url;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle) {
    return url == nullptr ? nullptr : CFStringCreateWithCString(nullptr, object(url)->text.c_str(), 0);
}

namespace {

struct MainBundle {
    std::mutex mutex;
    __CFObject bundle{kCFBundleKind};
    CFStringRef identifier = nullptr;

    MainBundle() {
        bundle.immortal = true;
        liveObjects.fetch_sub(1, std::memory_order_relaxed);
    }
};

MainBundle& mainBundle() {
    static MainBundle instance;
    return instance;
}

} // namespace

CFBundleRef CFBundleGetMainBundle() {
    return &mainBundle().bundle;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    if (bundle != &mainBundle().bundle)
        return nullptr;
    const std::lock_guard lock(mainBundle().mutex);
    return mainBundle().identifier;
}

namespace platform::au {

void setMainBundleIdentifier(const char* identifier) {
    MainBundle& main = mainBundle();
    const std::lock_guard lock(main.mutex);
    // Identifiers handed out before stay valid: they become constants.
    main.identifier = identifier != nullptr && *identifier != '\0' ? CFSTR(identifier) : nullptr;
}

long liveCFObjectCount() {
    return liveObjects.load(std::memory_order_relaxed);
}

} // namespace platform::au
