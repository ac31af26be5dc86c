#pragma once
// Where the value of one or more Values lives.

#include "value/Value.h"
#include "value/ValueVariant.h"

#include <memory>
#include <set>

namespace halvo {

// Always created under shared ownership: the source keeps itself alive while it notifies.
class Value::ValueSource : public std::enable_shared_from_this<Value::ValueSource> {
  public:
    virtual ~ValueSource() = default;

    virtual ValueVariant getValue() const = 0;
    virtual void setValue(const ValueVariant& newValue) = 0;

    // Called by every source after its value changed: each registered Value calls its listeners
    // once. A Value that leaves the registry during the broadcast (destroyed, moved, re-pointed)
    // is skipped.
    void notifyListeners();

  protected:
    ValueSource() = default;
    ValueSource(const ValueSource&) = delete;
    ValueSource& operator=(const ValueSource&) = delete;

  private:
    friend class Value;

    // The Values sharing this source that have at least one listener. Not locked: a source and
    // its Values are used from one thread at a time.
    std::set<Value*> registry;
};

} // namespace halvo
