#include "toolkit_multiwindow/view/ToolkitView.h"

ToolkitView::~ToolkitView() {
    if (ownerRef != nullptr)
        *ownerRef = nullptr;
}
