#include "tests/e2e/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "demo/utf8.h"
#include "tests/e2e/test_game_events.h"

namespace {

// The file a variable names, of any length, else otherwise. A named file that
// is not there ends the program: a run meant for a particular Q8.exe must not
// quietly take the one built beside the tests.
std::string PathFromEnvironment(const wchar_t* variable, const std::string& otherwise) {
  const wchar_t* value = _wgetenv(variable);
  if (value == nullptr || *value == 0) return otherwise;
  const std::string path = Utf8(value);
  if (GetFileAttributesW(LongPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "%s names no file: %s\n", Utf8(variable).c_str(), path.c_str());
    std::exit(2);
  }
  return path;
}

// Under Wine, GetProcessTimes reports nothing for other processes; the Linux
// process behind a Windows one shows its real CPU time in /proc. Answers the
// CPU time of the first process of this prefix whose command line's program
// is(program), or -1 when there is none.
double WineCpuMs(const std::function<bool(const std::string&)>& is) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return -1;
  double ms = -1;
  do {
    const std::string dir = std::string("Z:\\proc\\") + entry.cFileName + "\\";
    if (entry.cFileName[0] < '1' || entry.cFileName[0] > '9') continue;
    std::string first, stat;
    std::getline(std::ifstream(dir + "cmdline", std::ios::binary), first, '\0');
    if (!is(first)) continue;
    // Tests run side by side in Wine prefixes of their own, where the same
    // Windows path can name another test's launcher.
    const char* prefix = std::getenv("WINEPREFIX");
    bool ours = prefix == nullptr;
    std::ifstream variables(dir + "environ", std::ios::binary);
    for (std::string entry; !ours && std::getline(variables, entry, '\0');) {
      ours = entry == std::string("WINEPREFIX=") + prefix;
    }
    if (!ours) continue;
    std::getline(std::ifstream(dir + "stat"), stat);
    // User and kernel time, in clock ticks of 10 ms, follow the program's name
    // in brackets and 11 other fields (state .. cmajflt).
    unsigned long user = 0, kernel = 0;
    std::sscanf(stat.substr(stat.rfind(')') + 2).c_str(),
                "%*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %lu %lu", &user, &kernel);
    ms = (user + kernel) * 10.0;
    break;
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return ms;
}

JOBOBJECT_BASIC_ACCOUNTING_INFORMATION Accounting(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
  QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
  return info;
}

}  // namespace

const Job* scenarioJob = nullptr;

std::string BuildDir() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string dir = Utf8(path);
  return dir.substr(0, dir.rfind('\\') + 1);
}

std::string LauncherExe() {
  return PathFromEnvironment(L"Q8_E2E_LAUNCHER", BuildDir() + "Q8.exe");
}

std::string BesideLauncher(const char* file) {
  const std::string launcher = LauncherExe();
  return launcher.substr(0, launcher.find_last_of("\\/") + 1) + file;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring LongPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
  return L"\\\\?\\" + wide;
}

// Read in UTF-16: an account named in any script has such a temporary folder.
std::string TempDir() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  return Utf8(temp);
}

bool WaitUntil(DWORD timeoutMs, DWORD pollMs, const std::function<bool()>& done) {
  for (const DWORD start = GetTickCount(); !done(); Sleep(pollMs)) {
    if (GetTickCount() - start > timeoutMs) return false;
  }
  return true;
}

double Process::CpuMs() const {
  // A Windows program's command line is its Windows path.
  if (UnderWine()) {
    return WineCpuMs([this](const std::string& first) {
      return _stricmp(first.c_str(), program_.c_str()) == 0;
    });
  }
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(handle_.get(), &created, &exited, &kernel, &user)) return -1;
  auto ms = [](const FILETIME& t) {
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

double SystemServerCpuMs() {
  return !UnderWine() ? 0 : WineCpuMs([](const std::string& first) {
    const std::string program = first.substr(first.find_last_of('/') + 1);
    return program == "wineserver" || program == "wineserver64";
  });
}

// Closing the job ends what is left in it: a test program that CTest kills
// for its time-out leaves no launcher in a message box, and no game, to spoil
// the named objects of the lines after it in the same session.
Job::Job() : handle_(CreateJobObjectW(nullptr, nullptr)) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(handle_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

DWORD Job::ProcessesEver() const {
  return Accounting(handle_.get()).TotalProcesses;
}

bool Job::WaitUntilEmpty(DWORD timeoutMs) const {
  return WaitUntil(timeoutMs, 10,
                   [this] { return Accounting(handle_.get()).ActiveProcesses == 0; });
}

std::string Job::Running() const {
  // Room for more processes than any scenario starts.
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[255];
  } ids = {};
  if (!QueryInformationJobObject(handle_.get(), JobObjectBasicProcessIdList, &ids, sizeof ids,
                                 nullptr)) {
    return "\n  (the job's processes cannot be listed: error " + std::to_string(GetLastError()) +
           ")";
  }
  std::string running;
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
    const DWORD id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const bool named = QueryFullProcessImageNameW(process.get(), 0, path, &size);
    running += "\n  " + (named ? Utf8(path) : "(unknown program)") + " (process " +
               std::to_string(id) + ")";
  }
  return running;
}

