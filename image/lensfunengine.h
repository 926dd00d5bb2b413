#pragma once

#include "image/lensdatabase.h"

#include <string>

// The lens database's side in lensfun, in a module loaded when a photo's lens is first looked
// up: lensfun and glib are a good part of the program's start-up otherwise.

class LensfunDatabase {
public:
    virtual ~LensfunDatabase() = default;
    virtual bool empty() const = 0;
    virtual double cropFactor(const CameraInfo& info) const = 0;
    virtual std::optional<LensDatabaseMatch> find(const CameraInfo& info, int imageWidth, int imageHeight) const = 0;
};

struct LensfunEngine {
    LensfunDatabase* (*openInstalled)();
    LensfunDatabase* (*openXml)(const std::string& xml);
};

// The module's one entry point.
extern "C" const LensfunEngine* mirelta_lensfun_engine();
inline constexpr const char* LensfunEngineSymbol = "mirelta_lensfun_engine";
