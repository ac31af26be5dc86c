#pragma once
// Our stand-in for the SDK's root of every component: the component instance it was opened for,
// its version, and the step the factory runs once the object is constructed.

#include "platform/audiounit/AUComponent.h"

class ComponentBase {
  public:
    explicit ComponentBase(AudioComponentInstance instance) : componentInstance(instance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Run by the factory after the constructor, before the host sees the unit.
    virtual void PostConstructor() {}
    virtual void PreDestructor() {}
    virtual OSStatus Version() { return 0; }

    AudioComponentInstance GetComponentInstance() const { return componentInstance; }
    AudioComponentDescription GetComponentDescription() const;

  private:
    AudioComponentInstance componentInstance;
};