void Job::EndAll() const {
  TerminateJobObject(handle_.get(), 99);
  // The processes go a moment later, and their named objects with them.
  WaitUntilEmpty(10000);
}

// Started suspended and put into the job before it runs a single instruction,
// so that whatever it starts is in the job too. A start that fails with
// ERROR_INTERNAL_ERROR is a new process that died in Wine's own bring-up,
// before the call returned and so before a single instruction of the program
// ran (seen once, in a storm of launchers in CI): nothing of the program is
// judged by it, and it is tried again.
Process StartProgram(const std::string& program, const std::string& arguments, const Job* job,
                     bool suspended, DWORD flags, const std::string& dir, HANDLE output) {
  const std::string commandLine =
      "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
  std::wstring wide = Wide(commandLine);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output;
  }
  PROCESS_INFORMATION info = {};
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(nullptr, &wide[0], nullptr, nullptr, output != nullptr,
                       flags | CREATE_SUSPENDED, nullptr, dir.empty() ? nullptr : Wide(dir).c_str(),
                       &startup, &info)) {
      break;
    }
    const DWORD error = GetLastError();
    std::fprintf(stderr, "harness: could not start %s: error %lu\n", commandLine.c_str(), error);
    if (error != ERROR_INTERNAL_ERROR || attempt == 3) return Process();
    Sleep(100);
  }
  Process process(info.hProcess, info.hThread, info.dwProcessId, program);
  if (job == nullptr) job = scenarioJob;
  if (job != nullptr && !job->Add(info.hProcess)) {
    std::fprintf(stderr, "harness: could not put %s into a job: error %lu\n", commandLine.c_str(),
                 GetLastError());
    // Outside the job it would outlive the scenario.
    TerminateProcess(info.hProcess, 99);
    return Process();
  }
  if (!suspended) process.Resume();
  return process;
}

GameFolder::GameFolder(const char* launcherName, bool withGame, std::size_t dirLength,
                       const char* folderName, const std::string& gameExe)
    : dir_(TempDir() + "q8e2e-" + std::to_string(GetCurrentProcessId()) + "-"),
      files_{"testgame.cfg", "starts.log", "planted.log"},
      launcher_(launcherName) {
  static int counter = 0;
  auto createLevel = [this](const std::string& name) {
    dir_ += name;
    CreateDirectoryW(LongPath(dir_).c_str(), nullptr);
    created_.push_back(dir_);
  };
  createLevel(std::to_string(++counter));
  // Deep folders are nested, no level longer than 100 bytes, and none that
  // would leave a single byte, too few for one more (a separator and a name):
  // the folder comes to dirLength whatever its start's length (this
  // program's id and the count of folders before).
  while (dir_.size() + 1 < dirLength) {
    const std::size_t left = dirLength - dir_.size() - 1;
    createLevel("\\" + std::string(left == 101 ? 99 : std::min<std::size_t>(100, left), 'd'));
  }
  if (folderName != nullptr) createLevel(std::string("\\") + folderName);
  dir_ += "\\";
  Copy(LauncherExe(), launcherName);
  if (withGame) Copy(gameExe, "Q8Main.EXE");
}

GameFolder::~GameFolder() {
  StopTestGames();
  for (const std::string& file : files_) DeleteFileW(LongPath(Path(file)).c_str());
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    RemoveDirectoryW(LongPath(*it).c_str());
  }
}

