// Picks primitives out of a recording surface, for the layout tests of the charts.
#pragma once

#include <vector>

#include "render/recording_surface.h"

namespace zorvane::test {

/// The lines drawn with `pen`, in drawing order.
inline std::vector<Primitive> LinesIn(const RecordingSurface& s, const Pen& pen) {
    std::vector<Primitive> out;
    for (const Primitive& p : s.Of(Primitive::Kind::Line)) {
        if (p.pen == pen) {
            out.push_back(p);
        }
    }
    return out;
}

/// The texts written in `font`, in drawing order.
inline std::vector<Primitive> TextsIn(const RecordingSurface& s, const Font& font) {
    std::vector<Primitive> out;
    for (const Primitive& p : s.Of(Primitive::Kind::Text)) {
        if (p.font == font) {
            out.push_back(p);
        }
    }
    return out;
}

} // namespace zorvane::test
