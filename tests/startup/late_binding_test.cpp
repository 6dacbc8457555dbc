// tests/startup/late_binding_test.cpp - the operating-system helpers whose libraries kexcore binds
// on first use (shell, shell utilities, automation, multimedia): every entry point is reachable,
// and the helpers built on them still do their work.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/os.h"

namespace {

TEST(LateBinding, EveryEntryPointIsReachable) {
    // A misspelt library or function name in the binding table shows up here, not in a
    // script that needs the function months later.
    const char* missing = kex::os::missingLateEntry();
    EXPECT_EQ(missing, nullptr) << "cannot reach " << (missing ? missing : "");
}

TEST(LateBinding, VariantsAreCopiedAndClearedThroughTheAutomationLibrary) {
    VARIANT src;
    VariantInit(&src);
    V_VT(&src) = VT_BSTR;
    V_BSTR(&src) = SysAllocString(L"late bound");
    ASSERT_NE(V_BSTR(&src), nullptr);

    VARIANT dst;
    std::memset(&dst, 0xCC, sizeof dst); // an uninitialised record
    ASSERT_TRUE(kex::os::variantCopy(&dst, &src));
    ASSERT_EQ(V_VT(&dst), VT_BSTR);
    EXPECT_NE(V_BSTR(&dst), V_BSTR(&src)); // a copy, not the same string
    EXPECT_STREQ(V_BSTR(&dst), L"late bound");

    kex::os::variantClear(&dst);
    EXPECT_EQ(V_VT(&dst), VT_EMPTY);
    EXPECT_STREQ(V_BSTR(&src), L"late bound"); // the source is untouched
    kex::os::variantClear(&src);
    EXPECT_EQ(V_VT(&src), VT_EMPTY);
}

TEST(LateBinding, SafeArrayShapeIsRead) {
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {4, 1}};
    SAFEARRAY* sa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(sa, nullptr);
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_ARRAY | VT_I4;
    V_ARRAY(&v) = sa;

    struct Case {
        int32_t request;
        bool ok;
        int32_t answer;
    };
    static const Case kCases[] = {
        {-1, true, 1}, {0, true, 2}, {1, true, 3}, {2, true, 4}, {3, true, 0}, {6, true, 12},
        {7, false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("request " + std::to_string(c.request));
        int32_t answer = -99;
        EXPECT_EQ(kex::os::safeArrayInfo(&v, c.request, &answer), c.ok);
        if (c.ok) {
            EXPECT_EQ(answer, c.answer);
        }
    }
    VariantClear(&v);
}

TEST(LateBinding, LongPathIsCompactedToFit) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    char path[MAX_PATH] = "C:\\a rather long folder name\\another long folder\\and one more\\file.kex";
    const std::string original = path;
    const int width = 120;
    EXPECT_TRUE(kex::os::compactPath(dc, path, width));
    EXPECT_LT(std::strlen(path), original.size());
    EXPECT_NE(std::strstr(path, "..."), nullptr) << path;
    SIZE used{};
    GetTextExtentPoint32A(dc, path, static_cast<int>(std::strlen(path)), &used);
    EXPECT_LE(used.cx, width) << path;
    ReleaseDC(nullptr, dc);

    char untouched[] = "C:\\x.kex";
    EXPECT_FALSE(kex::os::compactPath(nullptr, untouched, width)); // no device context
    EXPECT_STREQ(untouched, "C:\\x.kex");
}

// The settings folder is created with the kernel's folder calls instead of the shell's.
class FolderPath : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        root_ = std::string(temp) + "kex_folder_path_" + std::to_string(GetCurrentProcessId());
        remove();
    }
    void TearDown() override { remove(); }
    static bool isFolder(const std::string& path) {
        const DWORD a = GetFileAttributesA(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    void remove() {
        DeleteFileA((root_ + "\\file").c_str());
        RemoveDirectoryA((root_ + "\\one\\two\\three").c_str());
        RemoveDirectoryA((root_ + "\\one\\two").c_str());
        RemoveDirectoryA((root_ + "\\one").c_str());
        RemoveDirectoryA(root_.c_str());
    }
    std::string root_;
};

TEST_F(FolderPath, CreatesEveryMissingLevel) {
    const std::string deep = root_ + "\\one\\two\\three";
    EXPECT_TRUE(kex::os::createFolderPath(deep.c_str()));
    EXPECT_TRUE(isFolder(deep));
    EXPECT_TRUE(kex::os::createFolderPath(deep.c_str())); // already there
    EXPECT_TRUE(kex::os::createFolderPath((root_ + "\\one\\").c_str())); // trailing separator
}

TEST_F(FolderPath, RefusesWhatItCannotOrMustNotCreate) {
    ASSERT_TRUE(kex::os::createFolderPath(root_.c_str()));
    HANDLE file = CreateFileA((root_ + "\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const std::string underFile = root_ + "\\file\\sub";
    const std::string tooLong = root_ + "\\" + std::string(MAX_PATH, 'x');
    const char* const kRefused[] = {
        "", "relative\\folder", "C:drive-relative", "\\\\server-only", underFile.c_str(),
        tooLong.c_str(),
    };
    for (const char* path : kRefused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(kex::os::createFolderPath(path));
    }
    EXPECT_FALSE(kex::os::createFolderPath((root_ + "\\file").c_str())); // a file, not a folder
    EXPECT_FALSE(kex::os::createFolderPath(nullptr));
    EXPECT_FALSE(isFolder("relative"));
}

} // namespace
