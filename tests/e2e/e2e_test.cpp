// End-to-end scenarios: the real Q8.exe, the test game, a real message box.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/launch.h"
#include "resources/version.h"
#include "tests/e2e/expect.h"

namespace {

// A PE32 file's bytes, read as T at an offset (zeros past the end), and headers.
struct Pe32 {
  template <typename T>
  T At(size_t offset) const {
    T value{};
    if (offset <= bytes.size() && sizeof(T) <= bytes.size() - offset) {
      memcpy(&value, &bytes[offset], sizeof(T));
    }
    return value;
  }
  std::vector<unsigned char> bytes;
  LONG nt = At<LONG>(0x3C);
  IMAGE_FILE_HEADER header = At<IMAGE_FILE_HEADER>(nt + 4);
  size_t optionalAt = nt + 4 + sizeof header;
  IMAGE_OPTIONAL_HEADER32 optional = At<IMAGE_OPTIONAL_HEADER32>(optionalAt);
};

std::vector<std::string> ImportedDlls(const Pe32& pe) {
  auto toOffset = [&pe](DWORD rva) -> size_t {
    const size_t sections = pe.optionalAt + pe.header.SizeOfOptionalHeader;
    for (int i = 0; i < pe.header.NumberOfSections; ++i) {
      const auto s = pe.At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return pe.bytes.size();
  };
  std::vector<std::string> dlls;
  for (size_t d = toOffset(pe.optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);;
       d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto descriptor = pe.At<IMAGE_IMPORT_DESCRIPTOR>(d);
    if (descriptor.Name == 0) break;
    std::string name;
    for (size_t i = toOffset(descriptor.Name); i < pe.bytes.size() && pe.bytes[i] != 0; ++i) {
      name += static_cast<char>(std::tolower(pe.bytes[i]));
    }
    dlls.push_back(name);
  }
  return dlls;
}

std::string VersionString(const std::vector<char>& block, const char* key) {
  char* value = nullptr;
  UINT size = 0;
  const std::string path = std::string("\\StringFileInfo\\040904b0\\") + key;
  const bool found =
      VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &size);
  return found ? value : "";
}

// The widths of the images in the icon group 1, in order, each marked when
// its image is PNG-compressed: "16 32 256(PNG) ".
std::string IconImages(HMODULE module) {
  // None for a resource not found: LoadResource and LockResource pass that on.
  auto bytes = [module](HRSRC resource) {
    return static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
  };
  const BYTE* group = bytes(FindResourceA(module, MAKEINTRESOURCEA(1), RT_GROUP_ICON));
  if (group == nullptr) return "no icon group";
  std::string images;
  const WORD count = *reinterpret_cast<const WORD*>(group + 4);
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = group + 6 + 14 * i;  // width, height, colours, 0, planes, bits, size, id
    const WORD id = *reinterpret_cast<const WORD*>(entry + 12);
    const BYTE* image = bytes(FindResourceA(module, MAKEINTRESOURCEA(id), RT_ICON));
    images += std::to_string(entry[0] == 0 ? 256 : entry[0]) +
              (image != nullptr && std::memcmp(image, "\x89PNG", 4) == 0 ? "(PNG) " : " ");
  }
  return images;
}

// The tails the game was started with by a launcher given arguments.
std::vector<std::string> TailsHandedOn(const std::string& arguments) {
  GameFolder folder;
  folder.ConfigureGame(200, -1, 60000);
  ExpectWatchesUntilQuit(folder, arguments);
  return folder.GameStarts();
}

// The game runs within two trivial programs' runs (the launcher's start and
// its own) and a margin of the launcher's start, the margin for the shell's
// work and the system DLLs the launcher loads and the trivial program does
// not (up to about 1.3 s on a heavily loaded machine); the time-out message
// shows within the 30 s, one poll, a trivial program's run (the box's window)
// and a margin of the game's start. The trivial program's run is measured
// around the launcher, under the load of the moment.
constexpr DWORD kGameStartMarginMs = 2000;
constexpr DWORD kTimeOutMarginMs = 1000;

