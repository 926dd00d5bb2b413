#include "files/cameraprofile.h"

#include "files/fileerror.h"
#include "files/jsonparse.h"
#include "files/safewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <rapidjson/internal/dtoa.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond any lens OpenCV can calibrate, and small enough that no arithmetic on them
// overflows: r^6 k3 with r a few times 1 stays finite.
constexpr double MaxRadialCoefficient = 1e4;
constexpr double MaxTangentialCoefficient = 10;
constexpr int MaxImageSide = 1'000'000;
constexpr std::size_t MaxTextLength = 1024;
// Compared with the size on disk before loading, so a huge file picked by mistake is refused
// without being read into memory.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

// Holds only the reason; readCameraProfile puts the path in front. Since it never returns, callers
// may use the checked value on the next line without an else.
[[noreturn]] void refuse(const std::string& why) { throw FileError("Not a usable camera profile: " + why); }
[[noreturn]] void refuseMember(const char* name) { refuse(std::string("\"") + name + "\" is missing or holds a value that cannot be used"); }

// The object must already be known to be a JSON object. The reference points into the document and
// lives only as long as that does.
const rapidjson::Value& member(const rapidjson::Value& object, const char* name)
{
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        refuseMember(name);
    return it->value;
}

// Both bounds are allowed values, and whole numbers pass as well as decimals. The name serves only
// the message, so elements of an array are reported under the array's name.
double number(const rapidjson::Value& value, const char* name, double low, double high)
{
    if (!value.IsNumber())
        refuseMember(name);
    const double d = value.GetDouble();
    // NaN compares false with both bounds and would slip through without the isfinite test.
    if (!std::isfinite(d) || d < low || d > high)
        refuseMember(name);
    return d;
}

double numberMember(const rapidjson::Value& object, const char* name, double low, double high)
{
    return number(member(object, name), name, low, high);
}

// Wants an integer as JSON writes it: 6000 passes, 6000.0 does not.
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
    // The length is passed on so that a text holding an escaped NUL is not cut short there.
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The text is written by hand in the layout RapidJSON's pretty writer gives it, numbers by its
// own shortest exact conversion: its writer and string buffer start from a null stack and
// offset that pointer on their first push, which is undefined behaviour.
class ProfileText {
public:
    std::string text;

    void startObject() { open('{'); }
    void endObject() { close('}'); }
    // Arrays stay on one line; objects inside them are laid out as any other.
    void startArray()
    {
        value();
        text += '[';
        levels_.push_back({true, 0});
    }
    void endArray()
    {
        levels_.pop_back();
        text += ']';
    }
    void key(const char* name)
    {
        member();
        quoted(name);
        text += ": ";
        keyed_ = true;
    }
    void number(double d)
    {
        value();
        if (!std::isfinite(d)) {
            text += "null";  // the reader refuses it by name
            return;
        }
        char digits[32];
        const char* end = rapidjson::internal::dtoa(d, digits);
        text.append(digits, std::size_t(end - digits));
    }
    void integer(int i)
    {
        value();
        text += std::to_string(i);
    }
    void string(const std::string& s)
    {
        value();
        quoted(s);
    }

private:
    struct Level {
        bool array = false;
        int count = 0;
    };

    void open(char bracket)
    {
        value();
        text += bracket;
        levels_.push_back({false, 0});
    }
    void close(char bracket)
    {
        const bool empty = levels_.back().count == 0;
        levels_.pop_back();
        if (!empty)
            newline();
        text += bracket;
    }
    // Before a key: its comma and its own indented line.
    void member()
    {
        if (levels_.back().count++ > 0)
            text += ',';
        newline();
    }
    // Before a value: nothing after its key; in an array, the comma and a space, or for an
    // object a line of its own.
    void value()
    {
        if (keyed_) {
            keyed_ = false;
            return;
        }
        if (levels_.empty() || !levels_.back().array)
            return;
        if (levels_.back().count++ > 0)
            text += ", ";
    }
    void newline()
    {
        text += '\n';
        text.append(2 * levels_.size(), ' ');
    }
    void quoted(std::string_view s) { appendJsonString(text, s); }

