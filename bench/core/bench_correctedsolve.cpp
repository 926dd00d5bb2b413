// One perspective solve with its uncertainty, as every drag runs it, through a lens model:
// the user's calibrated Brown-Conrady camera, and the lens database's modifier. The budget is
// 50 us, well inside a frame of a drag. Allocates nothing per solve beyond what the solve does.
#include "core/cameramodel.h"
#include "core/perspective.h"
#include "image/lensdatabase.h"

#include "benchsupport.h"
#include "perspectivescene.h"

#include <cstdio>

namespace {

template <typename Solve>
double microsecondsPerSolve(Solve&& solve)
{
    std::vector<double> runs;
    double sink = 0;
    for (int run = 0; run < 9; ++run) {
        constexpr int Solves = 2000;
        const double start = benchsupport::nowMs();
        for (int i = 0; i < Solves; ++i)
            sink += solve(i).widthErrorCm;
        runs.push_back((benchsupport::nowMs() - start) * 1000.0 / Solves);
    }
    if (sink == 42)
        std::puts("");
    return benchsupport::median(runs);
}

}  // namespace

int main()
{
    testsupport::PerspectiveScene scene;
    scene.imageWidth = 5616;
    scene.imageHeight = 3744;
    scene.vAngleDeg = 25;
    scene.hAngleDeg = -15;
    scene.offRightDeg = 20;
    scene.offDownDeg = 12;
    scene.kValue = 1.0 / 3650;
    PerspectiveInput input;
    input.marks = testsupport::sceneMarks(scene);
    input.imageWidth = scene.imageWidth;
    input.imageHeight = scene.imageHeight;
    input.kValue = scene.kValue;
    input.distance = scene.distance;

    // Each solve moves one mark by a hundredth of a pixel, as a drag does.
    const auto moved = [&](int i) {
        PerspectiveInput in = input;
        in.marks[std::size_t(i % 4)].x += 0.01 * (i % 7);
        return in;
    };

    CameraModel camera;
    camera.focalLength = 3650;
    camera.principalX = 2801.5;
    camera.principalY = 1880.5;
    camera.k1 = -0.12;
    camera.k2 = 0.09;
    camera.k3 = -0.02;
    camera.p1 = 0.0004;
    camera.p2 = -0.0003;
    const LensCorrection calibrated = lensCorrectionFor(camera);

    const LensDatabase database;
    CameraInfo info;
    info.make = "Canon";
    info.model = "Canon EOS 5D Mark II";
    info.lensModel = "Canon EF 24-105mm f/4L IS USM";
    info.focalLengthMm = 24;
    const std::optional<LensDatabaseMatch> match = database.find(info, scene.imageWidth, scene.imageHeight);

    const double plain = microsecondsPerSolve([&](int i) { return solvePerspective(moved(i)); });
    const double withProfile = microsecondsPerSolve([&](int i) { return solvePerspective(moved(i), calibrated); });
    std::printf("perspective solve with uncertainty, no lens model:        %7.2f us\n", plain);
    std::printf("the same through a calibrated lens (k1 k2 k3 p1 p2):      %7.2f us  (budget 50 us: %s)\n", withProfile,
                withProfile < 50 ? "met" : "MISSED");
    if (match) {
        LensCorrection lensfun;
        lensfun.undistort = match->undistort;
        const double withDatabase = microsecondsPerSolve([&](int i) { return solvePerspective(moved(i), lensfun); });
        std::printf("the same through the lens database (%s): %7.2f us  (budget 50 us: %s)\n", match->lensName.c_str(),
                    withDatabase, withDatabase < 50 ? "met" : "MISSED");
    } else {
        std::printf("the lens database is not installed: its solve not measured\n");
    }
    return 0;
}
