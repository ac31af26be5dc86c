#pragma once
// Stand-in for the host's view container of an editor: the native view, its size and modifiers,
// and the parameter mouse calls through which the host takes clicks on controls first.

#include "platform/aax/AAX.h"

#include <cstdint>

class AAX_IViewContainer {
  public:
    virtual ~AAX_IViewContainer() = default;
    virtual std::int32_t GetType() = 0;
    virtual void* GetPtr() = 0;
    virtual AAX_Result GetModifiers(std::uint32_t* outModifiers) = 0;
    virtual AAX_Result SetViewSize(AAX_Point& inSize) = 0;
    virtual AAX_Result HandleParameterMouseDown(AAX_CParamID inParamID, std::uint32_t inModifiers) = 0;
    virtual AAX_Result HandleParameterMouseDrag(AAX_CParamID inParamID, std::uint32_t inModifiers) = 0;
    virtual AAX_Result HandleParameterMouseUp(AAX_CParamID inParamID, std::uint32_t inModifiers) = 0;
};
