#pragma once

#include <QMargins>
#include <QRect>

#include <optional>
#include <vector>

namespace tandemo::wayland {

// Where a compositor-placed panel goes, said the way the layer-shell protocol
// says it: the edges of its output it is anchored to and its distance from
// each of them. On an axis with neither edge anchored it is centred.
struct Anchoring {
    bool top = false;
    bool bottom = false;
    bool left = false;
    bool right = false;
    // Only the anchored edges' distances count; the others are 0.
    QMargins margins;

    bool operator==(const Anchoring&) const = default;
};

// The anchoring that keeps `panel` where it is inside `area` (the visible part
// of its screen), whichever output the compositor puts it on: to the nearer of
// the top and bottom edges at its distance from it, horizontally centred when
// it is centred (to a pixel), else to the nearer side.
Anchoring anchoringWithin(const QRect& area, const QRect& panel);

// Of `areas`, the one holding the centre of `panel`, else the one it overlaps
// most, else the first; nothing when there are none.
std::optional<QRect> areaOf(const QRect& panel, const std::vector<QRect>& areas);

} // namespace tandemo::wayland
