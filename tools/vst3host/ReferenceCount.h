#pragma once
// The reference count of an object the host owns and lends to the plug-in. The host keeps the
// first reference for the object's whole life and never deletes through release, so a plug-in
// that keeps a reference too long, or drops one it never took, shows as a count other than one
// when the host checks at the end. Lock-free; safe from the audio thread.

#include "platform/vst3/FUnknown.h"

#include <atomic>

namespace halvo::vst3host {

class ReferenceCount {
  public:
    Steinberg::uint32 add() noexcept { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    Steinberg::uint32 remove() noexcept { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    Steinberg::uint32 current() const noexcept { return count.load(std::memory_order_acquire); }

    // Answers queryInterface for an object offering FUnknown and the one interface I.
    template <typename I> static Steinberg::tresult answer(I* self, const Steinberg::TUID iid, void** obj) {
        if (obj == nullptr)
            return Steinberg::kInvalidArgument;
        if (Steinberg::FUnknown::iid.matches(iid) || I::iid.matches(iid)) {
            self->addRef();
            *obj = self;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

  private:
    std::atomic<Steinberg::uint32> count{1};
};

} // namespace halvo::vst3host
