#include "toolkit_multiwindow/ParameterRegistry.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace Toolkit {

ParameterRegistry::ParameterRegistry() : changeQueue(kQueueCells) {}

int ParameterRegistry::add(const char* id, const char* name,
                           std::shared_ptr<PluginUtility::ParameterFormat> format, float* boundValue,
                           bool* boundChanged, float defaultMappedValue, bool automatable, int hostId) {
    if (hostId < -1 || hostId >= kMaxHostId)
        throw std::invalid_argument("Parameter host id out of range");
    if (hostId == -1 && nextHostId >= kMaxHostId)
        throw std::invalid_argument("Parameter host id out of range");

    auto record = std::make_unique<ParameterRecord>();
    const int index = count();

    const int host = hostId == -1 ? nextHostId++ : hostId;
    if (indexByHostId.size() < static_cast<std::size_t>(host) + 1)
        indexByHostId.resize(static_cast<std::size_t>(host) + 1, -1);
    record->hostId = static_cast<std::uint32_t>(host);

    record->id = id != nullptr ? id : "";
    record->name = name != nullptr ? name : "";
    record->format = format ? std::move(format) : std::make_shared<PluginUtility::ParameterFormat>();

    const float defaultValue = record->format->unmapValue(defaultMappedValue);
    record->defaultValue.store(defaultValue, std::memory_order_relaxed);
    if (boundValue != nullptr) {
        const float mapped = record->format->clampMappedValue(*boundValue);
        record->mappedValue.store(mapped, std::memory_order_relaxed);
        record->value.store(record->format->unmapValue(mapped), std::memory_order_relaxed);
    } else {
        record->mappedValue.store(defaultMappedValue, std::memory_order_relaxed);
        record->value.store(defaultValue, std::memory_order_relaxed);
    }
    record->boundValue = boundValue;
    record->boundChanged = boundChanged;
    record->automatable = automatable;

    indexByHostId[static_cast<std::size_t>(host)] = index;
    const std::string key = record->id;
    records.push_back(std::move(record));
    changedBits.resize((records.size() + 63) / 64, 0);
    indexById[key] = index;
    return index;
}

const ParameterRecord* ParameterRegistry::find(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return records[static_cast<std::size_t>(index)].get();
}

ParameterRecord* ParameterRegistry::find(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    return records[static_cast<std::size_t>(index)].get();
}

int ParameterRegistry::indexOf(const char* id) const {
    if (id == nullptr)
        return -1;
    const auto found = indexById.find(std::string_view(id));
    return found == indexById.end() ? -1 : found->second;
}

int ParameterRegistry::indexFromHostId(int hostId) const {
    if (hostId < 0 || static_cast<std::size_t>(hostId) >= indexByHostId.size())
        return -1;
    return indexByHostId[static_cast<std::size_t>(hostId)];
}

bool ParameterRegistry::setValue(int index, float value) {
    ParameterRecord* record = find(index);
    // A NaN or an infinity from a host or a script is no value: keep the one we have.
    if (record == nullptr || !std::isfinite(value))
        return false;
    if (value == record->value.load(std::memory_order_relaxed))
        return false;
    const float clamped = value <= 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    record->value.store(clamped, std::memory_order_relaxed);
    record->mappedValue.store(record->format->mapValue(clamped), std::memory_order_relaxed);
    queueChange(index);
    return true;
}

bool ParameterRegistry::setMappedValue(int index, float mappedValue) {
    ParameterRecord* record = find(index);
    if (record == nullptr || !std::isfinite(mappedValue))
        return false;
    if (mappedValue == record->mappedValue.load(std::memory_order_relaxed))
        return false;
    const float clamped = record->format->clampMappedValue(mappedValue);
    record->mappedValue.store(clamped, std::memory_order_relaxed);
    record->value.store(record->format->unmapValue(clamped), std::memory_order_relaxed);
    queueChange(index);
    return true;
}

bool ParameterRegistry::setEditing(int index, bool editing) {
    ParameterRecord* record = find(index);
    if (record == nullptr)
        return false;
    if (editing)
        return record->editCount.fetch_add(1, std::memory_order_relaxed) == 0;
    std::uint32_t count = record->editCount.load(std::memory_order_relaxed);
    do {
        // An end without a begin: the count stays at 0 and nobody is told.
        if (count == 0)
            return false;
    } while (!record->editCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed));
    return count == 1;
}

void ParameterRegistry::setName(int index, const std::string& name) {
    if (ParameterRecord* record = find(index))
        record->name = name;
}

void ParameterRegistry::setDefaultValue(int index, float normalisedDefault) {
    if (ParameterRecord* record = find(index))
        record->defaultValue.store(normalisedDefault, std::memory_order_relaxed);
}

void ParameterRegistry::queueChange(int index) {
    const auto cell = static_cast<std::uint32_t>(index);
    for (int attempt = 0; attempt < kEnqueueAttempts; ++attempt) {
        if (changeQueue.tryEnqueue(cell))
            return;
    }
    // The value is stored already; the flag makes the audio thread pick it up with all others, so a
    // full queue costs one sweep over the parameters instead of a lost value.
    resyncAll.store(true, std::memory_order_release);
}

void ParameterRegistry::drainChanges() noexcept {
    if (changedBits.empty())
        return;
    if (resyncAll.exchange(false, std::memory_order_acquire)) {
        for (auto& word : changedBits)
            word = ~std::uint64_t{0};
        const std::size_t tail = records.size() % 64;
        if (tail != 0)
            changedBits.back() = (std::uint64_t{1} << tail) - 1;
    }
    // Bounded by the queue's size, so producers that never stop cannot hold the audio thread here;
    // what they add beyond that waits for the next block.
    std::uint32_t index = 0;
    for (std::size_t taken = 0; taken < kQueueCells && changeQueue.tryDequeue(index); ++taken) {
        if (index < records.size())
            changedBits[index / 64] |= std::uint64_t{1} << (index % 64);
    }
}

void ParameterRegistry::writeBound(ParameterRecord& record) noexcept {
    if (record.boundValue == nullptr)
        return;
    const float mapped = record.mappedValue.load(std::memory_order_relaxed);
    if (record.boundChanged != nullptr) {
        if (*record.boundValue != mapped) {
            *record.boundValue = mapped;
            *record.boundChanged = true;
        }
    } else {
        *record.boundValue = mapped;
    }
}

void ParameterRegistry::applyChanges() noexcept {
    drainChanges();
    applyDrainedChanges();
}

void ParameterRegistry::applyDrainedChanges() noexcept {
    for (std::size_t word = 0; word < changedBits.size(); ++word) {
        std::uint64_t bits = changedBits[word];
        if (bits == 0)
            continue;
        changedBits[word] = 0;
        while (bits != 0) {
            const int bit = std::countr_zero(bits);
            bits &= bits - 1;
            writeBound(*records[word * 64 + static_cast<std::size_t>(bit)]);
        }
    }
}

void ParameterRegistry::applyChange(int index) noexcept {
    drainChanges();
    ParameterRecord* record = find(index);
    if (record == nullptr)
        return;
    const auto position = static_cast<std::size_t>(index);
    const std::uint64_t mask = std::uint64_t{1} << (position % 64);
    if ((changedBits[position / 64] & mask) == 0)
        return;
    changedBits[position / 64] &= ~mask;
    writeBound(*record);
}

} // namespace Toolkit
