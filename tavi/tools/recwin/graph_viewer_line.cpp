/*
 * Builds the path and the arguments as two separate strings and hands both to ComposeLaunch, whose
 * answer is the result.
 */
#include "tavi/tools/recwin/graph_viewer.h"

#include <cstdio>

namespace tavi {

bool BuildGraphViewerLaunch(const char *folder, const char *argument, unsigned long threadId, ProgramLaunch &out)
{
    std::string path = folder ? folder : "";
    // A null or empty folder gets no backslash, which leaves the bare program name.
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    path += "curvelo";
    std::string arguments;
    if (argument && *argument) {
        arguments += ' ';
        arguments += argument;
    }
    char id[40];
    std::snprintf(id, sizeof id, " Process_id=%lu", threadId);
    arguments += id;
    return ComposeLaunch(path.c_str(), arguments, out);
}

}  // namespace tavi
