#include "value/SimpleValueSource.h"

#include <utility>

namespace halvo {

SimpleValueSource::SimpleValueSource(ValueVariant initialValue) : value(std::move(initialValue)) {}

ValueVariant SimpleValueSource::getValue() const {
    return value;
}

void SimpleValueSource::setValue(const ValueVariant& newValue) {
    if (newValue == value)
        return;
    value = newValue;
    notifyListeners();
}

} // namespace halvo
