#include "toolkit_multiwindow/scripthost/DrawingScriptApi.h"

#include "script/sqrat/ArgumentError.h"
#include "script/sqrat/Class.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/ErrorGuard.h"
#include "script/sqrat/Exception.h"
#include "script/sqrat/InstanceHolder.h"
#include "script/sqrat/NativeCall.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootTable.h"
#include "script/sqrat/SharedHolder.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/BitmapCache.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/FontMetrics.h"
#include "toolkit_multiwindow/drawing/Rect.h"
#include "toolkit_multiwindow/drawing/Region.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/SVGCache.h"
#include "toolkit_multiwindow/drawing/Shader.h"
#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Toolkit {

namespace drawing_script_api {
namespace {

// A bitmap or SVG document a script made: held by a strong pointer like every other instance of its
// class, so natives can keep it alive, but a script clone gets its own copy, as for any object the
// script owns.
template <class T> class ScriptMadeHolder final : public Sqrat::InstanceHolder {
  public:
    explicit ScriptMadeHolder(SharedPtr<T> object)
        : InstanceHolder(object.get(), Sqrat::ClassType<T>::tag()), held(std::move(object)) {}

    std::unique_ptr<InstanceHolder> clone() const override {
        return std::make_unique<ScriptMadeHolder<T>>(makeShared<T>(*held));
    }
    std::shared_ptr<void> owner() const override { return Sqrat::SharedPtrTraits<SharedPtr<T>>::owner(held); }

  private:
    SharedPtr<T> held;
};

// A cache handle a script made. A handle carries no data, so a clone is simply another handle.
template <class C> class HandleHolder final : public Sqrat::InstanceHolder {
  public:
    HandleHolder() : HandleHolder(std::make_unique<C>()) {}

    std::unique_ptr<InstanceHolder> clone() const override { return std::make_unique<HandleHolder<C>>(); }

  private:
    explicit HandleHolder(std::unique_ptr<C> made)
        : InstanceHolder(made.get(), Sqrat::ClassType<C>::tag()), handle(std::move(made)) {}

    std::unique_ptr<C> handle;
};

// `this` of a constructor must be a fresh instance of the class being made.
template <class C> void checkConstructing(HSQUIRRELVM v) {
    SQUserPointer previous = nullptr;
    if (sq_gettype(v, 1) != OT_INSTANCE ||
        SQ_FAILED(sq_getinstanceup(v, 1, &previous, const_cast<void*>(Sqrat::ClassType<C>::tag()))))
        throw Sqrat::Exception(Sqrat::ArgumentError::kNotStatic);
}

template <class T> SQInteger constructShared(HSQUIRRELVM v) {
    return Sqrat::ErrorGuard::run(v, [v]() -> SQInteger {
        checkConstructing<T>(v);
        Sqrat::InstanceHolder::attach(v, 1, std::make_unique<ScriptMadeHolder<T>>(makeShared<T>()));
        return 0;
    });
}

template <class C> SQInteger constructHandle(HSQUIRRELVM v) {
    return Sqrat::ErrorGuard::run(v, [v]() -> SQInteger {
        checkConstructing<C>(v);
        Sqrat::InstanceHolder::attach(v, 1, std::make_unique<HandleHolder<C>>());
        return 0;
    });
}

// A private font cache would hold fonts no painter ever reads, so constructing one hands out the
// process-wide cache, as getInstance does.
SQInteger constructFontCache(HSQUIRRELVM v) {
    return Sqrat::ErrorGuard::run(v, [v]() -> SQInteger {
        checkConstructing<FontCache>(v);
        Sqrat::InstanceHolder::attach(
            v, 1,
            std::make_unique<Sqrat::SharedHolder<std::shared_ptr<FontCache>>>(FontCache::getInstance()));
        return 0;
    });
}

// Installs `constructor` as the class's only (argument-free) script constructor.
template <class C, class A> void setConstructor(Sqrat::Class<C, A>& cls, SQFUNCTION constructor) {
    HSQUIRRELVM v = cls.GetVM();
    const SQInteger top = sq_gettop(v);
    sq_pushobject(v, cls.GetObject());
    Sqrat::NativeCall::pushOverloadTable(v, -1, "constructor");
    sq_pushinteger(v, 0);
    sq_newclosure(v, constructor, 0);
    sq_setparamscheck(v, 1, nullptr);
    sq_rawset(v, -3);
    sq_settop(v, top);
}

// "pixels": the pixel memory as a user pointer, null for a bitmap without pixels.
SQInteger bitmapPixels(HSQUIRRELVM v) {
    return Sqrat::ErrorGuard::run(v, [v]() -> SQInteger {
        auto* bitmap =
            static_cast<Bitmap*>(Sqrat::InstanceHolder::objectAs(v, 1, Sqrat::ClassType<Bitmap>::tag()));
        if (bitmap == nullptr)
            throw Sqrat::Exception(Sqrat::ArgumentError::kNotStatic);
        void* pixels = bitmap->pixels();
        if (pixels == nullptr)
            sq_pushnull(v);
        else
            sq_pushuserpointer(v, pixels);
        return 1;
    });
}

// Sizes arrive as signed script integers; below 1 nothing is read (a negative size would otherwise
// become a huge unsigned one).
bool validSize(SQInteger size) noexcept {
    return size >= 1;
}

} // namespace
} // namespace drawing_script_api

