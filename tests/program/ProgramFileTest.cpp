// The papers of the two program files, read through the system's own calls:
// the version resource, the application manifest, the program's icon, and the
// debug files the build keeps beside them.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QXmlStreamReader>
#include <memory>

#include "platform/WindowsApi.h"

namespace stervan {
namespace {

// Checks what is embedded in each program listed in kPrograms, and the icon of the editor alone.
// The version test asks Windows by file name; the manifest and icon tests open the file through
// Module and decode the raw bytes its resource() returns. File paths and the expected version come
// in as build macros, so tests and programs have to be of the same build.
struct ProgramCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only
    // characters that GoogleTest allows there: letters, digits and underscores.
    const char* name;
    const char* file;
    const char* description;  // how the description starts
};
// GoogleTest finds this through the argument's type, so it must stay in the namespace of
// ProgramCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

const ProgramCase kPrograms[] = {
    {"Editor", STERVAN_EXECUTABLE, "Stervan: "},
    {"Tool", STERVAN_STORE_EXECUTABLE, "Stervan store tool: "},
};

std::wstring wideName(const char* file) { return QString::fromUtf8(file).toStdWString(); }

// The program file loaded as data, for its resources.
struct Module {
    // Loaded this way, the file runs no code and its imports are not resolved. A failed load
    // leaves the handle null.
    explicit Module(const char* file)
        : handle(LoadLibraryExW(wideName(file).c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~Module() {
        if (handle) FreeLibrary(handle);
    }
    // A copy would free the same handle a second time.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    // Returns a copy of the bytes, which may outlive the module, or an empty array if there is no
    // such resource. The handle must be checked first: with a null one FindResourceW searches the
    // running test program itself. Note that FindResourceW takes the name before the type.
    QByteArray resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceW(handle, name, type);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(handle, found);
        return QByteArray(static_cast<const char*>(LockResource(loaded)),
                          qsizetype(SizeofResource(handle, found)));
    }
    HMODULE handle;
};

class ProgramFile : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramFile, CarriesItsVersionDescriptionAndProductName) {
    const std::wstring file = wideName(GetParam().file);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource: " << systemErrorText(GetLastError()).toStdString();
    QByteArray info(qsizetype(size), '\0');
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));

    // VerQueryValueW points value into info, so the text is copied out. A missing string comes
    // back empty, which fails its own check and lets the others run.
    const auto text = [&info](const wchar_t* key) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
            length == 0) {
            return QString();
        }
        return QString::fromWCharArray(value);
    };
    EXPECT_TRUE(text(L"FileDescription").startsWith(QLatin1String(GetParam().description)))
        << text(L"FileDescription").toStdString();
    EXPECT_EQ(text(L"ProductName"), QStringLiteral("Stervan"));
    EXPECT_EQ(text(L"CompanyName"), QStringLiteral("the Stervan developers"));
    EXPECT_TRUE(text(L"LegalCopyright").startsWith(QLatin1String("Copyright 2026 the Stervan")))
        << text(L"LegalCopyright").toStdString();
    EXPECT_EQ(text(L"ProductVersion"), QStringLiteral(STERVAN_VERSION));
    EXPECT_EQ(text(L"FileVersion"), QStringLiteral(STERVAN_VERSION));
    EXPECT_EQ(text(L"OriginalFilename"), QFileInfo(QString::fromUtf8(GetParam().file)).fileName());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Checked before the numbers are used, as proof that the block is a VS_FIXEDFILEINFO.
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two numbers: 0x00010002 and 0x00030000 give "1.2.3". The fourth number, the
    // low word of the second DWORD, is not compared.
    const QString version = QStringLiteral("%1.%2.%3")
                                .arg(HIWORD(fixed->dwFileVersionMS))
                                .arg(LOWORD(fixed->dwFileVersionMS))
                                .arg(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, QStringLiteral(STERVAN_VERSION));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
}

