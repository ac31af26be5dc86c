#pragma once
// Stand-in for the SDK's packet dispatcher: parameters registered on ports, marked dirty by the
// host's updates and sent to their handlers (and on to the host) by Dispatch, on the thread on
// which the host asks for coefficients. Dirty marks are atomic: the host's threads mark them.

#include "platform/aax/AAX.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class AAX_IController;
class AAX_IPacketHandler;

class AAX_CPacketDispatcher {
  public:
    AAX_CPacketDispatcher();
    ~AAX_CPacketDispatcher();

    void Initialize(AAX_IController* iController) { controller = iController; }
    // Keeps a clone of the handler.
    AAX_Result RegisterPacket(AAX_CParamID paramID, AAX_CFieldIndex portID,
                              const AAX_IPacketHandler* inHandler);
    AAX_Result SetDirty(AAX_CParamID paramID, bool dirty = true);
    AAX_Result Dispatch();
    std::size_t NumRegistered() const { return entries.size(); }
    // The port and handler of a registered parameter (null when none).
    const AAX_IPacketHandler* HandlerFor(AAX_CParamID paramID, AAX_CFieldIndex* portID = nullptr) const;

  private:
    struct Entry {
        std::string id;
        AAX_CFieldIndex port;
        std::unique_ptr<AAX_IPacketHandler> handler;
        std::unique_ptr<std::atomic<bool>> dirty;
    };

    AAX_IController* controller = nullptr;
    std::vector<Entry> entries;
};
