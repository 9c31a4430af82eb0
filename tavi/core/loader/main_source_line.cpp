#include "tavi/core/loader/main_source_line.h"

#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"

namespace tavi {

namespace {

// The path up to its last backslash (without it); empty without one.
std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool MainSourceLine(const char *data, std::size_t size, std::string &line)
{
    line.clear();
    std::size_t pos = 0;
    const char *start = nullptr;
    std::size_t length = 0;
    if (data == nullptr || !NextTextLine(data, size, pos, &start, &length))
        return false;
    if (length == 0 || length > kMainSourceLineMax)
        return false;
    // The name travels to the compiler between stars: a star, a quote or a
    // control character in it would split or extend that command line.
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char ch = static_cast<unsigned char>(start[i]);
        if (ch < 32 || ch == '*' || ch == '"')
            return false;
    }
    line.assign(start, length);
    return true;
}

EditChoice ChooseEditFile(const char *file, const char *mainSource, const char *projectFile)
{
    const std::string requested = file ? file : "";
    const std::string project = projectFile ? projectFile : "";
    EditChoice c;
    c.project = !project.empty() && mainSource != nullptr && *mainSource != '\0' &&
                EqualNoCase(requested.c_str(), mainSource);
    c.open = c.project ? project : requested;
    c.folder = FolderOf(project.empty() ? requested : project);
    return c;
}

}  // namespace tavi
