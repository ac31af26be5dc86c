#include "value/ValueTreePropertyValueSource.h"

namespace halvo {

ValueTreePropertyValueSource::ValueTreePropertyValueSource(const ValueTree& treeToUse,
                                                           const std::string& propertyName)
    : tree(treeToUse), property(propertyName) {
    tree.addListener(this);
}

ValueTreePropertyValueSource::~ValueTreePropertyValueSource() {
    tree.removeListener(this);
}

ValueVariant ValueTreePropertyValueSource::getValue() const {
    return tree.getProperty(property);
}

void ValueTreePropertyValueSource::setValue(const ValueVariant& newValue) {
    tree.setProperty(property, newValue);
}

void ValueTreePropertyValueSource::valueTreePropertyChanged(ValueTree& changedTree, const std::string& name) {
    if (changedTree == tree && name == property)
        notifyListeners();
}

} // namespace halvo
