#include "core/perspective.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(Vec3 a) { return std::sqrt(dot(a, a)); }

constexpr double DegreesPerRadian = 57.29577951308232;

// The ray through one image pixel, z = 1, after the lens's distortion is undone.
bool pixelRay(const PerspectiveInput& in, const LensCorrection* lens, MarkPoint m, Vec3& ray)
{
    const bool ownPinhole = lens && lens->focalLength > 0;
    const double cx = ownPinhole ? lens->principalX : in.imageWidth / 2;
    const double cy = ownPinhole ? lens->principalY : in.imageHeight / 2;
    const double scale = ownPinhole ? 1.0 / lens->focalLength : in.kValue;
    if (lens && lens->undistort && !lens->undistort(m))
        return false;
    ray = {(m.x - cx) * scale, (m.y - cy) * scale, 1.0};
    return true;
}

// The four corners in metres, camera coordinates; false when the marks cannot be a
// rectangle in front of the camera.
bool solveCorners(const PerspectiveInput& in, const LensCorrection* lens, std::array<Vec3, 4>& corners)
{
    std::array<Vec3, 4> ray;
    for (std::size_t i = 0; i < 4; ++i)
        if (!pixelRay(in, lens, in.marks[i], ray[i]))
            return false;

    // With lambda0 = 1, P0 + P2 = P1 + P3 reads lambda1 r1 - lambda2 r2 + lambda3 r3 = r0;
    // Cramer's rule over the columns a, b, c.
    const Vec3 a = ray[1];
    const Vec3 b = -ray[2];
    const Vec3 c = ray[3];
    const double det = dot(a, cross(b, c));
    // Three rays in one plane (marks on one line, or coinciding) leave the depths undefined.
    if (!(std::fabs(det) > 1e-12 * norm(a) * norm(b) * norm(c)))
        return false;
    const double l1 = dot(ray[0], cross(b, c)) / det;
    const double l2 = dot(a, cross(ray[0], c)) / det;
    const double l3 = dot(a, cross(b, ray[0])) / det;
    // A corner behind the camera (a bow-tie, a dart, a crossed pair) is no rectangle.
    if (!(l1 > 0 && l2 > 0 && l3 > 0) || !std::isfinite(l1 + l2 + l3))
        return false;

    corners = {ray[0], l1 * ray[1], l2 * ray[2], l3 * ray[3]};
    const Vec3 centre = 0.5 * (corners[0] + corners[2]);
    const double s = in.distance / norm(centre);
    for (Vec3& p : corners)
        p = s * p;
    return true;
}

double widthCm(const std::array<Vec3, 4>& p) { return 100.0 * norm(p[1] - p[0]); }
double heightCm(const std::array<Vec3, 4>& p) { return 100.0 * norm(p[3] - p[0]); }

// Width and height for the marks with one coordinate moved by delta pixels.
bool shiftedSides(PerspectiveInput in, const LensCorrection* lens, std::size_t coordinate, double delta, double& width,
                  double& height)
{
    MarkPoint& mark = in.marks[coordinate / 2];
    (coordinate % 2 == 0 ? mark.x : mark.y) += delta;
    std::array<Vec3, 4> p;
    if (!solveCorners(in, lens, p))
        return false;
    width = widthCm(p);
    height = heightCm(p);
    return true;
}

// Half a pixel beyond the edge is still the edge pixel's own corner.
bool marksInsidePhoto(const PerspectiveInput& input)
{
    constexpr double Slack = 0.5;
    return std::all_of(input.marks.begin(), input.marks.end(), [&](const MarkPoint& m) {
        return m.x >= -Slack && m.x <= input.imageWidth + Slack && m.y >= -Slack && m.y <= input.imageHeight + Slack;
    });
}

PerspectiveResult solveGeometry(const PerspectiveInput& input, const LensCorrection* lens)
{
    PerspectiveResult result;
    // A lens with its own focal length needs no K.
    const bool focal = lens && lens->focalLength > 0 ? std::isfinite(lens->focalLength) : input.kValue > 0;
    if (!focal || !(input.distance > 0)) {
        result.status = PerspectiveStatus::InputsNotPositive;
        return result;
    }
    std::array<Vec3, 4> p;
    if (!solveCorners(input, lens, p)) {
        result.status = PerspectiveStatus::NotRectangle;
        return result;
    }
    result.status = PerspectiveStatus::Ok;
    // Twice the signed area of the marks' outline: positive when they run clockwise on screen
    // (y downwards), as the marks are numbered.
    double area = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const MarkPoint& a = input.marks[i];
        const MarkPoint& b = input.marks[(i + 1) % 4];
        area += a.x * b.y - b.x * a.y;
    }
    result.marksMirrored = area < 0;
    result.marksOutsidePhoto = !marksInsidePhoto(input);
    const Vec3 u = p[1] - p[0];
    const Vec3 v = p[3] - p[0];
    result.widthCm = 100.0 * norm(u);
    result.heightCm = 100.0 * norm(v);
    result.squarenessDeg = std::atan2(norm(cross(u, v)), dot(u, v)) * DegreesPerRadian - 90.0;

    // The plane's normal, away from the camera, in the camera's own axes: the angles an
    // inclinometer on the camera reads against the target's plane, wherever it sits in the photo.
    const Vec3 centre = 0.5 * (p[0] + p[2]);
    Vec3 m = cross(u, v);
    m = (1.0 / norm(m)) * m;
    if (dot(m, centre) < 0)
        m = -m;
    result.impliedVAngleDeg = std::atan2(m.y, m.z) * DegreesPerRadian;
    result.impliedHAngleDeg = std::atan2(-m.x, m.z) * DegreesPerRadian;
    return result;
}

