#include "files/cameraprofile.h"

#include "files/fileerror.h"
#include "files/jsonparse.h"
#include "files/safewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <cstring>

namespace {

// Far beyond any lens OpenCV can calibrate, and small enough that no arithmetic on them
// overflows: r^6 k3 with r a few times 1 stays finite.
constexpr double MaxRadialCoefficient = 1e4;
constexpr double MaxTangentialCoefficient = 10;
constexpr int MaxImageSide = 1'000'000;
constexpr std::size_t MaxTextLength = 1024;
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

[[noreturn]] void refuse(const std::string& why) { throw FileError("Not a usable camera profile: " + why); }
[[noreturn]] void refuseMember(const char* name) { refuse(std::string("\"") + name + "\" is missing or holds a value that cannot be used"); }

const rapidjson::Value& member(const rapidjson::Value& object, const char* name)
{
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        refuseMember(name);
    return it->value;
}

double number(const rapidjson::Value& value, const char* name, double low, double high)
{
    if (!value.IsNumber())
        refuseMember(name);
    const double d = value.GetDouble();
    if (!std::isfinite(d) || d < low || d > high)
        refuseMember(name);
    return d;
}

double numberMember(const rapidjson::Value& object, const char* name, double low, double high)
{
    return number(member(object, name), name, low, high);
}

int sideMember(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value& value = member(object, name);
    if (!value.IsInt() || value.GetInt() < 1 || value.GetInt() > MaxImageSide)
        refuseMember(name);
    return value.GetInt();
}

// An optional text; absent reads as empty.
std::string textMember(const rapidjson::Value& object, const char* name)
{
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || it->value.IsNull())
        return {};
    if (!it->value.IsString() || it->value.GetStringLength() > MaxTextLength)
        refuseMember(name);
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void key(Writer& w, const char* name) { w.Key(name); }
void text(Writer& w, const std::string& s) { w.String(s.data(), rapidjson::SizeType(s.size())); }

}  // namespace

std::string composeCameraProfile(const CameraProfile& p)
{
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.SetIndent(' ', 2);
    w.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    w.StartObject();
    key(w, "focalLength");
    w.Double(p.camera.focalLength);
    key(w, "principalPoint");
    w.StartObject();
    key(w, "x");
    w.Double(p.camera.principalX);
    key(w, "y");
    w.Double(p.camera.principalY);
    w.EndObject();
    key(w, "distortion");
    w.StartArray();
    for (double k : {p.camera.k1, p.camera.k2, p.camera.p1, p.camera.p2, p.camera.k3})
        w.Double(k);
    w.EndArray();
    key(w, "imageWidth");
    w.Int(p.imageWidth);
    key(w, "imageHeight");
    w.Int(p.imageHeight);
    key(w, "rms");
    w.Double(p.rms);
    key(w, "perPhotoRms");
    w.StartArray();
    for (const PhotoRms& photo : p.perPhotoRms) {
        w.StartObject();
        key(w, "photo");
        text(w, photo.photo);
        key(w, "rms");
        w.Double(photo.rms);
        w.EndObject();
    }
    w.EndArray();
    key(w, "exif");
    w.StartObject();
    key(w, "make");
    text(w, p.make);
    key(w, "model");
    text(w, p.model);
    key(w, "lens");
    text(w, p.lens);
    key(w, "focalLength");
    w.Double(p.focalLengthMm);
    w.EndObject();
    w.EndObject();

    // The tool's text files end every line with CR LF.
    std::string out;
    for (const char* c = buffer.GetString(); *c; ++c) {
        if (*c == '\n')
            out += '\r';
        out += *c;
    }
    out += "\r\n";
    return out;
}