void DrawingScriptApi::bindRect(HSQUIRRELVM vm) {
    Sqrat::Class<Rect> cls(vm, "Rect");
    cls.StaticFunc("create", &Rect::create)
        .Var("x", &Rect::x)
        .Var("y", &Rect::y)
        .Var("width", &Rect::width)
        .Var("height", &Rect::height)
        .Func("x2", &Rect::x2)
        .Func("y2", &Rect::y2)
        .Overload("contains", [](const Rect& r, float x, float y) { return r.contains(x, y); })
        .Overload("contains",
                  [](const Rect& r, float x, float y, float w, float h) { return r.contains(x, y, w, h); })
        .Func("copy", &Rect::copy)
        .Func("intersects", &Rect::intersects)
        .Func("move", &Rect::move)
        .Func("moved", &Rect::moved)
        .Func("scale", &Rect::scale)
        .Func("scaled", &Rect::scaled)
        .Func("removeFromLeft", &Rect::removeFromLeft)
        .Func("removeFromRight", &Rect::removeFromRight)
        .Func("removeFromTop", &Rect::removeFromTop)
        .Func("removeFromBottom", &Rect::removeFromBottom)
        .Func("getUnion", &Rect::getUnion)
        .Func("expanded", &Rect::expanded)
        .Func("reduced", &Rect::reduced);
    Sqrat::RootTable(vm).Bind("Rect", cls);
}

void DrawingScriptApi::bindBitmap(HSQUIRRELVM vm) {
    using drawing::AlphaType;
    using drawing::ColorType;
    constexpr int kArgb = static_cast<int>(ColorType::RGBA8888);
    constexpr int kPremul = static_cast<int>(AlphaType::Premul);
    Sqrat::Class<Bitmap, Sqrat::NoConstructor<Bitmap>> cls(vm, "Bitmap");
    drawing_script_api::setConstructor(cls, &drawing_script_api::constructShared<Bitmap>);
    cls.SetStaticValue("ColorType_Unknown", static_cast<int>(ColorType::Unknown))
        .SetStaticValue("ColorType_Alpha8", static_cast<int>(ColorType::Alpha8))
        .SetStaticValue("ColorType_ARGB32", kArgb)
        .SetStaticValue("AlphaType_Unknown", static_cast<int>(AlphaType::Unknown))
        .SetStaticValue("AlphaType_Opaque", static_cast<int>(AlphaType::Opaque))
        .SetStaticValue("AlphaType_Premul", kPremul)
        .SetStaticValue("AlphaType_Unpremul", static_cast<int>(AlphaType::Unpremul));
    cls.Overload("init", [](Bitmap& b, int w, int h, int colorType, int alphaType,
                            float scale) { return b.init(w, h, colorType, alphaType, scale); })
        .Overload("init", [](Bitmap& b, int w, int h, int colorType,
                             int alphaType) { return b.init(w, h, colorType, alphaType, 1.0f); })
        .Overload("init", [](Bitmap& b, int w, int h,
                             int colorType) { return b.init(w, h, colorType, kPremul, 1.0f); })
        .Overload("init", [](Bitmap& b, int w, int h) { return b.init(w, h, kArgb, kPremul, 1.0f); })
        .Overload("initFromFile",
                  [](Bitmap& b, const char* path, float scale) { return b.initFromFile(path, scale); })
        .Overload("initFromFile", [](Bitmap& b, const char* path) { return b.initFromFile(path, 1.0f); })
        .Overload("initFromData",
                  [](Bitmap& b, const void* data, SQInteger size, float scale) {
                      return drawing_script_api::validSize(size) && b.initFromData(data, size, scale);
                  })
        .Overload("initFromData", [](Bitmap& b, const void* data, SQInteger size) {
            return drawing_script_api::validSize(size) && b.initFromData(data, size, 1.0f);
        });
    cls.Func("saveToFile", [](const Bitmap& b, const char* path) { return b.saveToFile(path); })
        .Func("fillColor", &Bitmap::fillColor)
        .SquirrelFunc("pixels", &drawing_script_api::bitmapPixels, 1);
    cls.Func("width", &Bitmap::width)
        .Func("height", &Bitmap::height)
        .Func("colorType", &Bitmap::colorType)
        .Func("alphaType", &Bitmap::alphaType)
        .Func("bytesPerPixel", &Bitmap::bytesPerPixel)
        .Func("rowBytes", &Bitmap::rowBytes)
        .Func("color", &Bitmap::color)
        .Func("scale", &Bitmap::scale);
    Sqrat::RootTable(vm).Bind("Bitmap", cls);
}

