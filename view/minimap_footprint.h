// The camera's footprint on the minimap: where the rays through the
// screen's corners meet the ground, turned into the minimap's coordinates
// by the caller and clipped to its rectangle, as a convex polygon (points
// and triangle indices). Small 2D geometry helpers go with it.
#pragma once

#include <cstdint>
#include <vector>

struct CMapPoint {
  float x = 0, y = 0;
};

struct CMapRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// The footprint of the main camera; toView turns a ground point in cells
// into view coordinates. Empty outputs without a world, with the camera's
// ground point off the map, or when a corner never meets the ground.
void MinimapCameraFootprint(const CMapRect& rect, void (*toView)(float cellX, float cellY, float out[2]),
                            std::vector<CMapPoint>* points, std::vector<uint16_t>* indices);
// Clips a quadrangle to the rectangle; the number of points.
int32_t MinimapClipQuad(const CMapRect& rect, const CMapPoint quad[4], std::vector<CMapPoint>* points,
                        std::vector<uint16_t>* indices);

bool PointInTriangle(const CMapPoint& a, const CMapPoint& b, const CMapPoint& c, const CMapPoint& p);
bool PointInQuad(const CMapPoint& q0, const CMapPoint& q1, const CMapPoint& q2, const CMapPoint& q3,
                 const CMapPoint& p);
// Slope and intercept of the line; 1 (slope the largest float, intercept
// 0) for a vertical one.
int32_t LineFromPoints(const CMapPoint& a, const CMapPoint& b, float* slope, float* intercept);
// Where the segment a-b (its line given) crosses the axis-parallel edge
// (x1, y1)-(x2, y2); false when it does not.
bool SegmentRectCrossing(const CMapPoint& a, const CMapPoint& b, float slope, float intercept, int32_t vertical,
                         float x1, float y1, float x2, float y2, float* outX, float* outY);