// The launcher of a folder whose game never announces itself as that launcher
// expects times out in its message box and leaves the game running.
void ExpectTimeOut(const GameFolder& folder) {
  const DWORD before = TrivialRunMs();
  const DWORD start = GetTickCount();
  Process launcher = folder.StartLauncher();
  ASSERT_TRUE(WaitForTestGame(true, 10000));
  const DWORD gameStarted = GetTickCount();
  DWORD seenAt = 0;
  ExpectFailureBox(launcher, folder, 45000, "timed out waitinf for game to startup", &seenAt);
  const DWORD trivial = std::max(before, TrivialRunMs());
  testing::Test::RecordProperty("game_started_ms", gameStarted - start);
  testing::Test::RecordProperty("time_out_ms", seenAt - start);
  testing::Test::RecordProperty("trivial_program_ms", trivial);
  ASSERT_LT(trivial, 30000u) << "the trivial program did not run";
  EXPECT_LE(gameStarted - start, 2 * trivial + kGameStartMarginMs)
      << "ms until the game ran; a trivial program took " << trivial;
  EXPECT_GE(seenAt - start, 29500u);
  EXPECT_LE(seenAt - gameStarted, kStartupTimeoutMs + kStartupPollMs + trivial + kTimeOutMarginMs)
      << "ms from the game's start; a trivial program took " << trivial;
  EXPECT_EQ(folder.GameStarts().size(), 1u);
  EXPECT_TRUE(TestGameAlive()) << "the launcher leaves the game running";
}

}  // namespace

TEST(Binary, IsA32BitGuiProgramWithOnlySystemImports) {
  // Named objects by their ANSI names; the launch, its path, its tail and its
  // message in UTF-16. The stub the same way, as plain as the launcher.
  const struct {
    std::string path;
    std::vector<const char*> wide, narrow;
  } programs[] = {{LauncherExe(),
                   {"CreateEventA", "OpenSemaphoreA", "GetModuleFileNameA", "ShellExecuteExW",
                    "MessageBoxW", "GetModuleFileNameW", "GetCommandLineW"},
                   {"ShellExecuteExA", "MessageBoxA", "GetCommandLineA"}},
                  {BesideLauncher("Q8Stub.exe"),
                   {"CreateSemaphoreA", "CreateProcessW", "MessageBoxW", "GetCommandLineW"},
                   {"CreateProcessA", "MessageBoxA", "GetCommandLineA"}}};
  const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "shell32.dll",
                                           "msvcrt.dll", "advapi32.dll"};
  for (const auto& [path, wide, narrow] : programs) {
    SCOPED_TRACE(path);
    std::ifstream file(path, std::ios::binary);
    const Pe32 pe{{std::istreambuf_iterator<char>(file), {}}};
    ASSERT_GT(pe.bytes.size(), 1024u);
    EXPECT_EQ(pe.At<DWORD>(pe.nt), IMAGE_NT_SIGNATURE);
    EXPECT_EQ(pe.header.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(pe.optional.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(pe.optional.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    const std::vector<std::string> dlls = ImportedDlls(pe);
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) {
      EXPECT_NE(std::find(system.begin(), system.end(), dll), system.end()) << "imports " << dll;
    }
    auto imports = [&pe](const char* api) {
      return std::search(pe.bytes.begin(), pe.bytes.end(), api, api + strlen(api) + 1) !=
             pe.bytes.end();
    };
    for (const char* api : wide) EXPECT_TRUE(imports(api)) << "should import " << api;
    for (const char* api : narrow) EXPECT_FALSE(imports(api)) << "should not import " << api;
  }
}

TEST(Binary, CarriesItsIconAndNoManifest) {
  HMODULE module = LoadLibraryExA(LauncherExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), RT_ICON), nullptr);
  EXPECT_EQ(IconImages(module), "16 32 48 256(PNG) ");
  EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST), nullptr);
  EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(2), RT_MANIFEST), nullptr);
  FreeLibrary(module);
}