void DrawingScriptApi::bindSVG(HSQUIRRELVM vm) {
    Sqrat::Class<SVG, Sqrat::NoConstructor<SVG>> cls(vm, "SVG");
    drawing_script_api::setConstructor(cls, &drawing_script_api::constructShared<SVG>);
    cls.Overload("initFromFile",
                 [](SVG& s, const char* path, float scale) { return s.initFromFile(path, scale); })
        .Overload("initFromFile", [](SVG& s, const char* path) { return s.initFromFile(path, 1.0f); })
        .Overload("initFromData",
                  [](SVG& s, const void* data, SQInteger size, float scale) {
                      return drawing_script_api::validSize(size) && s.initFromData(data, size, scale);
                  })
        .Overload("initFromData",
                  [](SVG& s, const void* data, SQInteger size) {
                      return drawing_script_api::validSize(size) && s.initFromData(data, size, 1.0f);
                  })
        .Overload("initFromString",
                  [](SVG& s, const char* text, float scale) { return s.initFromString(text, scale); })
        .Overload("initFromString", [](SVG& s, const char* text) { return s.initFromString(text, 1.0f); })
        .Func("width", &SVG::width)
        .Func("height", &SVG::height);
    Sqrat::RootTable(vm).Bind("SVG", cls);
}

void DrawingScriptApi::bindShader(HSQUIRRELVM vm) {
    using drawing::TileMode;
    constexpr auto kClamp = static_cast<std::int32_t>(TileMode::Clamp);
    Sqrat::Class<Shader> cls(vm, "Shader");
    cls.SetStaticValue("TILEMODE_Clamp", static_cast<int>(TileMode::Clamp))
        .SetStaticValue("TILEMODE_Repeat", static_cast<int>(TileMode::Repeat))
        .SetStaticValue("TILEMODE_Mirror", static_cast<int>(TileMode::Mirror));
    cls.Func("addColor", &Shader::addColor)
        .Func("reset", &Shader::reset)
        .Overload("createLinear", [](Shader& s, float x0, float y0, float x1, float y1,
                                     std::int32_t tileMode) { s.createLinear(x0, y0, x1, y1, tileMode); })
        .Overload("createLinear", [](Shader& s, float x0, float y0, float x1,
                                     float y1) { s.createLinear(x0, y0, x1, y1, kClamp); })
        .Overload("createRadial", [](Shader& s, float cx, float cy, float r,
                                     std::int32_t tileMode) { s.createRadial(cx, cy, r, tileMode); })
        .Overload("createRadial",
                  [](Shader& s, float cx, float cy, float r) { s.createRadial(cx, cy, r, kClamp); })
        .Overload("createTwoPointConical",
                  [](Shader& s, float x0, float y0, float r0, float x1, float y1, float r1,
                     std::int32_t tileMode) { s.createTwoPointConical(x0, y0, r0, x1, y1, r1, tileMode); })
        .Overload("createTwoPointConical",
                  [](Shader& s, float x0, float y0, float r0, float x1, float y1, float r1) {
                      s.createTwoPointConical(x0, y0, r0, x1, y1, r1, kClamp);
                  })
        .Func("createSweep", &Shader::createSweep);
    Sqrat::RootTable(vm).Bind("Shader", cls);
}

void DrawingScriptApi::bindFontCache(HSQUIRRELVM vm) {
    Sqrat::Class<FontCache, Sqrat::NoConstructor<FontCache>> cls(vm, "FontCache");
    drawing_script_api::setConstructor(cls, &drawing_script_api::constructFontCache);
    cls.StaticFunc("getInstance", &FontCache::getInstance)
        .Func("contains", [](const FontCache& c, const char* name) { return c.contains(name); })
        .Func("add", [](FontCache& c, const char* name, const void* data, SQInteger size) {
            return drawing_script_api::validSize(size) && c.add(name, data, static_cast<std::uint32_t>(size));
        });
    Sqrat::RootTable(vm).Bind("FontCache", cls);
}

