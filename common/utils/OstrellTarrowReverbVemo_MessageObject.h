#pragma once
// The object that main-queue blocks message to run one queued job of the dispatcher. Each posted
// block holds its own reference to it, so it outlives the dispatcher; once the dispatcher is gone
// its pointer is null and the blocks still waiting do nothing.

#include <mutex>

namespace halvo::utils {

class DispatchMain;

class OstrellTarrowReverbVemo_MessageObject {
  public:
    OstrellTarrowReverbVemo_MessageObject() = default;
    OstrellTarrowReverbVemo_MessageObject(const OstrellTarrowReverbVemo_MessageObject&) = delete;
    OstrellTarrowReverbVemo_MessageObject& operator=(const OstrellTarrowReverbVemo_MessageObject&) = delete;

    // Stores the dispatcher (not owned) and returns the object.
    OstrellTarrowReverbVemo_MessageObject& initWithProc(DispatchMain* proc);

    // Main thread: takes one job from the dispatcher's ring and runs it unless its guard has
    // expired. Nothing when the ring is empty or the dispatcher is gone.
    void callFunction();

    // Replaces the dispatcher pointer (null when the dispatcher is being destroyed). Once it has
    // returned no callFunction is still reading the old dispatcher's ring.
    void setObject(DispatchMain* proc);

  private:
    // Held only while the ring is read, never while a job runs: a job may release the last
    // reference to the dispatcher, whose destructor then comes here through setObject.
    std::mutex mutex;
    DispatchMain* object = nullptr;
};

} // namespace halvo::utils