// Every program that ships carries the one version and its own description
// (the one scripts/project.sh signs it with) and names: Explorer shows them,
// and an unversioned small program is what antivirus heuristics flag first.
TEST(Binary, EveryShippedProgramCarriesItsVersionBlock) {
  const struct {
    const char* file;
    const char* description;
    const char* internalName;
  } programs[] = {{"Q8.exe", "Q8 Game Launcher", "Q8"},
                  {"Q8Quit.exe", "Q8 Launcher Quit Tool", "Q8Quit"},
                  {"Q8Doctor.exe", "Q8 Launcher Doctor", "Q8Doctor"},
                  {"Q8Stub.exe", "Q8 Launcher Game Stub", "Q8Stub"}};
  // The tools ship beside the launcher, and are checked there.
  const std::string launcher = LauncherExe();
  const std::string folder = launcher.substr(0, launcher.find_last_of("\\/") + 1);
  const DWORD ms = MAKELONG(Q8_VERSION_MINOR, Q8_VERSION_MAJOR);
  const DWORD ls = MAKELONG(Q8_VERSION_BUILD, Q8_VERSION_PATCH);
  for (const auto& program : programs) {
    const std::string path = folder + program.file;
    SCOPED_TRACE(path);
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(VersionString(block, "FileDescription"), program.description);
    EXPECT_EQ(VersionString(block, "InternalName"), program.internalName);
    EXPECT_EQ(VersionString(block, "OriginalFilename"), program.file);
    EXPECT_EQ(VersionString(block, "FileVersion"), Q8_VERSION_STRING);
    EXPECT_EQ(VersionString(block, "ProductVersion"), Q8_VERSION_STRING);
    EXPECT_FALSE(VersionString(block, "CompanyName").empty());
    EXPECT_FALSE(VersionString(block, "ProductName").empty());
  }
}

// How much longer than a trivial program's run a second launcher may take:
// besides its start and end it only opens and closes an event, but it loads
// more of the system's DLLs than the trivial program, which costs up to about
// a second more on a loaded machine. With an idle machine's run of up to
// 0.1 s, no more than 2 s in all.
constexpr DWORD kSecondLauncherMarginMs = 1900;

TEST(Launch, ASecondLauncherEndsAtOnceAndLaunchesNothing) {
  // The first launcher stays in its startup wait: its game never announces.
  GameFolder firstFolder;
  firstFolder.ConfigureGame(-1, -1, 60000);
  Process first = firstFolder.StartLauncher();
  ASSERT_TRUE(first.started());
  WaitUntil(10000, 50, [&] { return !firstFolder.GameStarts().empty(); });
  ASSERT_EQ(firstFolder.GameStarts().size(), 1u);

  GameFolder secondFolder;
  secondFolder.ConfigureGame(0, -1, 5000);
  // At once: about as soon as a program that does nothing, whose run is
  // measured around it, under the same load.
  const DWORD before = TrivialRunMs();
  Job job;
  const DWORD start = GetTickCount();
  Process second = secondFolder.StartLauncher("-window", &job);
  DWORD code = 1234;
  ASSERT_TRUE(second.Wait(30000, &code));
  const DWORD took = GetTickCount() - start;
  const DWORD trivial = std::max(before, TrivialRunMs());
  RecordProperty("second_launcher_ms", took);
  RecordProperty("trivial_program_ms", trivial);
  EXPECT_EQ(code, 0u);
  ASSERT_LT(trivial, 30000u) << "the trivial program did not run";
  EXPECT_LT(took, trivial + kSecondLauncherMarginMs) << "ms; a trivial program took " << trivial;
  EXPECT_EQ(job.ProcessesEver(), 1u) << "the second launcher alone, no game";
  EXPECT_TRUE(first.Running());
}

TEST(Launch, HandsTheGameExactlyItsTail) {
  EXPECT_EQ(TailsHandedOn("-window -skip"), std::vector<std::string>{"-window -skip"});
}

TEST(Launch, NoArgumentsHandTheGameAnEmptyTail) {
  EXPECT_EQ(TailsHandedOn(""), std::vector<std::string>{""});
}

TEST(Launch, AMissingGameIsReportedInAMessageBox) {
  GameFolder folder("Q8.exe", /*withGame=*/false);
  ExpectFailureBox(folder.StartLauncher(), folder, 20000, "error : ERROR_FILE_NOT_FOUND");
}

TEST(Launch, AGameThatNeverAnnouncesItselfTimesOut) {
  GameFolder folder;
  folder.ConfigureGame(-1, -1, 60000);
  ExpectTimeOut(folder);
}

TEST(Launch, ARenamedLauncherStartsTheGameAndTimesOut) {
  // Start.exe waits for $$s$$startmain.exe; the game announces $$s$$q8main.exe
  // at once, as it does unconfigured.
  GameFolder folder("Start.exe");
  ExpectTimeOut(folder);
}
