// What Windows reads from each program's resources: the version information that Explorer's
// "Details" and the firewall's prompt show, the icon of the shortcuts and of the list of installed
// programs, and the manifest from which the loader makes the process's activation context.
#include <windows.h>
// After windows.h, which they build on.
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/install_layout.h"
#include "version.h"
#include "common/winstr.h"

namespace {

struct program {
    const char* path;
    const char* fileName;
    const char* description;
};

const program programs[] = {
    {BRIDGE_EXE, "TavrinsLightPont.exe", "Tavrin's Dizur \xC2\xB7 Veve VID"},
    {INSTALLER_EXE, "installer.exe", "Installation de Tavrin's Dizur \xC2\xB7 Veve VID"},
};

std::wstring wide(std::string_view s) { return widen(s).value_or(L""); }

class resources : public testing::TestWithParam<program> {};

// ---- Version information ------------------------------------------------------------------------

std::vector<char> versionBlock(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) block.clear();
    return block;
}

std::optional<std::string> versionString(std::vector<char>& block, const std::wstring& name) {
    void* value = nullptr;
    UINT chars = 0;
    const std::wstring query = L"\\StringFileInfo\\040C04B0\\" + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &chars) || !value) return std::nullopt;
    std::wstring w(static_cast<const wchar_t*>(value), chars);
    while (!w.empty() && w.back() == L'\0') w.pop_back();
    return narrow(w);
}

TEST_P(resources, versionInformation) {
    const program& p = GetParam();
    auto block = versionBlock(wide(p.path));
    ASSERT_FALSE(block.empty()) << "no version information, error " << GetLastError();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const WORD numbers[] = {PONT_VERSION_NUMBERS};
    const DWORD ms = MAKELONG(numbers[1], numbers[0]), ls = MAKELONG(numbers[3], numbers[2]);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";

    // One language: French, in UTF-16.
    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size));
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(translation[0], 0x040C);
    EXPECT_EQ(translation[1], 1200);

    // The names of the uninstall entry (productName, Publisher) and the version the bridge reports.
    const auto publisher = uninstallValues(formLayout("a", "b", "c"))[1];
    ASSERT_EQ(publisher.name, "Publisher");
    const struct {
        const wchar_t* name;
        std::string value;
    } strings[] = {
        {L"CompanyName", publisher.text},
        {L"FileDescription", p.description},
        {L"FileVersion", PONT_VERSION},
        {L"InternalName", std::string(p.fileName, std::string_view(p.fileName).find('.'))},
        {L"OriginalFilename", p.fileName},
        {L"ProductName", std::string(productName)},
        {L"ProductVersion", PONT_VERSION},
    };
    for (const auto& s : strings) EXPECT_EQ(versionString(block, s.name), s.value) << narrow(s.name);
    EXPECT_EQ(versionString(block, L"ProductName"), "Tavrin's Dizur \xC2\xB7 Veve VID");
}

// ---- Icon --------------------------------------------------------------------------------------

#pragma pack(push, 2)
struct groupIconEntry {  // GRPICONDIRENTRY
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

struct module {
    HMODULE h;
    explicit module(const std::wstring& path)
        : h(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~module() {
        if (h) FreeLibrary(h);
    }
    std::string_view resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC r = FindResourceW(h, name, type);
        if (!r) return {};
        const void* bytes = LockResource(LoadResource(h, r));
        return bytes ? std::string_view(static_cast<const char*>(bytes), SizeofResource(h, r)) : std::string_view();
    }
};

std::vector<std::wstring> resourceNames(HMODULE h, LPCWSTR type) {
    std::vector<std::wstring> names;
    EnumResourceNamesW(
        h, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) -> BOOL {
            auto& v = *reinterpret_cast<std::vector<std::wstring>*>(out);
            v.push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    return names;
}

TEST_P(resources, icon) {
    const std::wstring path = wide(GetParam().path);
    // What the shell asks for a shortcut or DisplayIcon without an index: the file's first icon.
    EXPECT_EQ(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u) << "one icon in the file";
    HICON large = nullptr, small = nullptr;
    ASSERT_EQ(ExtractIconExW(path.c_str(), 0, &large, &small, 1), 2u);
    for (const auto& [icon, metric] : {std::pair{large, SM_CXICON}, std::pair{small, SM_CXSMICON}}) {
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        GetObjectW(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, GetSystemMetrics(metric));
        EXPECT_EQ(bm.bmBitsPixel, 32) << "with its alpha channel";
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }

    // The one icon group holds every size that Windows picks from, each image loadable.
    module m(path);
    ASSERT_NE(m.h, nullptr);
    EXPECT_EQ(resourceNames(m.h, RT_GROUP_ICON), std::vector<std::wstring>{L"#1"});
    const std::string_view group = m.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    ASSERT_EQ(group.size(), 6 + count * sizeof(groupIconEntry));
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        groupIconEntry e;
        std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
        const int side = e.width ? e.width : 256;
        sizes.insert(side);
        EXPECT_EQ(e.bitCount, 32) << side;
        const std::string_view image = m.resource(RT_ICON, MAKEINTRESOURCEW(e.id));
        ASSERT_EQ(image.size(), e.bytes) << side;
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(image.data())),
                                              static_cast<DWORD>(image.size()), TRUE, 0x00030000, side, side, 0);
        EXPECT_NE(icon, nullptr) << side << " cannot be loaded";
        if (icon) DestroyIcon(icon);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 256}));
}

