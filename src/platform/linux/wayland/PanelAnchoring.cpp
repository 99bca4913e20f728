/*
 * Works out the layer-shell anchoring that keeps a panel where it is within its screen area, and
 * picks the area a panel belongs to.
 */
#include "PanelAnchoring.h"

#include <cstdlib>

namespace tandemo::wayland {

Anchoring anchoringWithin(const QRect& area, const QRect& panel) {
    Anchoring anchoring;
    // QRect's right() and bottom() are the last pixel inside; the gaps count
    // the pixels between the panel and the edge.
    const int gapAbove = panel.y() - area.y();
    const int gapBelow = (area.y() + area.height()) - (panel.y() + panel.height());
    // Example: an area at y 0, 1080 high, and a panel at y 1000, 40 high, give gapAbove 1000 and
    // gapBelow 40, so the panel is anchored to the bottom with a margin of 40; a tie goes to the
    // top.
    if (gapAbove <= gapBelow) {
        anchoring.top = true;
        anchoring.margins.setTop(gapAbove);
    } else {
        anchoring.bottom = true;
        anchoring.margins.setBottom(gapBelow);
    }
    const int gapLeft = panel.x() - area.x();
    const int gapRight = (area.x() + area.width()) - (panel.x() + panel.width());
    // Gaps of 10 and 11 count as centred: neither side is anchored, so the compositor centres the
    // panel.
    if (std::abs(gapLeft - gapRight) <= 1) return anchoring;
    if (gapLeft < gapRight) {
        anchoring.left = true;
        anchoring.margins.setLeft(gapLeft);
    } else {
        anchoring.right = true;
        anchoring.margins.setRight(gapRight);
    }
    return anchoring;
}

std::optional<QRect> areaOf(const QRect& panel, const std::vector<QRect>& areas) {
    if (areas.empty()) return std::nullopt;
    const QPoint centre = panel.center();
    for (const QRect& area : areas)
        if (area.contains(centre)) return area;
    // No area holds the centre: the largest overlap wins, the earlier area on a tie, and the first
    // area when nothing overlaps.
    const QRect* best = &areas.front();
    qint64 bestOverlap = 0;
    for (const QRect& area : areas) {
        const QRect overlap = area.intersected(panel);
        // qint64 keeps the product of a large width and height from overflowing int; an empty
        // intersection gives 0.
        const qint64 size = qint64(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = &area;
        }
    }
    return *best;
}

} // namespace tandemo::wayland
