#pragma once
// Host-side objects for adapter tests, over our own interface declarations: a memory stream, the
// parameter changes and event lists of a block, a recording component handler, a host
// application with a name, an NKS host and an attribute list. They live on the test's stack;
// reference counts are kept only to check that the effect balances them.

#include "platform/vst3/ExtensionInterfaces.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace halvo::test::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Reference counting and identity for a host object implementing interface I.
template <typename I> class HostObject : public I {
  public:
    tresult queryInterface(const TUID iid, void** obj) override {
        const Uid& id = *reinterpret_cast<const Uid*>(iid);
        if (id == FUnknown::iid || id == I::iid) {
            addRef();
            *obj = static_cast<I*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++references; }
    uint32 release() override { return --references; }

    std::atomic<int> references{1};

  protected:
    ~HostObject() = default;
};

class MemoryStream final : public HostObject<IBStream> {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> content) : bytes(std::move(content)) {}
    explicit MemoryStream(const std::string& content) : bytes(content.begin(), content.end()) {}

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        const auto available = static_cast<int64>(bytes.size()) - position;
        const int32 count = static_cast<int32>(std::clamp<int64>(numBytes, 0, std::max<int64>(available, 0)));
        if (count > 0)
            std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(count));
        position += count;
        if (numBytesRead)
            *numBytesRead = count;
        return count == numBytes ? kResultOk : kResultFalse;
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (numBytes < 0)
            return kInvalidArgument;
        const int32 allowed = static_cast<int32>(std::min<int64>(numBytes, writeLimit - position));
        if (allowed <= 0) {
            if (numBytesWritten)
                *numBytesWritten = 0;
            return numBytes == 0 ? kResultOk : kResultFalse;
        }
        if (static_cast<std::size_t>(position + allowed) > bytes.size())
            bytes.resize(static_cast<std::size_t>(position + allowed));
        std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(allowed));
        position += allowed;
        if (numBytesWritten)
            *numBytesWritten = allowed;
        return allowed == numBytes ? kResultOk : kResultFalse;
    }
    tresult seek(int64 pos, int32 mode, int64* result) override {
        const int64 base = mode == kIBSeekSet   ? 0
                           : mode == kIBSeekCur ? position
                                                : static_cast<int64>(bytes.size());
        const int64 target = base + pos;
        if (target < 0)
            return kResultFalse;
        position = target;
        if (result)
            *result = position;
        return kResultOk;
    }
    tresult tell(int64* pos) override {
        if (pos)
            *pos = position;
        return kResultOk;
    }

    std::vector<char> bytes;
    int64 position = 0;
    int64 writeLimit = INT64_MAX; // writes beyond this fail, as a full disk would
};

class ValueQueue final : public HostObject<IParamValueQueue> {
  public:
    explicit ValueQueue(ParamID id) : id(id) {}
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(points.size()); }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        sampleOffset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return kResultOk;
    }
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        index = getPointCount();
        points.emplace_back(sampleOffset, value);
        return kResultOk;
    }

    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

class ParameterChanges final : public HostObject<IParameterChanges> {
  public:
    ValueQueue& add(ParamID id, std::vector<std::pair<int32, ParamValue>> points) {
        queues.emplace_back(id);
        queues.back().points = std::move(points);
        return queues.back();
    }
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 index) override {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<std::size_t>(index)] : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override {
        index = getParameterCount();
        queues.emplace_back(id);
        return &queues.back();
    }

    std::deque<ValueQueue> queues;
};

class EventList final : public HostObject<IEventList> {
  public:
    int32 getEventCount() override { return static_cast<int32>(events.size()); }
    tresult getEvent(int32 index, Event& e) override {
        if (index < 0 || index >= getEventCount())
            return kResultFalse;
        e = events[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult addEvent(Event& e) override {
        events.push_back(e);
        return kResultOk;
    }

    std::vector<Event> events;
};

class ComponentHandler final : public HostObject<IComponentHandler> {
  public:
    tresult beginEdit(ParamID id) override { return log("begin", id, 0.0); }
    tresult performEdit(ParamID id, ParamValue value) override { return log("perform", id, value); }
    tresult endEdit(ParamID id) override { return log("end", id, 0.0); }
    tresult restartComponent(int32 flags) override {
        return log("restart", static_cast<ParamID>(flags), 0.0);
    }

    struct Call {
        std::string what;
        ParamID id;
        ParamValue value;
    };
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex);
        return recorded;
    }
    int count(const std::string& what) const {
        std::lock_guard lock(mutex);
        return static_cast<int>(
            std::count_if(recorded.begin(), recorded.end(), [&](const Call& c) { return c.what == what; }));
    }

  private:
    tresult log(const char* what, ParamID id, ParamValue value) {
        std::lock_guard lock(mutex);
        recorded.push_back({what, id, value});
        return kResultOk;
    }
    mutable std::mutex mutex;
    std::vector<Call> recorded;
};

class NksHost final : public HostObject<nks::INKS1Host> {
  public:
    int64 message(int32 code, int32 size, void* bytes, double) override {
        const auto* data = static_cast<const uint8*>(bytes);
        messages.push_back({code, std::vector<uint8>(data, data + size)});
        return answer;
    }
    struct Message {
        int32 code;
        std::vector<uint8> bytes;
    };
    std::vector<Message> messages;
    int64 answer = 1;
};

// A host context answering IHostApplication and, when given, the NKS host interface.
class HostApplication final : public HostObject<IHostApplication> {
  public:
    explicit HostApplication(std::u16string name, NksHost* nks = nullptr) : name(std::move(name)), nks(nks) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (nks != nullptr && *reinterpret_cast<const Uid*>(iid) == nks::INKS1Host::iid) {
            nks->addRef();
            *obj = static_cast<nks::INKS1Host*>(nks);
            return kResultOk;
        }
        return HostObject<IHostApplication>::queryInterface(iid, obj);
    }
    tresult getName(String128 out) override {
        std::fill(out, out + 128, u'\0');
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 127), out);
        return kResultOk;
    }
    tresult createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }

    std::u16string name;
    NksHost* nks;
};

class AttributeList final : public HostObject<IAttributeList> {
  public:
    tresult setInt(AttrID id, int64 value) override {
        ints[id] = value;
        return kResultOk;
    }
    tresult getInt(AttrID id, int64& value) override {
        const auto found = ints.find(id);
        if (found == ints.end())
            return kResultFalse;
        value = found->second;
        return kResultOk;
    }
    tresult setFloat(AttrID, double) override { return kNotImplemented; }
    tresult getFloat(AttrID, double&) override { return kResultFalse; }
    tresult setString(AttrID id, const TChar* string) override {
        strings[id] = string;
        return kResultOk;
    }
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
        const auto found = strings.find(id);
        if (found == strings.end() || sizeInBytes < 2)
            return kResultFalse;
        const std::size_t room = sizeInBytes / 2 - 1;
        const std::size_t count = std::min(room, found->second.size());
        std::copy_n(found->second.begin(), count, string);
        string[count] = 0;
        return kResultOk;
    }
    tresult setBinary(AttrID, const void*, uint32) override { return kNotImplemented; }
    tresult getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

    std::map<std::string, int64> ints;
    std::map<std::string, std::u16string> strings;
};

} // namespace halvo::test::vst3
