/*
 * Compares the path that addArcToPoint() leaves in a cairo context with the same arc worked out by
 * trigonometry. Each parameterised corner gives a start point, a corner, a target point and a
 * radius; the test derives the tangent points and the centre, then checks the end point and the
 * flattened path against them. Points in one line and a zero radius stand in a test of their own,
 * as the formulas do not cover them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/CairoHandles.h"
#include "graphics/GraphicsContext.h"

namespace {

using graphics::GraphicsContext;

struct Corner {
    const char* name;
    double x0, y0, x1, y1, x2, y2, radius;
};

class ArcToPoint : public ::testing::TestWithParam<Corner> {};

// The tangent-point construction: the arc touches both edges at distance
// r / tan(theta / 2) from the corner, around a centre on the bisector.
TEST_P(ArcToPoint, agreesWithTheTangentPointConstruction) {
    const Corner& c = GetParam();
    // The small surface is no limit: only the path is examined, and cairo does not cut a path to
    // its surface.
    graphics::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10));
    graphics::CairoPtr cr(cairo_create(surface.get()));
    GraphicsContext context(cr.get());
    context.beginPath();
    context.moveToPoint(c.x0, c.y0);
    context.addArcToPoint(c.x1, c.y1, c.x2, c.y2, c.radius);

    const double ax = c.x0 - c.x1, ay = c.y0 - c.y1, bx = c.x2 - c.x1, by = c.y2 - c.y1;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const double theta = std::acos((ax * bx + ay * by) / (la * lb));
    // For capsuleTopRight the angle is 90 degrees, so d is 11 / tan(45°) = 11: the arc runs from
    // (89, 0) to (100, 11) around (89, 11).
    const double d = c.radius / std::tan(theta / 2);
    const double t1x = c.x1 + ax / la * d, t1y = c.y1 + ay / la * d;
    const double t2x = c.x1 + bx / lb * d, t2y = c.y1 + by / lb * d;
    // The two unit vectors add up to the bisector. With the edges in one straight line they
    // cancel, and the division by bisL below would have no meaning.
    const double bisX = ax / la + bx / lb, bisY = ay / la + by / lb, bisL = std::hypot(bisX, bisY);
    const double h = c.radius / std::sin(theta / 2);
    const double cx = c.x1 + bisX / bisL * h, cy = c.y1 + bisY / bisL * h;

    double endX = 0, endY = 0;
    cairo_get_current_point(cr.get(), &endX, &endY);
    EXPECT_NEAR(endX, t2x, 0.01);
    EXPECT_NEAR(endY, t2y, 0.01);

    // Flattening leaves only moves and lines, so each element has one point, right after its
    // header.
    cairo_path_t* path = cairo_copy_path_flat(cr.get());
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length)
        points.emplace_back(path->data[i + 1].point.x, path->data[i + 1].point.y);
    // A straight segment reaches the first tangent point (or the path
    // starts there); from there on every point lies on the circle, on the
    // short way round.
    std::size_t tangent = points.size();
    for (std::size_t i = 0; i < points.size() && tangent == points.size(); ++i)
        if (std::hypot(points[i].first - t1x, points[i].second - t1y) < 0.01)
            tangent = i;
    ASSERT_LT(tangent, points.size()) << "the path passes the first tangent point";
    // Index 0 when the path starts on the tangent point, as in capsuleTopLeft, and 1 when a
    // straight segment leads there.
    EXPECT_LE(tangent, 1u);
    for (std::size_t i = tangent; i < points.size(); ++i) {
        const auto [px, py] = points[i];
        EXPECT_NEAR(std::hypot(px - cx, py - cy), c.radius, 0.05) << c.name;
        // Being on the circle is not enough, as the long way round is on it too. In capsuleTopLeft
        // the short arc stays within 11 of the corner and h is about 15.6, while the long way
        // would reach about 26.6.
        EXPECT_LE(std::hypot(px - c.x1, py - c.y1), h) << "bulges towards the corner";
    }
    cairo_path_destroy(path);
}

INSTANTIATE_TEST_SUITE_P(Corners,
                         ArcToPoint,
                         ::testing::Values(Corner{"capsuleTopLeft", 0, 11, 0, 0, 50, 0, 11},
                                           Corner{"capsuleTopRight", 50, 0, 100, 0, 100, 11, 11},
                                           Corner{"capsuleBottomRight", 100, 11, 100, 22, 50, 22,
                                                  11},
                                           Corner{"acute", 0, 0, 40, 0, 20, 30, 5},
                                           Corner{"obtuse", 0, 20, 30, 20, 60, 0, 8},
                                           Corner{"turningLeft", 0, 0, 0, 40, 40, 40, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line ends at the corner, the first of the two points given, and not at the second: (10, 0)
// and not (20, 0) in the first call.
TEST(ArcToPointDegenerate, collinearPointsOrNoRadiusGiveALineToTheCorner) {
    graphics::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10));
    graphics::CairoPtr cr(cairo_create(surface.get()));
    GraphicsContext context(cr.get());
    context.moveToPoint(0, 0);
    context.addArcToPoint(10, 0, 20, 0, 5);
    double x = 0, y = 0;
    cairo_get_current_point(cr.get(), &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 0);
    // Starts from (10, 0), where the call before ended, and turns a real corner, so the zero
    // radius alone makes this a plain line.
    context.addArcToPoint(10, 10, 0, 10, 0);
    cairo_get_current_point(cr.get(), &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    // A cairo context keeps its first error, so one look at the end covers both calls.
    EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
}

}  // namespace