TEST_P(ProgramFile, CarriesAManifestForLongPathsPerMonitorScalesAndTheCommonControls) {
    const Module module(GetParam().file);
    ASSERT_NE(module.handle, nullptr) << systemErrorText(GetLastError()).toStdString();
    // Windows looks for a program's own manifest under the number 1.
    const QByteArray manifest = module.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.isEmpty()) << "no application manifest";

    const QString settings =
        QStringLiteral("http://schemas.microsoft.com/SMI/2016/WindowsSettings");
    const QString settings2005 =
        QStringLiteral("http://schemas.microsoft.com/SMI/2005/WindowsSettings");
    QString longPathAware, dpiAwareness, dpiAware, commonControls;
    QXmlStreamReader xml(manifest);
    while (!xml.atEnd()) {
        // Malformed XML also ends this loop, since atEnd() turns true on an error; hasError()
        // below tells that from a setting that is merely absent. An element in the wrong namespace
        // is passed over and its string stays empty.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto name = xml.name();
        const auto ns = xml.namespaceUri();
        if (name == u"longPathAware" && ns == settings) {
            longPathAware = xml.readElementText();
        } else if (name == u"dpiAwareness" && ns == settings) {
            dpiAwareness = xml.readElementText();
        } else if (name == u"dpiAware" && ns == settings2005) {
            dpiAware = xml.readElementText();
        } else if (name == u"assemblyIdentity" && xml.attributes().value(QStringLiteral("name")) ==
                                                      u"Microsoft.Windows.Common-Controls") {
            // An assemblyIdentity can also describe the program itself, so the name attribute
            // picks the right one.
            commonControls = xml.attributes().value(QStringLiteral("version")).toString();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(longPathAware, QStringLiteral("true"));
    // The setting is a list in order of preference, so only its first entry counts here:
    // "PerMonitorV2, PerMonitor" passes.
    EXPECT_TRUE(dpiAwareness.split(u',').first().trimmed() == u"PerMonitorV2")
        << dpiAwareness.toStdString();
    EXPECT_EQ(dpiAware, QStringLiteral("true/pm"));
    EXPECT_EQ(commonControls, QStringLiteral("6.0.0.0"));
}

TEST_P(ProgramFile, HasItsDebugFileBesideItInTheBuild) {
    // The suffix is added to the full name: app.exe has app.exe.debug.
    const QFileInfo debug(QString::fromUtf8(GetParam().file) + QStringLiteral(".debug"));
    ASSERT_TRUE(debug.isFile()) << debug.filePath().toStdString();
    EXPECT_GT(debug.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramFile, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// The program file's icon keeps the window's two images, 16 and 32 pixels.
TEST(ProgramIcon, HoldsTheTwoImagesOfTheWindowsIcon) {
    const Module module(STERVAN_EXECUTABLE);
    ASSERT_NE(module.handle, nullptr);
    const QByteArray group = module.resource(RT_GROUP_ICON, L"IDI_ICON1");
    // The group's header: reserved, type 1 (icon), the number of images;
    // then 14 bytes per image, its width and height first (0 stands for 256).
    ASSERT_GE(group.size(), 6);
    // Low byte first: 0x34 0x12 gives 0x1234. The cast to quint8 keeps bytes from 0x80 up from
    // turning negative where char is signed.
    const auto le16 = [&group](int at) {
        return int(quint8(group[at])) | int(quint8(group[at + 1])) << 8;
    };
    EXPECT_EQ(le16(2), 1);
    ASSERT_EQ(le16(4), 2);
    // The exact size, 34 bytes, keeps the reads of both entries within the array.
    ASSERT_EQ(group.size(), 6 + 2 * 14);
    // Each image is the window's own: a PNG (the build writes the icon so) of
    // the size its entry says. Read from the bytes alone: loading an icon
    // through user32 would start wine's desktop for this console program.
    QList<int> sizes;
    for (int i = 0; i < 2; ++i) {
        const int at = 6 + i * 14;
        const int size = quint8(group[at]);
        EXPECT_EQ(quint8(group[at + 1]), size);
        sizes << size;
        // The entries start at 6 and 20. The last two bytes of each, at 18 and 32, hold the number
        // of the RT_ICON resource with its image.
        const QByteArray image = module.resource(RT_ICON, MAKEINTRESOURCEW(le16(at + 12)));
        // A PNG has 8 bytes of signature, then the first chunk's length and type, 4 each, then
        // width at 16 and height at 20: 24 bytes in all.
        ASSERT_GE(image.size(), 24) << size;
        EXPECT_TRUE(image.startsWith("\x89PNG\r\n\x1a\n")) << size;
        const auto be32 = [&image](int from) {
            return quint32(quint8(image[from])) << 24 | quint32(quint8(image[from + 1])) << 16 |
                   quint32(quint8(image[from + 2])) << 8 | quint32(quint8(image[from + 3]));
        };
        EXPECT_EQ(be32(16), quint32(size));  // the header's width and height
        EXPECT_EQ(be32(20), quint32(size));
    }
    // Sorted because the order of the images in the group does not matter.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{16, 32}));
}

}  // namespace
}  // namespace stervan
