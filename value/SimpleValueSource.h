#pragma once

#include "value/ValueSource.h"
#include "value/ValueVariant.h"

namespace halvo {

// A source that simply holds its value.
class SimpleValueSource : public Value::ValueSource {
  public:
    SimpleValueSource() = default;
    explicit SimpleValueSource(ValueVariant initialValue);

    ValueVariant getValue() const override;
    // An equal value changes nothing and calls nobody.
    void setValue(const ValueVariant& newValue) override;

  private:
    ValueVariant value;
};

} // namespace halvo
