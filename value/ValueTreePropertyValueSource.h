#pragma once
// A value source that reads and writes one property of a tree node, so that a Value can be
// bound to the data model.

#include "value/ValueSource.h"
#include "value/ValueTree.h"
#include "value/ValueVariant.h"

#include <string>

namespace halvo {

class ValueTreePropertyValueSource : public Value::ValueSource, public ValueTree::Listener {
  public:
    // Listens to its own handle to the tree's node.
    ValueTreePropertyValueSource(const ValueTree& treeToUse, const std::string& propertyName);
    ~ValueTreePropertyValueSource() override;

    // The property's value; empty for an invalid tree or an absent property.
    ValueVariant getValue() const override;
    // ValueTree::setProperty, with its checks and its broadcast.
    void setValue(const ValueVariant& newValue) override;

    void valueTreePropertyChanged(ValueTree& changedTree, const std::string& name) override;

  private:
    ValueTree tree;
    std::string property;
};

} // namespace halvo
