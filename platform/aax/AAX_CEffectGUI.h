#pragma once
// Stand-in for the SDK's editor base: the host hands it the effect parameters and a view
// container; the editor creates its view in CreateViewContainer and reports its size.

#include "platform/aax/AAX.h"

#include <atomic>
#include <cstdint>

class AAX_CEffectParameters;
class AAX_IViewContainer;

class AAX_CEffectGUI {
  public:
    AAX_CEffectGUI();
    virtual ~AAX_CEffectGUI();
    AAX_CEffectGUI(const AAX_CEffectGUI&) = delete;
    AAX_CEffectGUI& operator=(const AAX_CEffectGUI&) = delete;

    // The host links the editor to the instance's effect parameters.
    virtual AAX_Result Initialize(AAX_CEffectParameters* iEffectParameters);
    virtual AAX_Result Uninitialize();
    virtual AAX_Result SetViewContainer(AAX_IViewContainer* iViewContainer);
    virtual AAX_Result GetViewSize(AAX_Point* oViewSize) const;

    AAX_IViewContainer* GetViewContainer() const { return viewContainer; }
    // The container's kind (AAX_EViewContainer_Type) and native view; NULL and null without one.
    std::int32_t GetViewContainerType() const;
    void* GetViewContainerPtr() const;
    AAX_CEffectParameters* GetEffectParameters() const { return effectParameters; }

    static int LiveCount() { return liveCount.load(); }

  protected:
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}

  private:
    AAX_CEffectParameters* effectParameters = nullptr;
    AAX_IViewContainer* viewContainer = nullptr;
    inline static std::atomic<int> liveCount{0};
};