// ---- Manifest ----------------------------------------------------------------------------------

TEST_P(resources, manifest) {
    const std::wstring path = wide(GetParam().path);
    {
        module m(path);
        ASSERT_NE(m.h, nullptr);
        EXPECT_EQ(resourceNames(m.h, RT_MANIFEST), std::vector<std::wstring>{L"#1"}) << "the one the loader reads";
        const std::string_view text = m.resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
        ASSERT_FALSE(text.empty());
        for (const char* part : {R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
                                 R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)", ">PerMonitorV2<",
                                 ">true/pm<", R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"})
            EXPECT_NE(text.find(part), std::string_view::npos) << part;
    }

    // The activation context that the loader makes from it, as the system parses it.
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest does not parse, error " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    SIZE_T written = 0;
    ASSERT_TRUE(
        QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &written));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level.UiAccess, 0u);

    // The element as the system writes it since Windows 10, with MaxVersionTested (the SDK headers
    // here still have the older, shorter one).
    struct compatibilityElement {
        GUID Id;
        ACTCTX_COMPATIBILITY_ELEMENT_TYPE Type;
        ULONGLONG MaxVersionTested;
    };
    struct compatibilityInformation {
        DWORD ElementCount;
        compatibilityElement Elements[4];
    } compat{};
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, &compat, sizeof compat,
                             &written));
    const GUID windows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    ASSERT_EQ(compat.ElementCount, 1u);
    EXPECT_EQ(compat.Elements[0].Type, ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS);
    EXPECT_TRUE(IsEqualGUID(compat.Elements[0].Id, windows10)) << "Windows 10 and 11";

    const auto setting = [&](const wchar_t* ns, const wchar_t* name) {
        wchar_t value[64] = {};
        SIZE_T n = 0;
        if (!QueryActCtxSettingsW(0, context, ns, name, value, 64, &n)) return std::string("(none)");
        return narrow(value);
    };
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"), "PerMonitorV2");
    EXPECT_EQ(setting(nullptr, L"dpiAware"), "true/pm");

    // The context's assemblies: the program's own, and the common controls of version 6 that the
    // system found for the dependency.
    // Each answer is the structure followed by its texts.
    alignas(ACTIVATION_CONTEXT_DETAILED_INFORMATION) char detail[4096] = {};
    ASSERT_TRUE(
        QueryActCtxW(0, context, nullptr, ActivationContextDetailedInformation, detail, sizeof detail, &written));
    const DWORD count = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detail)->ulAssemblyCount;
    std::vector<std::string> assemblies;
    for (DWORD i = 1; i <= count; ++i) {
        alignas(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION) char buf[4096] = {};
        if (!QueryActCtxW(0, context, &i, AssemblyDetailedInformationInActivationContext, buf, sizeof buf, &written))
            continue;
        const auto* a = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buf);
        std::string identity = a->lpAssemblyEncodedAssemblyIdentity ? narrow(a->lpAssemblyEncodedAssemblyIdentity) : "";
        for (char& c : identity) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        assemblies.push_back(identity);
    }
    const auto has = [&](std::string_view name, std::string_view version) {
        for (const auto& a : assemblies)
            if (a.rfind(name, 0) == 0 && a.find(version) != std::string::npos) return true;
        return false;
    };
    std::string list;
    for (const auto& a : assemblies) list += a + "\n";
    EXPECT_TRUE(has("tavrinstech.", "version=\"" PONT_VERSION ".0\"")) << list;
    EXPECT_TRUE(has("microsoft.windows.common-controls,", "version=\"6.")) << list;
    ReleaseActCtx(context);
}

INSTANTIATE_TEST_SUITE_P(programs, resources, testing::ValuesIn(programs), [](const auto& p) {
    return std::string(p.param.fileName).substr(0, std::string_view(p.param.fileName).find('.'));
});

}  // namespace
