// tests/extenders/extender_boxes_test.cpp - the message boxes of AddExtender in a run that shows
// boxes: an extender's refusal shows the extender's own text, a file that is no library shows
// the reason, each under the load-error caption, and Ok leads on to the error box.
#include "../gui/dialog_driver.h"
#include "test_instance.h"

namespace {

using namespace kex::test;

BOOL CALLBACK collectStatics(HWND child, LPARAM out) {
    char name[16] = {};
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Static") == 0)
        *reinterpret_cast<std::string*>(out) += windowText(child);
    return TRUE;
}

// What the load-error box said, and whether the error box followed it.
struct Seen {
    std::string caption, text;
    bool errorBox = false;
};

class ExtenderBoxes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { loadLibrary(); }
    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_NE(gApi.module, nullptr);
    }

    // Runs `script` in an instance that shows boxes while a driver answers them.
    static long runAnswering(const char* script, Seen* seen) {
        Instance boxes(true);
        long code;
        {
            DialogDriver driver([seen](DialogDriver& d) {
                HWND box = d.waitFor("KEX Extender load error");
                if (!box)
                    return;
                seen->caption = windowText(box);
                EnumChildWindows(box, collectStatics, reinterpret_cast<LPARAM>(&seen->text));
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                HWND error = d.waitFor("Error:", box);
                seen->errorBox = error != nullptr;
                if (error)
                    press(error, IDOK);
            });
            code = boxes.run(script);
        }
        return code;
    }
};

TEST_F(ExtenderBoxes, ARefusalShowsTheExtendersText) {
    Seen seen;
    EXPECT_EQ(runAnswering("AddExtender(\"ext_refuse.dll\")\r\n", &seen), 1399);
    EXPECT_EQ(seen.caption, "KEX Extender load error");
    EXPECT_NE(seen.text.find("not today: the licence has run out"), std::string::npos) << seen.text;
    EXPECT_TRUE(seen.errorBox);
}

TEST_F(ExtenderBoxes, AFileThatIsNoLibraryShowsTheReason) {
    char folder[MAX_PATH], file[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "kex", 0, file);
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, "no library\r\n", 12, &written, nullptr);
    CloseHandle(h);
    Seen seen;
    const std::string script = std::string("AddExtender(\"") + file + "\")\r\n";
    EXPECT_EQ(runAnswering(script.c_str(), &seen), 1437);
    DeleteFileA(file);
    EXPECT_NE(seen.text.find("not a valid 32-bit Windows library"), std::string::npos) << seen.text;
    EXPECT_TRUE(seen.errorBox);
}

} // namespace