void GameFolder::ConfigureGame(long announceMs, long holdMs, long lifeMs) const {
  std::ofstream(LongPath(Path("testgame.cfg")).c_str())
      << announceMs << ' ' << holdMs << ' ' << lifeMs << '\n';
}

void GameFolder::MakeFolder(const std::string& name) {
  CreateDirectoryW(LongPath(Path(name)).c_str(), nullptr);
  created_.push_back(Path(name));
}

void GameFolder::Write(const std::string& file, const std::string& text) {
  std::ofstream(LongPath(Path(file)).c_str(), std::ios::binary) << text;
  files_.push_back(file);
}

void GameFolder::Copy(const std::string& from, const std::string& file) {
  CopyFileW(LongPath(from).c_str(), LongPath(Path(file)).c_str(), FALSE);
  files_.push_back(file);
}

std::vector<std::string> GameFolder::Lines(const std::string& file) const {
  std::ifstream in(LongPath(Path(file)).c_str(), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> GameFolder::GameStarts() const {
  std::vector<std::string> starts;
  for (const std::string& line : Lines("starts.log")) {
    if (line.rfind("tail=", 0) == 0) starts.push_back(line.substr(5));
  }
  return starts;
}

DWORD GameFolder::PresenceReleasedAt() const {
  DWORD at = 0;
  for (const std::string& line : Lines("starts.log")) {
    if (line.rfind("released=", 0) == 0) at = std::strtoul(line.c_str() + 9, nullptr, 10);
  }
  return at;
}

bool TestGameAlive() {
  return static_cast<bool>(Handle(OpenEventA(SYNCHRONIZE, FALSE, kTestGameAliveEvent)));
}

void StopTestGames() {
  Handle stop(CreateEventA(nullptr, TRUE, TRUE, kTestGameStopEvent));
  SetEvent(stop.get());
  WaitUntil(5000, 10, [] { return !TestGameAlive(); });
}

DWORD RunTool(const std::string& program, const std::string& arguments, std::string* output,
              const char* cue, const std::function<void()>& atCue) {
  HANDLE read = nullptr, write = nullptr;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (output != nullptr) {
    if (!CreatePipe(&read, &write, &inherit, 0)) return 0xDEAD;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    output->clear();
  }
  Handle reading(read), writing(write);
  Process tool = StartProgram(program, arguments, nullptr, false,
                              output != nullptr ? CREATE_NO_WINDOW : 0, "", write);
  writing.reset();
  char buffer[4096];
  DWORD n = 0;
  while (output != nullptr && tool.started() &&
         ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    output->append(buffer, n);
    if (cue != nullptr && output->find(cue) != std::string::npos) {
      cue = nullptr;
      atCue();
    }
  }
  DWORD code = 0xDEAD;
  tool.Wait(30000, &code);
  return code;
}

DWORD TrivialRunMs() {
  // A program of the launcher's machine where one is built beside it: a
  // 32-bit program's start costs more than a 64-bit one's in a 64-bit Windows.
  std::string trivial = BesideLauncher("TestGame.exe");
  if (GetFileAttributesW(LongPath(trivial).c_str()) == INVALID_FILE_ATTRIBUTES) {
    trivial = BuildDir() + "TestGame.exe";
  }
  const DWORD start = GetTickCount();
  return RunTool(trivial, "--end") == 0 ? GetTickCount() - start : 0xFFFFFFFF;
}

namespace {

bool ClassIs(HWND window, const char* name) {
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  return _stricmp(className, name) == 0;
}

std::string TextOf(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return Utf8(text);
}

// A picture of width by height pixels (0xRRGGBB, row by row from the top): the
// screen's at left, top, or, given an icon, that icon drawn at that size over
// a plain background.
std::vector<DWORD> Picture(int left, int top, int width, int height, HICON icon, DWORD background) {
  std::vector<DWORD> pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {
      sizeof info.bmiHeader, width, -height /* top-down */, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    SelectObject(memory, bitmap);  // until the DC goes, before the bitmap
    DWORD* pixel = static_cast<DWORD*>(bits);
    if (icon == nullptr) {
      BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
    } else {
      std::fill(pixel, pixel + width * height, background);
      DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    }
    GdiFlush();
    for (int i = 0; i < width * height; ++i) pixels.push_back(pixel[i] & 0xFFFFFF);
  }
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The same colour, but for rounding in the channels.
bool Alike(DWORD a, DWORD b) {
  int difference = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    difference +=
        std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
  }
  return difference <= 24;
}

// How well a picture of an icon matches one seen: the share of the pixels that
// are not background in either that are alike in both. The background alone
// would otherwise make any two icons look much alike.
double Match(const std::vector<DWORD>& seen, const std::vector<DWORD>& drawn, DWORD background) {
  int compared = 0, alike = 0;
  for (std::size_t i = 0; i < seen.size() && i < drawn.size(); ++i) {
    if (Alike(seen[i], background) && Alike(drawn[i], background)) continue;
    ++compared;
    if (Alike(seen[i], drawn[i])) ++alike;
  }
  return compared == 0 ? 0 : static_cast<double>(alike) / compared;
}

// The standard icon a box shows in its icon control. Under Wine another
// process's icon handle cannot be read, so the control's pixels are taken from
// the screen and matched against each standard icon drawn at the control's
// size over the same background (its corner's colour; the icons leave their
// corners clear). The box is raised first, as another program's window on the
// same display may lie over it. A box just shown may not be painted yet: an
// icon is taken once two looks in a row agree on it, within 3 s. An icon
// control without an icon (its handle, though of no use here, is null), or
// none, is "none".
std::string ReadIcon(HWND box, HWND control, std::string* scores) {
  DWORD_PTR handle = 1;
  if (control == nullptr ||
      (SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_BLOCK, 5000, &handle) && handle == 0)) {
    return "none";
  }
  const std::pair<const char*, LPCSTR> icons[] = {{"error", IDI_ERROR},
                                                  {"warning", IDI_WARNING},
                                                  {"information", IDI_INFORMATION},
                                                  {"question", IDI_QUESTION}};
  std::string answer, last;
  for (const DWORD start = GetTickCount(); GetTickCount() - start < 3000; last = answer) {
    SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Sleep(50);
    RECT size = {};
    GetClientRect(control, &size);
    POINT corner = {0, 0};
    ClientToScreen(control, &corner);
    const std::vector<DWORD> seen =
        Picture(corner.x, corner.y, size.right, size.bottom, nullptr, 0);
    if (seen.empty()) continue;
    std::vector<std::pair<double, const char*>> matches;
    scores->clear();
    for (const auto& [name, id] : icons) {
      matches.emplace_back(
          Match(seen, Picture(0, 0, size.right, size.bottom, LoadIconA(nullptr, id), seen[0]),
                seen[0]),
          name);
      char score[32];
      std::snprintf(score, sizeof score, "%s%s %.3f", scores->empty() ? "" : ", ", name,
                    matches.back().first);
      *scores += score;
    }
    // The best match, if at least 0.9 and ahead of every other by 0.05 (under
    // Wine the information and question icons share most of their pixels).
    std::sort(matches.rbegin(), matches.rend());
    const bool clear = matches[0].first >= 0.9 && matches[0].first - matches[1].first >= 0.05;
    answer = clear ? matches[0].second : "unclear";
    if (clear && answer == last) break;
  }
  return answer;
}

}  // namespace

bool WaitForMessageBox(DWORD processId, DWORD timeoutMs, MessageBoxSeen* box) {
  HWND found = nullptr;
  auto find = [&] {
    for (found = nullptr; (found = FindWindowExA(nullptr, found, "#32770", nullptr));) {
      DWORD owner = 0;
      GetWindowThreadProcessId(found, &owner);
      if (owner == processId && IsWindowVisible(found)) return true;
    }
    return false;
  };
  if (!WaitUntil(timeoutMs, 50, find)) return false;
  box->window = found;
  box->seenAt = GetTickCount();
  box->caption = TextOf(found);
  box->owner = GetWindow(found, GW_OWNER);
  // Its text is its first static control's that has one; its icon is in a
  // visible static control of the icon style.
  HWND iconControl = nullptr;
  for (HWND child = GetWindow(found, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const bool visible = IsWindowVisible(child);
    if (ClassIs(child, "Static")) {
      if (box->text.empty()) box->text = TextOf(child);
      if (iconControl == nullptr && visible &&
          (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        iconControl = child;
      }
    } else if (ClassIs(child, "Button") && visible) {
      box->buttons.push_back(GetDlgCtrlID(child));
    }
  }
  box->icon = ReadIcon(found, iconControl, &box->iconScores);
  return true;
}
