#pragma once
// Straight-line mapping between normalised values and a plain range, with number texts.

#include "toolkit_multiwindow/ParameterFormat.h"

#include <atomic>
#include <string>
#include <string_view>

namespace Toolkit {

class PluginUtility::LinearParameterFormat : public PluginUtility::ParameterFormat {
  public:
    LinearParameterFormat(float min, float max, int decimals, bool trimZeros, bool adaptivePrecision,
                          std::string unit);
    ~LinearParameterFormat() override;

    float mapValue(float normalised) const override;
    float unmapValue(float plain) const override;
    float clampMappedValue(float plain) const override;
    std::string toEditString(float normalised) const override;
    float fromEditString(std::string_view text) const override;
    std::string toDisplayString(float normalised) const override;
    const std::string& displaySuffix() const override;
    int decimals() const override;
    // Changes the text precision for every parameter that shares this format.
    void setDecimals(int decimals) override;

    const float min;              // plain value at normalised 0
    const float max;              // plain value at normalised 1
    const bool trimZeros;         // texts lose trailing zeros (and a bare point)
    const bool adaptivePrecision; // texts lose decimals as values grow; "k" form from 1000
    const std::string unit;       // display suffix

  protected:
    // Precision of the edit and display texts (decimals + 2, decimals); never overflows.
    int editPrecision() const;
    int displayPrecision() const;

  private:
    // Read and written from any thread; one word, so a relaxed store is enough.
    std::atomic<int> decimalCount;
};

} // namespace Toolkit
