#include "SqratHarness.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootTable.h"
#include "script/sqrat/SharedPtrTraits.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace Sqrat::test::shared_ptr_traits_test {
namespace {

// An intrusively counted object and its pointer, standing in for the host's own shared pointer.
struct Picture {
    static inline int live = 0;
    int count = 0;
    int width = 0;
    explicit Picture(int w) : width(w) { ++live; }
    ~Picture() { --live; }
    int getWidth() const { return width; }
};

class PicturePtr {
  public:
    PicturePtr() = default;
    explicit PicturePtr(Picture* p) : p_(p) {
        if (p_ != nullptr)
            ++p_->count;
    }
    PicturePtr(const PicturePtr& other) : PicturePtr(other.p_) {}
    PicturePtr& operator=(PicturePtr other) {
        std::swap(p_, other.p_);
        return *this;
    }
    ~PicturePtr() {
        if (p_ != nullptr && --p_->count == 0)
            delete p_;
    }
    Picture* get() const { return p_; }

  private:
    Picture* p_ = nullptr;
};

} // namespace
} // namespace Sqrat::test::shared_ptr_traits_test

namespace Sqrat {

template <> struct SharedPtrTraits<test::shared_ptr_traits_test::PicturePtr> {
    using Ptr = test::shared_ptr_traits_test::PicturePtr;
    using element_type = test::shared_ptr_traits_test::Picture;
    static element_type* get(const Ptr& p) noexcept { return p.get(); }
    static std::shared_ptr<void> owner(const Ptr& p) {
        return std::shared_ptr<void>(p.get(), [keep = p](void*) {});
    }
    // The count lives in the object, so any instance whose object is counted can hand it back.
    static Ptr fromObject(element_type* object, const std::shared_ptr<void>& owner) {
        return owner ? Ptr(object) : Ptr();
    }
};

} // namespace Sqrat

namespace Sqrat::test::shared_ptr_traits_test {
namespace {

TEST(SharedPtrTraitsTest, AHostPointerTypeHoldsAndSharesThroughTheHook) {
    Picture::live = 0;
    PicturePtr kept;
    {
        SqratHarness h;
        HSQUIRRELVM v = h.vm();
        Class<Picture, NoConstructor<Picture>> picture(v, "Picture");
        picture.Func("getWidth", &Picture::getWidth);
        PicturePtr made(new Picture(64));
        RootTable(v)
            .Bind("Picture", picture)
            .SetValue("picture", made)
            .Func("load", [](int w) { return PicturePtr(new Picture(w)); })
            .Func("keep", [&kept](PicturePtr p) { kept = p; })
            .Func("count", [](const PicturePtr& p) { return p.get()->count; });
        EXPECT_EQ(made.get()->count, 2);
        EXPECT_EQ(h.errorOf("::copy := clone picture;"), "");
        EXPECT_EQ(made.get()->count, 3);
        EXPECT_EQ(h.eval<int>("copy.getWidth()"), 64);
        // Three holders and the converted argument.
        EXPECT_EQ(h.eval<int>("count(picture)"), 4);
        EXPECT_EQ(h.errorOf("keep(load(32));"), "");
        ASSERT_NE(kept.get(), nullptr);
        EXPECT_EQ(kept.get()->width, 32);
        EXPECT_EQ(h.errorOf("::copy := null;"), "");
        EXPECT_EQ(made.get()->count, 2);
        EXPECT_EQ(h.errorOf("keep(null);"), "");
        EXPECT_EQ(kept.get(), nullptr);
        EXPECT_EQ(Picture::live, 1);
    }
    EXPECT_EQ(Picture::live, 0);
}

TEST(SharedPtrTraitsTest, ObjectsTheScriptOwnsAreNotHandedOutAsShared) {
    SqratHarness h;
    HSQUIRRELVM v = h.vm();
    struct Plain {
        int n = 0;
    };
    Class<Plain> plain(v, "Plain");
    RootTable(v).Bind("Plain", plain).Func("share", [](std::shared_ptr<Plain> p) { return p != nullptr; });
    EXPECT_EQ(h.errorOf("share(Plain());"),
              "parameter 1 has an invalid type 'instance' ; expected: 'shared Plain'");
    EXPECT_TRUE(h.eval<bool>("share(null) == false"));
}

} // namespace
} // namespace Sqrat::test::shared_ptr_traits_test
