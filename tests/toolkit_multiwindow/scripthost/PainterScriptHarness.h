#pragma once

// An engine with the drawing classes and "Painter" bound as the editor binds them, the two root
// natives a script uses to hand embedded bytes to the font cache, and readers for the C++ objects
// behind script values.

#include "script/sqrat/ClassType.h"
#include "script/sqrat/InstanceHolder.h"
#include "tests/toolkit_multiwindow/scripthost/DrawingScriptApiHarness.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"
#include "toolkit_multiwindow/scripthost/DrawingScriptApi.h"
#include "toolkit_multiwindow/scripthost/PainterScriptApi.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit::test {

inline constexpr const char* kPainterTestFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Registers a DejaVu face under its file name; false when fonts-dejavu-core is missing.
inline bool registerPainterTestFont(const std::string& file) {
    auto cache = FontCache::getInstance();
    if (cache->contains(file.c_str()))
        return true;
    std::ifstream in(kPainterTestFontFolder + file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !bytes.empty() && cache->add(file.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

class PainterScriptHarness : public DrawingScriptApiHarness {
  public:
    PainterScriptHarness() : DrawingScriptApiHarness(WithStdLibs{}) {
        PainterScriptApi::bindPainter(vm());
        addRootNative("userDataPointer", &userDataPointer);
        addRootNative("userDataSize", &userDataSize);
    }

    // The object of class C behind the root slot `name`, or null.
    template <class C> C* rootObject(const char* name) {
        HSQUIRRELVM v = vm();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        C* object = nullptr;
        if (SQ_SUCCEEDED(sq_get(v, -2)))
            object = static_cast<C*>(Sqrat::InstanceHolder::objectAs(v, -1, Sqrat::ClassType<C>::tag()));
        sq_settop(v, top);
        return object;
    }

    // Places `bitmap` in the root table as a "Bitmap" instance holding a strong reference.
    void setRootBitmap(const char* name, const SharedPtr<Bitmap>& bitmap) {
        HSQUIRRELVM v = vm();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        DrawingScriptApi::pushBitmap(v, bitmap);
        sq_newslot(v, -3, SQFalse);
        sq_settop(v, top);
    }

  private:
    void addRootNative(const char* name, SQFUNCTION f) {
        HSQUIRRELVM v = vm();
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_newclosure(v, f, 0);
        sq_setparamscheck(v, 2, nullptr);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    static SQInteger userDataPointer(HSQUIRRELVM v) {
        SQUserPointer p = nullptr;
        if (SQ_FAILED(sq_getuserdata(v, 2, &p, nullptr)))
            return sq_throwerror(v, "userdata expected");
        sq_pushuserpointer(v, p);
        return 1;
    }

    static SQInteger userDataSize(HSQUIRRELVM v) {
        SQUserPointer p = nullptr;
        if (SQ_FAILED(sq_getuserdata(v, 2, &p, nullptr)))
            return sq_throwerror(v, "userdata expected");
        sq_pushinteger(v, sq_getsize(v, 2));
        return 1;
    }
};

// A fresh bitmap of `width` by `height` pixels filled with `argb`, held by a counted pointer.
inline SharedPtr<Bitmap> makePainterTestBitmap(int width, int height, std::uint32_t argb,
                                               float scale = 1.0f) {
    SharedPtr<Bitmap> bitmap(new Bitmap());
    bitmap->init(width, height, 4, 2, scale);
    bitmap->fillColor(argb);
    return bitmap;
}

// The premultiplied bytes of a bitmap's pixels, row by row.
inline std::vector<std::uint8_t> painterTestBytes(const Bitmap& bitmap) {
    const auto* first = static_cast<const std::uint8_t*>(bitmap.pixels());
    if (first == nullptr)
        return {};
    return {first, first + static_cast<std::size_t>(bitmap.rowBytes()) * bitmap.pixelHeight()};
}

} // namespace Toolkit::test
