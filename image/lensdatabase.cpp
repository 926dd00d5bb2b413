/*
 * Passes lens lookups on to a lensfun database that an engine from a separately loaded module
 * opens. Both constructors fetch that engine and take ownership of the database it returns.
 * Without an engine the pointer stays null, and the queries answer as for an unknown camera.
 */
#include "image/lensdatabase.h"

#include "image/lensfunengine.h"
#include "image/privatemodule.h"

#include <cstdio>
#include <mutex>

namespace {

// lensfun's side, loaded on first use; null when the module cannot be had (the database is
// then empty: no photo gets a lens correction from it).
const LensfunEngine* lensfunEngine()
{
    std::string error;
    const LensfunEngine* engine = privateModuleEngine<LensfunEngine>(MIRELTA_LENSFUN_MODULE, LensfunEngineSymbol, &error);
    // Each database constructed without an engine comes through here, on whatever thread; the flag
    // keeps the message to one per process.
    static std::once_flag told;
    if (!engine)
        std::call_once(told, [&] { std::fprintf(stderr, "mirelta: the lens database is not available: %s\n", error.c_str()); });
    return engine;
}

}  // namespace

std::string LensDatabaseMatch::displayName() const
{
    char focal[32];
    // %g drops trailing zeros: 24.0 prints as 24, 10.5 as 10.5.
    std::snprintf(focal, sizeof focal, "%g", focalLengthMm);
    return "lens database: " + lensName + " at " + focal + " mm";
}

LensDatabase::LensDatabase()
{
    if (const LensfunEngine* engine = lensfunEngine())
        database.reset(engine->openInstalled());
}

LensDatabase::LensDatabase(const std::string& xml)
{
    if (const LensfunEngine* engine = lensfunEngine())
        database.reset(engine->openXml(xml));
}

// Defined here because unique_ptr's deleter needs the complete LensfunDatabase, which the header
// only declares.
LensDatabase::~LensDatabase() = default;

bool LensDatabase::empty() const
{
    return !database || database->empty();
}

double LensDatabase::cropFactor(const CameraInfo& info) const
{
    return database ? database->cropFactor(info) : 0.0;
}

std::optional<LensDatabaseMatch> LensDatabase::find(const CameraInfo& info, int imageWidth, int imageHeight) const
{
    return database ? database->find(info, imageWidth, imageHeight) : std::nullopt;
}