void DrawingScriptApi::bindBitmapCache(HSQUIRRELVM vm) {
    Sqrat::Class<BitmapCache, Sqrat::NoConstructor<BitmapCache>> cls(vm, "BitmapCache");
    drawing_script_api::setConstructor(cls, &drawing_script_api::constructHandle<BitmapCache>);
    // "get" holds the entry itself, so the instance outlives a removal or replacement.
    cls.StaticFunc("add", [](const char* name, const Bitmap& bitmap) { BitmapCache::add(name, bitmap); })
        .StaticFunc("remove", [](const char* name) { return BitmapCache::remove(name); })
        .StaticFunc("contains", [](const char* name) { return BitmapCache::contains(name); })
        .StaticFunc("get", [](const char* name) { return BitmapCache::getShared(name); });
    Sqrat::RootTable(vm).Bind("BitmapCache", cls);
}

void DrawingScriptApi::bindSVGCache(HSQUIRRELVM vm) {
    Sqrat::Class<SVGCache, Sqrat::NoConstructor<SVGCache>> cls(vm, "SVGCache");
    drawing_script_api::setConstructor(cls, &drawing_script_api::constructHandle<SVGCache>);
    cls.StaticFunc("add", [](const char* name, const SVG& document) { SVGCache::add(name, document); })
        .StaticFunc("remove", [](const char* name) { return SVGCache::remove(name); })
        .StaticFunc("contains", [](const char* name) { return SVGCache::contains(name); })
        .StaticFunc("get", [](const char* name) { return SVGCache::getShared(name); });
    Sqrat::RootTable(vm).Bind("SVGCache", cls);
}

void DrawingScriptApi::bindRegion(HSQUIRRELVM vm) {
    using drawing::RegionOp;
    Sqrat::Class<Region> cls(vm, "Region");
    cls.SetStaticValue("OP_Difference", static_cast<int>(RegionOp::Difference))
        .SetStaticValue("OP_Intersect", static_cast<int>(RegionOp::Intersect))
        .SetStaticValue("OP_Union", static_cast<int>(RegionOp::Union))
        .SetStaticValue("OP_Xor", static_cast<int>(RegionOp::Xor))
        .SetStaticValue("OP_ReverseDifference", static_cast<int>(RegionOp::ReverseDifference))
        .SetStaticValue("OP_Replace", static_cast<int>(RegionOp::Replace));
    cls.Func("reset", &Region::reset)
        .Overload("op", [](Region& r, const Region& other, std::int32_t op) { r.op(other, op); })
        .Overload("op", [](Region& r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::int32_t op) { r.op(x, y, w, h, op); })
        .Func("addRect", &Region::addRect)
        .Func("addRegion", &Region::addRegion)
        .Func("translate", &Region::translate)
        .Func("intersects", &Region::intersects)
        .Func("contains", &Region::contains)
        .Func("boundsX", &Region::boundsX)
        .Func("boundsY", &Region::boundsY)
        .Func("boundsWidth", &Region::boundsWidth)
        .Func("boundsHeight", &Region::boundsHeight);
    Sqrat::RootTable(vm).Bind("Region", cls);
}

void DrawingScriptApi::bindFontMetrics(HSQUIRRELVM vm) {
    Sqrat::Class<FontMetrics> cls(vm, "FontMetrics");
    cls.Var("top", &FontMetrics::top)
        .Var("ascent", &FontMetrics::ascent)
        .Var("descent", &FontMetrics::descent)
        .Var("bottom", &FontMetrics::bottom)
        .Var("leading", &FontMetrics::leading)
        .Var("avgCharWidth", &FontMetrics::avgCharWidth)
        .Var("maxCharWidth", &FontMetrics::maxCharWidth)
        .Var("xMin", &FontMetrics::xMin)
        .Var("xMax", &FontMetrics::xMax)
        .Var("xHeight", &FontMetrics::xHeight)
        .Func("height", &FontMetrics::height);
    Sqrat::RootTable(vm).Bind("FontMetrics", cls);
}

void DrawingScriptApi::pushBitmap(HSQUIRRELVM vm, const SharedPtr<Bitmap>& bitmap) {
    Sqrat::Var<SharedPtr<Bitmap>>::push(vm, bitmap);
}

} // namespace Toolkit
