/*
 * Turns names and parameters into a checked program path and a complete command line. The slot,
 * compiler and editor builders each compose their own argument text and hand it to ComposeLaunch,
 * which has ProgramPath vet the path, quotes it and joins the two. Null text arguments count as
 * empty, while a null or empty program path is refused. Nothing is started here: the filled
 * ProgramLaunch is what StartProgram takes.
 */
#include "tavi/core/programs/program_lines.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/history/history_path.h"

namespace tavi {

namespace {

const char *Text(const char *s) { return s ? s : ""; }

std::string Starred(const char *text)
{
    return std::string("*") + Text(text) + "*";
}

std::string Number(long value)
{
    // Room enough for a 64-bit long: 19 digits, a sign and the terminator take 21 characters.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%ld", value);
    return buffer;
}

}  // namespace

bool ProgramPath(const char *path, std::string &out)
{
    out.clear();
    if (path == nullptr || *path == '\0' || std::strchr(path, '"') != nullptr)
        return false;
    std::string p(path);
    const std::size_t nameStart = p.find_last_of("\\/:");
    const std::string name = nameStart == std::string::npos ? p : p.substr(nameStart + 1);
    if (name.empty())
        return false;
    // Looks at the last component alone, so a dot in a folder does not count: "C:\v1.2\tool"
    // becomes "C:\v1.2\tool.exe". The length is tested afterwards because this adds four
    // characters.
    if (name.find('.') == std::string::npos)
        p += ".exe";
    if (p.size() >= kHistoryPathSize)
        return false;
    out = std::move(p);
    return true;
}

bool ComposeLaunch(const char *program, const std::string &arguments, ProgramLaunch &out)
{
    // Cleared first, so a refused path or an overlong line leaves both strings empty.
    out = ProgramLaunch{};
    std::string path;
    if (!ProgramPath(program, path))
        return false;
    std::string line = "\"" + path + "\"" + arguments;
    if (line.size() >= kCommandLineSize)
        return false;
    out.program = std::move(path);
    out.commandLine = std::move(line);
    return true;
}

bool IsSlotProgramName(const char *name)
{
    if (name == nullptr || *name == '\0' || std::strlen(name) >= kSlotNameSize)
        return false;
    // The cast keeps bytes from 128 up from turning negative where char is signed, which would
    // class accented letters as control characters.
    for (const char *c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 32 || std::strchr("\\/:\"", *c) != nullptr)
            return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::string BlanksToStars(const char *text)
{
    std::string s(Text(text));
    for (char &c : s)
        if (c == ' ')
            c = '*';
    return s;
}

bool BuildSlotLaunch(const char *folder, const char *name, const char *databaseFolder, const char *cnfFile,
                     long parameter, ProgramLaunch &out)
{
    out = ProgramLaunch{};
    // The name is checked before it is joined to the folder; a separator or ".." in it could
    // otherwise lead out of that folder.
    if (!IsSlotProgramName(name))
        return false;
    const std::string program = std::string(Text(folder)) + name;
    return ComposeLaunch(program.c_str(),
                         " 1 " + BlanksToStars(databaseFolder) + " " + Text(cnfFile) + " " + Number(parameter), out);
}

bool BuildCompilerLaunch(const char *compiler, const char *source, long option1, const char *databaseFolder,
                         const char *cnfName, long editorThread, long option2, long slave, ProgramLaunch &out)
{
    return ComposeLaunch(compiler, " " + Starred(source) + " " + Number(option1) + " " + Starred(databaseFolder) +
                                       " " + Starred(cnfName) + " " + Number(editorThread) + " " + Number(option2) +
                                       " " + Number(slave),
                         out);
}

bool BuildEditorLaunch(const char *editor, const char *file, long slave, long option, ProgramLaunch &out)
{
    const char *f = Text(file);
    // The '.' tests look at the file name, not at dots in its folders.
    const char *base = std::strrchr(f, '\\');
    base = base ? base + 1 : f;
    // Searches from the first dot to the end, so "plan.old.fst" counts as a project too. For
    // "plan.fst", slave 3 and option 1 the arguments become " -o plan.fst* 0 3 1".
    const char *dot = std::strchr(base, '.');
    if (dot != nullptr && std::strstr(dot + 1, "fst") != nullptr)
        return ComposeLaunch(editor, std::string(" -o ") + f + "* 0 " + Number(slave) + " " + Number(option), out);
    return ComposeLaunch(editor, std::string(" ") + f, out);
}

std::string SingleSlaveLine(const char *name, long slave, const char *secondName)
{
    return std::string(Text(name)) + " " + Number(slave) + " " + Text(secondName) + "\n";
}

}  // namespace tavi
