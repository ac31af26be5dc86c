#include "platform/aax/AAX_CPacketDispatcher.h"

#include "platform/aax/AAX_CPacket.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_IPacketHandler.h"

AAX_CPacketDispatcher::AAX_CPacketDispatcher() = default;
AAX_CPacketDispatcher::~AAX_CPacketDispatcher() = default;

AAX_Result AAX_CPacketDispatcher::RegisterPacket(AAX_CParamID paramID, AAX_CFieldIndex portID,
                                                 const AAX_IPacketHandler* inHandler) {
    if (paramID == nullptr || inHandler == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    entries.push_back({paramID, portID, std::unique_ptr<AAX_IPacketHandler>(inHandler->Clone()),
                       std::make_unique<std::atomic<bool>>(false)});
    return AAX_SUCCESS;
}

AAX_Result AAX_CPacketDispatcher::SetDirty(AAX_CParamID paramID, bool dirty) {
    if (paramID == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    bool found = false;
    for (auto& entry : entries)
        if (entry.id == paramID) {
            entry.dirty->store(dirty, std::memory_order_release);
            found = true;
        }
    return found ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CPacketDispatcher::Dispatch() {
    AAX_Result result = AAX_SUCCESS;
    for (auto& entry : entries) {
        if (!entry.dirty->exchange(false, std::memory_order_acq_rel))
            continue;
        AAX_CPacket packet(entry.port);
        const AAX_Result called = entry.handler->Call(entry.id.c_str(), packet);
        if (called != AAX_SUCCESS) {
            result = called;
            continue;
        }
        if (controller != nullptr && packet.GetSize() > 0)
            controller->PostPacket(entry.port, packet.GetData(), packet.GetSize());
    }
    return result;
}

const AAX_IPacketHandler* AAX_CPacketDispatcher::HandlerFor(AAX_CParamID paramID,
                                                            AAX_CFieldIndex* portID) const {
    if (paramID == nullptr)
        return nullptr;
    for (const auto& entry : entries)
        if (entry.id == paramID) {
            if (portID != nullptr)
                *portID = entry.port;
            return entry.handler.get();
        }
    return nullptr;
}