PerspectiveResult solveWithError(const PerspectiveInput& input, const LensCorrection* lens)
{
    PerspectiveResult result = solveGeometry(input, lens);
    if (!result.ok())
        return result;

    // First-order propagation with a central-difference Jacobian. A hundredth of a pixel is
    // far inside the region where the sides are linear in the marks, and far above rounding.
    constexpr double Step = 0.01;
    double widthVariance = 0.0;
    double heightVariance = 0.0;
    for (std::size_t coordinate = 0; coordinate < 8; ++coordinate) {
        const double sigma = input.markPrecision[coordinate / 2];
        double wPlus = 0, hPlus = 0, wMinus = 0, hMinus = 0;
        if (!shiftedSides(input, lens, coordinate, Step, wPlus, hPlus)
            || !shiftedSides(input, lens, coordinate, -Step, wMinus, hMinus)) {
            setErrorUnknown(result, errorUnknownCause(input.marks));
            return result;
        }
        const double dw = (wPlus - wMinus) / (2 * Step);
        const double dh = (hPlus - hMinus) / (2 * Step);
        widthVariance += dw * dw * sigma * sigma;
        heightVariance += dh * dh * sigma * sigma;
    }
    result.widthErrorCm = 2.0 * std::sqrt(widthVariance);
    result.heightErrorCm = 2.0 * std::sqrt(heightVariance);
    if (!std::isfinite(result.widthErrorCm) || !std::isfinite(result.heightErrorCm)) {
        setErrorUnknown(result, ErrorUnknown::OutOfRange);
        return result;
    }

    // The second-order spread along each coordinate, from the sides one sigma either way.
    // Where it reaches half the first-order one, the propagated error cannot be trusted.
    double widthBend = 0.0;
    double heightBend = 0.0;
    for (std::size_t coordinate = 0; coordinate < 8 && !result.errorUnderstated; ++coordinate) {
        const double sigma = input.markPrecision[coordinate / 2];
        double wPlus = 0, hPlus = 0, wMinus = 0, hMinus = 0;
        if (!shiftedSides(input, lens, coordinate, sigma, wPlus, hPlus)
            || !shiftedSides(input, lens, coordinate, -sigma, wMinus, hMinus)) {
            result.errorUnderstated = true;
            break;
        }
        const double d2w = wPlus + wMinus - 2 * result.widthCm;
        const double d2h = hPlus + hMinus - 2 * result.heightCm;
        widthBend += 0.5 * d2w * d2w;  // Var of a quadratic term in a normal error of sigma
        heightBend += 0.5 * d2h * d2h;
    }
    if (widthBend > 0.25 * widthVariance || heightBend > 0.25 * heightVariance)
        result.errorUnderstated = true;
    return result;
}

}  // namespace

std::optional<std::array<CameraPoint, 4>> solveTargetCorners(const PerspectiveInput& input, const LensCorrection* lens)
{
    if (!solveGeometry(input, lens).ok())
        return std::nullopt;
    std::array<Vec3, 4> p;
    if (!solveCorners(input, lens, p))
        return std::nullopt;
    std::array<CameraPoint, 4> corners;
    for (std::size_t i = 0; i < 4; ++i)
        corners[i] = {p[i].x, p[i].y, p[i].z};
    return corners;
}

std::optional<CameraPoint> rayThroughPixel(const PerspectiveInput& input, const LensCorrection* lens, MarkPoint pixel)
{
    Vec3 ray;
    if (!pixelRay(input, lens, pixel, ray) || !std::isfinite(ray.x) || !std::isfinite(ray.y))
        return std::nullopt;
    return CameraPoint{ray.x, ray.y, ray.z};
}

ErrorUnknown errorUnknownCause(const std::array<MarkPoint, 4>& marks)
{
    // Closer than a few of the error's steps, two marks swap sides under it.
    constexpr double TooClosePx = 0.05;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i + 1; j < 4; ++j)
            if (!(std::hypot(marks[i].x - marks[j].x, marks[i].y - marks[j].y) >= TooClosePx))
                return ErrorUnknown::MarksTooClose;
    return ErrorUnknown::MarksNearlyInLine;
}

void setErrorUnknown(PerspectiveResult& result, ErrorUnknown cause)
{
    result.widthErrorCm = result.heightErrorCm = std::numeric_limits<double>::infinity();
    result.errorUnknown = cause;
}

PerspectiveResult solvePerspectiveGeometry(const PerspectiveInput& input) { return solveGeometry(input, nullptr); }

PerspectiveResult solvePerspectiveGeometry(const PerspectiveInput& input, const LensCorrection& lens)
{
    return solveGeometry(input, &lens);
}

PerspectiveResult solvePerspective(const PerspectiveInput& input) { return solveWithError(input, nullptr); }

PerspectiveResult solvePerspective(const PerspectiveInput& input, const LensCorrection& lens)
{
    return solveWithError(input, &lens);
}

std::string formatFixed(double value, int decimals, const NumberFormat& format)
{
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    // A tiny negative value rounds to "-0.0", which reads as a sign that is not there.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    const std::string& separator = format.decimalSeparator.empty() ? std::string(".") : format.decimalSeparator;
    if (const auto dot = text.find('.'); dot != std::string::npos && separator != ".")
        text.replace(dot, 1, separator);
    return text;
}

int errorDecimals(double error)
{
    // One significant digit of the error decides the decimals: 0.2 -> 1, 0.04 -> 2.
    if (!(error > 0) || !std::isfinite(error))
        return 1;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(error))), 1, 3);
}

std::string formatWithError(double value, double error, const NumberFormat& format)
{
    if (!std::isfinite(error))
        return formatFixed(value, 1, format) + " ± ? cm";
    const int decimals = errorDecimals(error);
    return formatFixed(value, decimals, format) + " ± " + formatFixed(error, decimals, format) + " cm";
}
