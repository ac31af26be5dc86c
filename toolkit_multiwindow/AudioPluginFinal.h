#pragma once
// The framework's closing class over a plug-in class T (derived from AudioPluginBase): the
// parameter registry, the observer table, the processing settings and the configuration lock,
// every operation the base leaves abstract, and the wrapping of T's init, start, reset, process,
// state loading and channel set-up with the framework's bookkeeping and locking. Nothing derives
// from it.
//
// Threads: lifecycle, settings, channel configuration and state run on the main thread and take
// configurationLock, each inside changeLock, which the audio thread never takes: a plug-in whose
// state loads run beside its blocks (loadsStateBesideProcess) loads under changeLock alone in real
// time. process runs on the audio thread: in real time it only tries configurationLock and plays
// processUnavailable when it is busy or the plug-in is not started; offline it waits for the lock,
// so an export never skips the plug-in. Parameters and notifications come from any thread.

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/HostTimeInfo.h"
#include "toolkit_multiwindow/KeyswitchRegistry.h"
#include "toolkit_multiwindow/NoteExpressionRegistry.h"
#include "toolkit_multiwindow/ObserverTable.h"
#include "toolkit_multiwindow/ParameterRegistry.h"
#include "toolkit_multiwindow/RecursiveBenaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T> class AudioPluginFinal final : public T {
    static_assert(std::is_base_of_v<AudioPluginBase, T>, "AudioPluginFinal closes a plug-in class");

  public:
    using ParameterFormat = Toolkit::PluginUtility::ParameterFormat;

    // Interface version reported to the adapters.
    static constexpr int kInterfaceVersion = 2;
    // The configuration before the first set-up: every bit set.
    static constexpr std::uint64_t kNoMask = ~std::uint64_t{0};
    static constexpr std::uint32_t kNoOutputCount = ~std::uint32_t{0};

    template <typename... Args> explicit AudioPluginFinal(Args&&... args);
    // Stops processing, then sends PluginDestroyed to every observer.
    ~AudioPluginFinal() override;

    void destroy() override;
    int getInterfaceVersion() override;
    // The plug-in answers first; then "pluginFormat" and "compatiblePluginIDs".
    bool queryProperty(const char* key, void* data, int size) override;

    void addObserver(Toolkit::PluginObserver* observer, int what) override;
    void removeObserver(Toolkit::PluginObserver* observer, int what) override;

    // Each setter that changes the stored value restarts a started plug-in, all of it under
    // configurationLock. Non-finite or negative rates and negative sizes are ignored.
    void setSampleRate(float rate) override;
    void setBlockSize(int size) override;
    void setProcessingOption(int option) override;
    // Never restarts and never waits: it only tries configurationLock (audio-thread safe).
    void setOffline(bool offline) override;
    float getSampleRate() override;
    int getBlockSize() override;
    int getProcessingOption() override;
    bool isOffline() override;

    void reset() override;
    // False when the plug-in could not be prepared: the failure is logged and the plug-in stays
    // stopped. A failed allocation is passed on as std::bad_alloc, for the host to say so.
    bool start() override;
    bool isStarted() override;
    void stop() override;

    void process(float** inputs, float** outputs, int numSamples) noexcept override;

    int getState(char** data) override;
    bool setState(const char* data, int size) override;

    int getParameterCount() override;
    const char* getParameterId(int index) override;
    int getParameterIndex(const char* id) override;
    const char* getParameterName(int index) override;
    float getParameterDefaultValue(int index) override;
    float getParameterValue(int index) override;
    void setParameterValue(int index, float value) override;
    void getParameterEditString(int index, float value, char* out) override;
    float getParameterValueFromEditString(int index, const char* text) override;
    void getParameterDisplayString(int index, float value, char* out) override;
    const char* getParameterDisplaySuffix(int index) override;
    bool isParameterEditing(int index) override;
    bool isParameterAutomatable(int index) override;

    void queryChannelConfig(std::uint32_t* inMask, std::uint32_t* outMask,
                            std::uint32_t* outputCount) override;

    int getNoteExpressionCount() override;
    int getNoteExpressionTypeId(int index) override;
    const char* getNoteExpressionTitle(int index) override;
    const char* getNoteExpressionShortTitle(int index) override;
    const char* getNoteExpressionUnits(int index) override;
    float getNoteExpressionDefault(int index) override;
    std::uint32_t getNoteExpressionFlags(int index) override;
    void getNoteExpressionString(std::uint32_t typeId, float value, char* out) override;
    float getNoteExpressionValue(std::uint32_t typeId, const char* text) override;

    int getKeyswitchCount() override;
    int getKeyswitchTypeId(int index) override;
    const char* getKeyswitchTitle(int index) override;
    const char* getKeyswitchShortTitle(int index) override;
    std::uint32_t getKeyswitchMin(int index) override;
    std::uint32_t getKeyswitchMax(int index) override;

    int getParameterHostId(int index) override;
    int getParameterIndexFromHostIndex(int hostId) override;

    // True for the current configuration, else the plug-in's rule.
    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                    std::uint32_t outputCount) override;
    // Applies a supported, different configuration under configurationLock (stop, set-up, start).
    // A set-up that runs out of memory keeps the configuration as it was and passes the
    // std::bad_alloc on.
    void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask,
                              std::uint32_t outputCount) override;
    void getChannelConfig3D(std::uint64_t* inMask, std::uint64_t* outMask,
                            std::uint32_t* outputCount) override;

    bool notifyObservers(int what, void* data) override;
    // The plug-in's init, then the parameter "bypass".
    void init() override;

    float getParameterMappedValue(int index) override;
    void setParameterMappedValue(int index, float mappedValue) override;
    void setParameterEditing(int index, bool editing) override;
    void setParameterName(int index, const std::string& name) override;
    void setParameterDefaultValue(int index, float normalisedDefault) override;
    std::shared_ptr<ParameterFormat> getParameterFormat(int index) override;
    int addParameter(const char* id, const char* name, std::shared_ptr<ParameterFormat> format,
                     float* boundValue, bool* boundChanged, float defaultMappedValue, bool automatable,
                     int hostId) override;
    void applyParameterChange(int index) override;
    void applyParameterChanges() override;

    Toolkit::HostTimeInfo* getHostTimeInfo() override;
    // Negative latencies are ignored.
    void setLatency(int samples) override;
    void addNoteExpression(std::uint32_t typeId, const char* title, const char* shortTitle, const char* units,
                           std::uint32_t flags, std::shared_ptr<ParameterFormat> format,
                           float defaultValue) override;
    void addKeyswitch(std::uint32_t typeId, const char* title, const char* shortTitle, std::uint32_t minKey,
                      std::uint32_t maxKey) override;
    std::string getHostName() override;
    std::string getPluginFormat() override;

    void postNotification(int id) override;

    // For tests and diagnostics: the configuration lock's holds and waiters together.
    std::int32_t configurationLockCount() const { return configurationLock.currentCount(); }

  private:
    // Under configurationLock: stops a started plug-in, applies change, and starts it again.
    template <typename Change> void restartAround(Change&& change);
    // A processing setting: a different value is stored through restartAround, an equal one ignored.
    template <typename Setting> void changeSetting(std::atomic<Setting>& setting, Setting value);

    // Under configurationLock with the plug-in started.
    void sortMidiInputEvents() noexcept;
    void processInPieces(float** inputs, float** outputs, int numSamples);
    void prepareBlockPointers();
    bool isCurrentConfiguration(std::uint64_t inMask, std::uint64_t outMask, std::uint32_t outputCount) const;
    void storeConfiguration(std::uint64_t inMask, std::uint64_t outMask, std::uint32_t outputCount) noexcept;

    Toolkit::ParameterRegistry parameters;
    Toolkit::NoteExpressionRegistry noteExpressions;
    Toolkit::KeyswitchRegistry keyswitches;
    std::atomic<bool> started{false};
    std::atomic<float> sampleRate{0.0f};
    std::atomic<std::int32_t> blockSize{0};
    std::atomic<std::int32_t> processingOption{1};
    // offline changes only under configurationLock; offlineRequest is the last value asked for.
    std::atomic<bool> offline{false};
    std::atomic<bool> offlineRequest{false};
    std::atomic<std::uint64_t> inputMask{kNoMask};
    std::atomic<std::uint64_t> outputMask{kNoMask};
    std::atomic<std::uint32_t> outputBusCount{kNoOutputCount};
    RecursiveBenaphore configurationLock;
    // Outside configurationLock: serialises the main thread's changes, loads beside process included.
    std::recursive_mutex changeLock;
    Toolkit::ObserverTable observers;
    Toolkit::HostTimeInfo hostTime{};
    std::atomic<bool> hostTimeFetched{false};
    // What start prepared the plug-in for (getPieceLength), read by process under the lock.
    int pieceLength = 0;
    // Channel pointers of one piece of an over-long block; sized by start.
    std::vector<float*> inputPieces;
    std::vector<float*> outputPieces;
};

#include "toolkit_multiwindow/AudioPluginFinal.inl"