    std::vector<Level> levels_;
    bool keyed_ = false;
};

}  // namespace

std::string composeCameraProfile(const CameraProfile& p)
{
    ProfileText w;
    w.startObject();
    w.key("focalLength");
    w.number(p.camera.focalLength);
    w.key("principalPoint");
    w.startObject();
    w.key("x");
    w.number(p.camera.principalX);
    w.key("y");
    w.number(p.camera.principalY);
    w.endObject();
    w.key("distortion");
    w.startArray();
    for (double k : {p.camera.k1, p.camera.k2, p.camera.p1, p.camera.p2, p.camera.k3})
        w.number(k);
    w.endArray();
    w.key("imageWidth");
    w.integer(p.imageWidth);
    w.key("imageHeight");
    w.integer(p.imageHeight);
    w.key("rms");
    w.number(p.rms);
    w.key("perPhotoRms");
    w.startArray();
    for (const PhotoRms& photo : p.perPhotoRms) {
        w.startObject();
        w.key("photo");
        w.string(photo.photo);
        w.key("rms");
        w.number(photo.rms);
        w.endObject();
    }
    w.endArray();
    w.key("exif");
    w.startObject();
    w.key("make");
    w.string(p.make);
    w.key("model");
    w.string(p.model);
    w.key("lens");
    w.string(p.lens);
    w.key("focalLength");
    w.number(p.focalLengthMm);
    w.endObject();
    w.endObject();

    // The tool's text files end every line with CR LF.
    std::string out;
    out.reserve(w.text.size() + w.text.size() / 16 + 2);
    for (const char c : w.text) {
        if (c == '\n')
            out += '\r';
        out += c;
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

    // Looked up through a const reference: a document's own iterators compare ambiguously in C++20.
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
        // A file that does not exist passes this test, so that the read below fails and supplies
        // the system's own reason.
        if (info.exists() && info.size() > MaxFileSize)
            refuse("the file is far too large");
        if (!readWholeFile(path, bytes, errnoValue))
            throw FileError(std::strerror(errnoValue));
        return parseCameraProfile(bytes);
    } catch (const FileError& e) {
        // Catches refusals and read errors alike, so both name the file: Cannot read the camera
        // profile "a.json": Not a usable camera profile: it holds no JSON object.
        throw FileError("Cannot read the camera profile \"" + path + "\": " + e.what());
    }
}

void writeCameraProfile(const std::string& path, const CameraProfile& profile)
{
    replaceFileContents(path, composeCameraProfile(profile));
}

ProfileTarget checkProfileTarget(const std::string& path, const std::vector<std::string>& photos)
{
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
        if (!S_ISREG(target.st_mode))
            return ProfileTarget::NotRegularFile;
        for (const std::string& photo : photos) {
            struct stat other {};
            if (::stat(photo.c_str(), &other) == 0 && other.st_dev == target.st_dev && other.st_ino == target.st_ino)
                return ProfileTarget::AmongPhotos;
        }
        try {
            readCameraProfile(path);
        } catch (const FileError&) {
            return ProfileTarget::NotAProfile;
        }
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return ProfileTarget::NotWritable;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return ProfileTarget::NotWritable;  // a folder on the way cannot be searched
    }
    // The profile is replaced by a new file beside it, renamed over it: the folder is written.
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return ProfileTarget::NoFolder;
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return ProfileTarget::NotWritable;
    return ProfileTarget::Usable;
}

// Only builds the path; the folder is not created here and may not exist.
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
    // Unreadable ones too: their reader says why they are left out, rather than nothing at all.
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries)
        paths.push_back(entry.absoluteFilePath().toStdString());
    return paths;
}

std::string cameraProfileName(const std::string& path)
{
    // Drops only the last suffix: "site.v2.json" gives "site.v2".
    return QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString();
}
