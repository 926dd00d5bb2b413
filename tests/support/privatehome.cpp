// Every program built on the test fixtures runs in a home of its own: before main() HOME and
// the XDG folders are pointed into a fresh folder, removed again at exit. What Qt and the
// program keep for their user (the file dialogs' history and last folder, thumbnails, camera
// profiles, settings) is then shared with no test running beside it, with no earlier run, and
// not with the user's own. A test may still point one of them elsewhere itself.

#include <cstdlib>
#include <string>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PrivateHome {
public:
    PrivateHome()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirelta-home.XXXXXX";
        if (!::mkdtemp(folder.data()))
            return;  // the user's own folders, as without this
        root_ = folder;
        const struct {
            const char* variable;
            const char* name;
        } places[] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                      {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& place : places) {
            const std::string path = root_ + "/" + place.name;
            // 0700: Qt refuses a runtime folder that others may enter.
            if (::mkdir(path.c_str(), 0700) == 0)
                ::setenv(place.variable, path.c_str(), 1);
        }
    }

    ~PrivateHome()
    {
        if (root_.empty())
            return;
        // Deepest first, links not followed: a test's own files go with the folder.
        ::nftw(
            root_.c_str(),
            [](const char* path, const struct stat*, int type, struct FTW*) {
                if (type == FTW_DP)
                    ::rmdir(path);
                else
                    ::unlink(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    std::string root_;
};

const PrivateHome home;

}  // namespace
