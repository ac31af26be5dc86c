#include "toolkit_multiwindow/graphics/ClipStack.h"

#include "toolkit_multiwindow/graphics/CairoPath.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Toolkit::graphics {

namespace {

std::atomic<uint64_t> gGeneration{1};

uint64_t nextGeneration() {
    return gGeneration.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

DeviceBox DeviceBox::intersect(const DeviceBox& o) const noexcept {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
}

ClipStack::ClipStack(int width, int height) : width_(width), height_(height) {
    bounds_ = {0, 0, width, height};
    generation_ = nextGeneration();
}

void ClipStack::add(Element element) {
    elements_.push_back(std::move(element));
    recompute();
}

void ClipStack::truncate(size_t depth) {
    if (depth >= elements_.size())
        return;
    elements_.resize(depth);
    recompute();
}

void ClipStack::recompute() {
    generation_ = nextGeneration();
    expressible_ = true;
    bounds_ = {0, 0, width_, height_};
    for (const Element& e : elements_) {
        const bool inverse = e.devicePath.isInverseFill();
        if (e.op != drawing::ClipOp::Intersect || inverse) {
            expressible_ = false;
            continue;
        }
        const Bounds b = e.devicePath.bounds();
        if (e.devicePath.isEmpty() || b.isEmpty()) {
            bounds_ = {};
            continue;
        }
        const DeviceBox box{static_cast<int>(std::max(-1.0e9, std::floor(b.left))),
                            static_cast<int>(std::max(-1.0e9, std::floor(b.top))),
                            static_cast<int>(std::min(1.0e9, std::ceil(b.right))),
                            static_cast<int>(std::min(1.0e9, std::ceil(b.bottom)))};
        bounds_ = bounds_.intersect(box);
    }
    if (bounds_.isEmpty())
        bounds_ = {};
}

void ClipStack::applyTo(cairo_t* cr) const {
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    for (const Element& e : elements_) {
        CairoPath::emit(cr, e.devicePath);
        cairo_set_fill_rule(cr, CairoPath::fillRule(e.devicePath));
        cairo_set_antialias(cr, e.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_clip(cr);
    }
}

const uint8_t* ClipStack::mask() {
    if (elements_.empty())
        return nullptr;
    if (maskGeneration_ == generation_)
        return mask_.data();
    maskStride_ = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width_);
    mask_.assign(static_cast<size_t>(maskStride_) * static_cast<size_t>(height_), 0xff);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(mask_.data(), CAIRO_FORMAT_A8, width_, height_, maskStride_);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    for (const Element& e : elements_) {
        // Keep what is inside the shape (multiply by its coverage) or what is outside it.
        const bool keepInside = (e.op == drawing::ClipOp::Intersect) != e.devicePath.isInverseFill();
        CairoPath::emit(cr, e.devicePath);
        cairo_set_fill_rule(cr, CairoPath::fillRule(e.devicePath));
        cairo_set_antialias(cr, e.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr, keepInside ? CAIRO_OPERATOR_DEST_IN : CAIRO_OPERATOR_DEST_OUT);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    maskGeneration_ = generation_;
    return mask_.data();
}

} // namespace Toolkit::graphics