CameraProfile parseCameraProfile(std::string_view bytes)
{
    rapidjson::Document doc;
    JsonParseError error;
    if (!parseFirstJsonValue(bytes, doc, &error))
        refuse("not valid JSON, line " + std::to_string(error.line) + ": " + error.message);
    if (!doc.IsObject())
        refuse("it holds no JSON object");

    CameraProfile p;
    p.imageWidth = sideMember(doc, "imageWidth");
    p.imageHeight = sideMember(doc, "imageHeight");
    const double size = std::max(p.imageWidth, p.imageHeight);
    // A focal length of a hundredth of the photo is a fisheye's; a thousand times, a telescope's.
    p.camera.focalLength = numberMember(doc, "focalLength", size / 100, size * 1000);
    const rapidjson::Value& principal = member(doc, "principalPoint");
    if (!principal.IsObject())
        refuseMember("principalPoint");
    // Within the photo in any real lens; a shifted lens may move it, but not past the edge by far.
    p.camera.principalX = numberMember(principal, "x", -p.imageWidth, 2.0 * p.imageWidth);
    p.camera.principalY = numberMember(principal, "y", -p.imageHeight, 2.0 * p.imageHeight);
    const rapidjson::Value& distortion = member(doc, "distortion");
    if (!distortion.IsArray() || distortion.Size() != 5)
        refuseMember("distortion");
    p.camera.k1 = number(distortion[0], "distortion", -MaxRadialCoefficient, MaxRadialCoefficient);
    p.camera.k2 = number(distortion[1], "distortion", -MaxRadialCoefficient, MaxRadialCoefficient);
    p.camera.p1 = number(distortion[2], "distortion", -MaxTangentialCoefficient, MaxTangentialCoefficient);
    p.camera.p2 = number(distortion[3], "distortion", -MaxTangentialCoefficient, MaxTangentialCoefficient);
    p.camera.k3 = number(distortion[4], "distortion", -MaxRadialCoefficient, MaxRadialCoefficient);
    p.rms = numberMember(doc, "rms", 0, 1e6);

    // Looked up through a const view: comparing two mutable RapidJSON iterators is ambiguous in C++20.
    const rapidjson::Value& root = doc;
    if (const auto it = root.FindMember("perPhotoRms"); it != root.MemberEnd()) {
        if (!it->value.IsArray())
            refuseMember("perPhotoRms");
        for (const rapidjson::Value& photo : it->value.GetArray()) {
            if (!photo.IsObject())
                refuseMember("perPhotoRms");
            p.perPhotoRms.push_back({textMember(photo, "photo"), numberMember(photo, "rms", 0, 1e6)});
        }
    }
    if (const auto it = root.FindMember("exif"); it != root.MemberEnd() && !it->value.IsNull()) {
        if (!it->value.IsObject())
            refuseMember("exif");
        p.make = textMember(it->value, "make");
        p.model = textMember(it->value, "model");
        p.lens = textMember(it->value, "lens");
        if (it->value.HasMember("focalLength"))
            p.focalLengthMm = numberMember(it->value, "focalLength", 0, 1e5);
    }
    return p;
}

CameraProfile readCameraProfile(const std::string& path)
{
    std::string bytes;
    int errnoValue = 0;
    const QFileInfo info(QString::fromStdString(path));
    try {
        if (info.exists() && info.size() > MaxFileSize)
            refuse("the file is far too large");
        if (!readWholeFile(path, bytes, errnoValue))
            throw FileError(std::strerror(errnoValue));
        return parseCameraProfile(bytes);
    } catch (const FileError& e) {
        throw FileError("Cannot read the camera profile \"" + path + "\": " + e.what());
    }
}

void writeCameraProfile(const std::string& path, const CameraProfile& profile)
{
    replaceFileContents(path, composeCameraProfile(profile));
}

std::string cameraProfileFolder()
{
    // GenericDataLocation follows $XDG_DATA_HOME and falls back to ~/.local/share.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("mirelta/cameras")).toStdString();
}

std::vector<std::string> listCameraProfiles(const std::string& folder)
{
    std::vector<std::string> paths;
    const QDir dir(QString::fromStdString(folder));
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& entry : entries)
        paths.push_back(entry.absoluteFilePath().toStdString());
    return paths;
}

std::string cameraProfileName(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString();
}
