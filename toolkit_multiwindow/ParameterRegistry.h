#pragma once
// The plug-in's parameters: records in registration order, their lookup tables, and the road of
// changed values to the audio thread (a lock-free queue of indices drained into one bit per
// parameter). Registration happens during init only; values change from any thread afterwards.

#include "toolkit_multiwindow/BoundedMpmcQueue.h"
#include "toolkit_multiwindow/ParameterRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Toolkit {

class ParameterRegistry {
  public:
    static constexpr std::size_t kQueueCells = 16384;
    // A producer that finds the queue full this often gives its index up and asks the audio thread
    // to pick up every value instead.
    static constexpr int kEnqueueAttempts = 1'000'000;
    // Host ids index a table; anything larger is a registration error, not a host id.
    static constexpr int kMaxHostId = 1 << 20;

    ParameterRegistry();
    ParameterRegistry(const ParameterRegistry&) = delete;
    ParameterRegistry& operator=(const ParameterRegistry&) = delete;

    // Registration (init only). hostId -1 takes the next automatic host id. A null format becomes a
    // plain ParameterFormat. Throws std::invalid_argument for a host id below -1 or from kMaxHostId.
    int add(const char* id, const char* name, std::shared_ptr<PluginUtility::ParameterFormat> format,
            float* boundValue, bool* boundChanged, float defaultMappedValue, bool automatable, int hostId);

    int count() const { return static_cast<int>(records.size()); }
    // Null for an index outside 0 to count - 1.
    const ParameterRecord* find(int index) const;
    ParameterRecord* find(int index);
    // -1 for an id that no parameter has (or null).
    int indexOf(const char* id) const;
    // -1 for a host id that no parameter has.
    int indexFromHostId(int hostId) const;

    // Setters for any thread. Each returns true when the observers are to be told: out-of-range
    // indices, non-finite values and values equal to the stored one change nothing.
    bool setValue(int index, float value);
    bool setMappedValue(int index, float mappedValue);
    // True when the gesture count went from 0 to non-zero or back.
    bool setEditing(int index, bool editing);
    // Registration-time edits (main thread, no concurrent readers of the same record).
    void setName(int index, const std::string& name);
    void setDefaultValue(int index, float normalisedDefault);

    // Audio thread only: no allocation, no lock.
    void drainChanges() noexcept;
    // Drains, then copies every changed plain value into its bound float, in index order.
    void applyChanges() noexcept;
    // The same without draining: for a block whose entry has drained the queue already.
    void applyDrainedChanges() noexcept;
    // Drains, then the same for one parameter.
    void applyChange(int index) noexcept;

    // For tests and diagnostics: whether a given-up index is waiting to be covered.
    bool isResyncPending() const { return resyncAll.load(std::memory_order_relaxed); }

  private:
    void queueChange(int index);
    static void writeBound(ParameterRecord& record) noexcept;

    std::vector<std::unique_ptr<ParameterRecord>> records;
    // Looked up by the chunk's names without making a string of each.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const noexcept {
            return std::hash<std::string_view>{}(id);
        }
    };
    std::unordered_map<std::string, int, IdHash, std::equal_to<>> indexById;
    std::vector<std::int32_t> indexByHostId;
    int nextHostId = 0;
    BoundedMpmcQueue<std::uint32_t> changeQueue;
    // Bit i % 64 of word i / 64 marks parameter i as changed; the audio thread's alone.
    std::vector<std::uint64_t> changedBits;
    // Set when an index was given up on a full queue: the audio thread then marks every parameter.
    std::atomic<bool> resyncAll{false};
};

} // namespace Toolkit
