#pragma once
// The blend modes of the original 2-D library in double precision, written straight from the
// W3C compositing formulas (premultiplied R, G, B, A in 0..1, real channel order), as the oracle
// for drawing tests. Mode numbers 0..28 are the library's.

namespace halvo::test {

struct Rgba {
    double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
};

class BlendReference {
  public:
    static Rgba blend(int mode, const Rgba& src, const Rgba& dst);
    // What a pixel covered to this fraction shows: dst + (blend - dst) * coverage.
    static Rgba blendWithCoverage(int mode, const Rgba& src, const Rgba& dst, double coverage);
    static const char* name(int mode);
};

} // namespace halvo::test
