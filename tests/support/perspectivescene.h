#pragma once

// Scenes of known truth for the perspective model: a flat rectangle (or parallelogram) of
// known size, placed in front of a pinhole camera and projected onto the photo, written
// independently of the solver so that the solver's answers can be checked against it.

#include "core/measurement.h"

#include <array>
#include <cmath>
#include <numbers>

namespace testsupport {

struct PerspectiveScene {
    double widthCm = 100;
    double heightCm = 70;
    double distance = 3;        // metres from the camera to the target's centre
    double offRightDeg = 0;     // direction of the centre off the optical axis: right,
    double offDownDeg = 0;      // and down
    // The target's tilt (top away) and turn (right side away) against a level camera that
    // looks straight ahead: its normal, away from that camera, is (-tan h, tan v, 1).
    double vAngleDeg = 0;
    double hAngleDeg = 0;
    // The camera on a pan-tilt head: panned right by yaw, then pitched up by pitch, as an
    // inclinometer on it reads. A vertical wall then has v = h = 0.
    double cameraPitchDeg = 0;
    double cameraYawDeg = 0;
    double rollDeg = 0;         // turned within its own plane, clockwise as seen
    double skewDeg = 0;         // angle at corner 0 minus 90 (0: a rectangle)
    int imageWidth = 6000;
    int imageHeight = 4000;
    double kValue = 0.0002;     // a 6000-pixel photo then spans about 62 degrees
};

namespace scenemath {

struct V3 {
    double x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 unit(V3 a) { return (1.0 / std::sqrt(dot(a, a))) * a; }
inline double rad(double deg) { return deg * std::numbers::pi / 180.0; }

}  // namespace scenemath

// The four corners in metres, camera coordinates (x right, y down, z forward), 0 top-left,
// clockwise as seen.
inline std::array<scenemath::V3, 4> sceneCorners(const PerspectiveScene& s)
{
    using namespace scenemath;
    // The world is the level camera's frame: X right, Y down, Z ahead. The camera's own axes
    // in it, after the pan and then the tilt.
    const double yaw = rad(s.cameraYawDeg);
    const double pitch = rad(s.cameraPitchDeg);
    const V3 cz{std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    const V3 cx{std::cos(yaw), 0, -std::sin(yaw)};
    const V3 cy = cross(cz, cx);
    const auto toWorld = [&](V3 p) { return p.x * cx + p.y * cy + p.z * cz; };
    const auto toCamera = [&](V3 p) { return V3{dot(p, cx), dot(p, cy), dot(p, cz)}; };

    const V3 centre = s.distance * unit(toWorld({std::tan(rad(s.offRightDeg)), std::tan(rad(s.offDownDeg)), 1}));
    const V3 m = unit({-std::tan(rad(s.hAngleDeg)), std::tan(rad(s.vAngleDeg)), 1});
    const V3 a0 = unit(V3{1, 0, 0} - m.x * m);  // the target's "right", level
    const V3 b0 = cross(m, a0);                 // its "down"
    const double r = rad(s.rollDeg);
    const V3 a = std::cos(r) * a0 + std::sin(r) * b0;
    const V3 b = -std::sin(r) * a0 + std::cos(r) * b0;
    const double k = rad(s.skewDeg);
    const V3 down = std::cos(k) * b - std::sin(k) * a;  // makes 90 + skew degrees with a
    const double w = s.widthCm / 100;
    const double h = s.heightCm / 100;
    const V3 p0 = centre - (w / 2) * a - (h / 2) * down;
    return {toCamera(p0), toCamera(p0 + w * a), toCamera(p0 + w * a + h * down), toCamera(p0 + h * down)};
}

// Where the corners land in the photo.
inline std::array<MarkPoint, 4> sceneMarks(const PerspectiveScene& s)
{
    std::array<MarkPoint, 4> marks;
    const auto corners = sceneCorners(s);
    for (std::size_t i = 0; i < 4; ++i)
        marks[i] = {s.imageWidth / 2.0 + corners[i].x / (corners[i].z * s.kValue),
                    s.imageHeight / 2.0 + corners[i].y / (corners[i].z * s.kValue)};
    return marks;
}

}  // namespace testsupport
