// The slave's main-file list and the file the editor is given.
#include "tavi/core/loader/main_source_line.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavi;

TEST(MainSourceLine, FirstLineWithoutItsEnd)
{
    struct {
        std::string data;
        bool ok;
        std::string line;
    } cases[] = {
        {"main.vx\r\nother.vx\r\n", true, "main.vx"},
        {"src\\main.vx\nother.vx\n", true, "src\\main.vx"},
        {"c:\\p\\main.vx\rx", true, "c:\\p\\main.vx"},
        {"main.vx", true, "main.vx"},                       // no line end at all
        {std::string("ma\0in.vx\n", 9), true, "ma"},        // a NUL byte ends the name
        {"", false, ""},
        {"\r\nmain.vx\r\n", false, ""},                     // an empty first line
        {std::string(1, '\0') + "main.vx", false, ""},
        {std::string(349, 'a') + "\r\n", true, std::string(349, 'a')},
        {std::string(349, 'a'), true, std::string(349, 'a')},
        {std::string(350, 'a'), false, ""},                 // over-long: refused, not cut
        {std::string(351, 'a') + "\n", false, ""},
        // Names that would split or extend the compiler's command line.
        {"main.vx* 9 *c:\\evil\r\n", false, ""},
        {"main\".vx\n", false, ""},
        {"main\t.vx\n", false, ""},
    };
    for (const auto &c : cases) {
        std::string line = "left over";
        EXPECT_EQ(MainSourceLine(c.data.data(), c.data.size(), line), c.ok) << c.data.size();
        EXPECT_EQ(line, c.line) << c.data.size();
    }
    std::string line;
    EXPECT_FALSE(MainSourceLine(nullptr, 5, line));
}

TEST(MainSourceLine, MainSourceOpensItsProjectListInTheListsFolder)
{
    struct {
        const char *file, *mainSource, *project;
        bool isProject;
        const char *open, *folder;
    } cases[] = {
        {"c:\\cfg\\drive\\Main.VX", "C:\\CFG\\DRIVE\\main.vx", "c:\\cfg\\drive\\drive.fst", true,
         "c:\\cfg\\drive\\drive.fst", "c:\\cfg\\drive"},
        {"c:\\cfg\\drive\\util.vx", "c:\\cfg\\drive\\main.vx", "c:\\cfg\\drive\\drive.fst", false,
         "c:\\cfg\\drive\\util.vx", "c:\\cfg\\drive"},
        {"d:\\other\\main.vx", "c:\\cfg\\drive\\main.vx", "c:\\cfg\\drive\\drive.fst", false,
         "d:\\other\\main.vx", "c:\\cfg\\drive"},
        // The main source unknown (no list, or no usable first line).
        {"c:\\cfg\\drive\\main.vx", nullptr, "c:\\cfg\\drive\\drive.fst", false, "c:\\cfg\\drive\\main.vx",
         "c:\\cfg\\drive"},
        {"c:\\cfg\\drive\\main.vx", "", "c:\\cfg\\drive\\drive.fst", false, "c:\\cfg\\drive\\main.vx",
         "c:\\cfg\\drive"},
        // A slave without a list: the file's own folder.
        {"d:\\w\\a.vx", nullptr, "", false, "d:\\w\\a.vx", "d:\\w"},
        {"a.vx", nullptr, nullptr, false, "a.vx", ""},
    };
    for (const auto &c : cases) {
        const EditChoice e = ChooseEditFile(c.file, c.mainSource, c.project);
        EXPECT_EQ(e.project, c.isProject) << c.file;
        EXPECT_EQ(e.open, c.open) << c.file;
        EXPECT_EQ(e.folder, c.folder) << c.file;
    }
}
